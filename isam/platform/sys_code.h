// The platform code of the last platform call, kept in the current
// instance's platform state (`ixplatstate::sysiocod`) as the negated errno
// (0 after success).
#pragma once

// Stores -err in the current instance, when there is one.
// Returns: -err.
int ixsetsyscode(int err);

// Platform codes the engine tells apart.
bool ixsys_too_many_files(int code);   // the process or system is out of descriptors
bool ixsys_range_locked(int code);     // a byte range is held by another description
