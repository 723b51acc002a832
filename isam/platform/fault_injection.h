// Test hook: makes a chosen platform transfer fail as the operating system
// would, so that tests can fail any I/O step of the engine.
//
// Transfers are counted per ixsysio call from the moment a fault is armed;
// when the n-th transfer of the armed kind starts, it fails without touching
// the file, exactly as if the read or write system call had returned -1 with
// the given errno. The fault fires once and then disarms itself.
#pragma once

#include <cstdint>

enum class ixfault_kind { read, write, any };

// Arms a fault: the nth (1 = the next) transfer of `kind` fails with `err`
// (for example EIO or ENOSPC). Arming again replaces the previous fault.
void ixfault_arm(ixfault_kind kind, unsigned nth, int err);

// Disarms any pending fault, the allocation fault's too.
void ixfault_clear();

// Called by the platform layer before each transfer.
// Returns: the errno to fail it with, or 0 to let it run.
int ixfault_take(bool is_write);

// Test hook: refuses the next `count` allocations made through a guarded
// path (one that consults ixfault_take_alloc before allocating), as if
// memory had run out, and counts the refusals. Arming again restarts both.
void ixfault_arm_alloc(unsigned count);

// Called before a guarded allocation: true to refuse it.
bool ixfault_take_alloc();

// Allocations refused since the allocation fault was last armed.
unsigned ixfault_alloc_refused();

// Test hook: sees, in order, every write that reaches a platform file (its
// descriptor, position and bytes) and every sync of one, so that a test can
// count the syncs or rebuild the disk as a power cut would leave it. Null
// (the default) sees nothing.
enum class ixtrace_event { write, sync };
struct ixtrace_io {
  ixtrace_event event;
  int fd;
  uint32_t position;    // a write's first byte; 0 for a sync
  const void* bytes;    // a write's bytes; nullptr for a sync
  unsigned length;
};
using ixtrace_fn = void (*)(const ixtrace_io& io);
void ixtrace_set(ixtrace_fn fn);
void ixtrace_note(const ixtrace_io& io);
