// The engine's settings from the environment, read when an instance starts
// (or when a cache is first made).
#pragma once

// The value of the environment variable `name` when it is a whole number
// from 0 to `most`; `fallback` when it is unset, empty or anything else.
long ixsetting(const char* name, long fallback, long most);
