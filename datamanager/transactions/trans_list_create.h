// The first record of a new company file's transaction list.
#pragma once

#include "dmtypes/dm_error.h"

class DMGlobalBase;

// Opens the state's "trnpr" member and writes its info record (serial 1,
// status idle) under the state's nested ISAM lock, then closes the member.
// The result is the first error of the open, the lock, the insert and the
// rewrite that puts serial 1 back; the close's result is not reported. The
// lock is released on every path.
DMError DMTransListCreate(DMGlobalBase& state);
