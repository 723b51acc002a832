/*
 * Defines the two source pointers, null until their owners install functions.
 */
#include "isam/key_source.h"

bool (*ixkeyrow_source)(int filno, ixkeyrow* row) = nullptr;
const isam::RecordLayout* (*ixlayout_source)(const wfils& datfile) = nullptr;
