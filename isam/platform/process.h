// Ending the process (only the engine's fatal-error routine does).
#pragma once

// Flushes standard output and ends the process with `code` as status.
[[noreturn]] void exitMac(int code);
