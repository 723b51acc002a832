// What the platform layer keeps of its calls for the engine instance that is
// current, and the two answers it needs of the instance layer above it.
//
// The platform knows no instance: each instance embeds one `ixplatstate`,
// and the instance layer (isam/core/instance.cpp) defines the functions
// below, so that the platform reaches the current one's state without
// including anything above it.
#pragma once

#include <cstdint>

// Indices into `ixplatstate::io_counters`.
enum ixiocounter : int {
  IX_IOC_BUFFER_0 = 0,   // 0..3 are kept by the node-buffer code
  IX_IOC_READS = 4,
  IX_IOC_BYTES_READ = 5,
  IX_IOC_WRITES = 6,
  IX_IOC_BYTES_WRITTEN = 7,
  IX_IO_COUNTERS = 8,
};

struct ixplatstate {
  int16_t sysiocod = 0;                       // platform code of the last platform call (negative errno)
  uint32_t io_counters[IX_IO_COUNTERS] = {};
  int16_t open_limit = 0;                     // IX_OPEN_LIMIT once initialised
  int16_t open_count = 0;                     // files physically open, permanent ones excluded
};

// Returns: the current instance's platform state, or nullptr when no
// instance is current (the platform then records nothing).
ixplatstate* ixplatcur();

// Sets the current instance's engine error; with no instance current it
// sets nothing.
// Returns: `code`.
int uerr(int code);

// Prints an internal-failure line to standard output, logs it, and ends the
// process; only for states no input can produce (see isam/core/fatal.h).
[[noreturn]] void terr(int code);
