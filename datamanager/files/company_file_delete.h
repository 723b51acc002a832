// Deleting a company file by its ':' path, for a connection that has been
// checked and made current.
#pragma once

// True when no item is at `path` (nor its folder) afterwards because it was
// never there or has just been removed. False, touching nothing, for a null
// or refused path, an item that is not a regular file (a folder, a symbolic
// link, a device), or a file that anybody holds open: this process through
// the engine or the foundation, or another process through its locks.
bool dmDeleteCompanyFile(const char* path);
