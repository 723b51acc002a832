// Test hook: makes a chosen platform transfer fail as the operating system
// would, so that tests can fail any I/O step of the engine.
//
// Transfers are counted per ixsysio call from the moment a fault is armed;
// when the n-th transfer of the armed kind starts, it fails without touching
// the file, exactly as if the read or write system call had returned -1 with
// the given errno. The fault fires once and then disarms itself.
#pragma once

enum class ixfault_kind { read, write, any };

// Arms a fault: the nth (1 = the next) transfer of `kind` fails with `err`
// (for example EIO or ENOSPC). Arming again replaces the previous fault.
void ixfault_arm(ixfault_kind kind, unsigned nth, int err);

// Disarms any pending fault.
void ixfault_clear();

// Called by the platform layer before each transfer.
// Returns: the errno to fail it with, or 0 to let it run.
int ixfault_take(bool is_write);

// Test hook: sees, in order, every write that reaches a platform file (its
// bytes) and every sync of one. Null (the default) sees nothing.
enum class ixtrace_event { write, sync };
using ixtrace_fn = void (*)(ixtrace_event event, const void* bytes, unsigned length);
void ixtrace_set(ixtrace_fn fn);
void ixtrace_note(ixtrace_event event, const void* bytes, unsigned length);
