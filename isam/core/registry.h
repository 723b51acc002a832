// The registry of engine instances: a ring of named instance blocks, one of
// them current (`ixWNGV`). Names are at most 31 bytes and compare byte-wise;
// a longer name stands for its first 31 bytes.
#pragma once

#include "isam/core/instance.h"

// Registers a new, zeroed instance right after the current one in the ring and
// makes it current.
// Returns: IX_NO_ERROR or the error; on error the current instance stays.
// Errors: IX_INSTANCE_EXISTS the name is taken; IX_NO_MEMORY memory lacking.
int REGISAM(const char* name);

// Makes the named instance current.
// Returns: IX_NO_ERROR or the error; on error the current instance stays.
// Errors: IX_NO_INSTANCE none is registered; IX_INSTANCE_UNKNOWN none has
// that name.
int SWTISAM(const char* name);

// Unregisters and frees the named instance with all its memory. When it was
// current its predecessor in the ring becomes current (none when it was the
// only one).
// Returns and errors: as SWTISAM.
int UNRISAM(const char* name);

// Instances unregistered so far: while it stays the same, no instance block
// was freed, so a block pointer kept from before still names the same instance.
extern unsigned long ixregistry_frees;

// Returns: the named instance's block, or nullptr.
ixinstblk* GETISAM(const char* name);

// The current instance's name, or nullptr when there is none.
const char* WCHISAM();

// Makes the next instance of the ring current and returns its name
// (nullptr when none is registered).
const char* NXTISAM();

// uerr(code), which sets the current instance's engine error, is declared in
// isam/platform/platform_state.h, where the platform layer needs it.
