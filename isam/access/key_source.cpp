/*
 * Holds the row source, null until one is installed, and the epoch counter, which starts at 1.
 */
#include "isam/access/key_source.h"

bool (*ixkeyrow_source)(int filno, ixkeyrow* row) = nullptr;

uint64_t ixkeyrow_epoch = 1;
