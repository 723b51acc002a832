// Initialising and stopping the current engine instance.
#pragma once

#include <cstdint>

#include "isam/core/instance.h"

// The instance's fill buffer of 0xFF bytes: room for a file's whole
// extension step (16 or 32 KiB, a larger record's length up to this), so
// that a growth is one write rather than one per 2 KiB.
inline constexpr uint32_t IX_SCRATCH_SIZE = 65536;
inline constexpr uint32_t IX_SCRATCH_MIN = 512;

// The environment variable that sizes the node cache, in MiB of nodes (a
// whole number from 0 to 1,024; anything else, or none, means 256).
inline constexpr const char* IX_NODE_CACHE_SETTING = "ZV_NODE_CACHE_MIB";

// Initialises the current instance (registering "ixREG_DEF_ID" first when
// none is current) for `index_buffers` node buffers at least (as many as
// IX_NODE_CACHE_SETTING's size holds when that is more), `file_numbers` file
// numbers, nodes of `sectors` x 128 bytes and the user profile.
// Returns: IX_NO_ERROR or the error.
// Errors: the registration's error; IX_NOT_SUPPORTED for profile bit 0x0800
// (nothing set); IX_ALREADY_INIT; IX_INIT_BAD_PARAM for sectors below 1 or a
// negative count; IX_NO_MEMORY when the lock or context tables cannot be
// had; IX_INIT_NO_MEMORY when the working memory cannot be had (whatever was
// made is freed again).
int INTREEX(int16_t index_buffers, int16_t file_numbers, int16_t sectors, int16_t data_buffers,
            int16_t user_profile);

// INTREEX with data buffers = index buffers and profile 33.
int INTREE(int16_t index_buffers, int16_t file_numbers, int16_t sectors);

// Closes every file of the current instance (headers written as at any
// close), frees its working memory and leaves it registered but
// uninitialised; the default instance "ixREG_DEF_ID" is unregistered as
// well.
// Returns: IX_NO_ERROR, or IX_NO_INSTANCE_STOP when there is no instance or
// it is not initialised.
int STPUSR();
