/*
 * Decides, ahead of a transfer or guarded allocation, whether it is to be refused, and passes
 * writes and syncs to a trace function. The armed fault, the allocation counters and the trace
 * pointer are process-wide, not kept per instance or thread.
 */
#include "isam/platform/fault_injection.h"

namespace {

struct pending_fault {
  bool armed = false;
  ixfault_kind kind = ixfault_kind::any;
  unsigned remaining = 0;
  int err = 0;
};

pending_fault g_fault;
unsigned g_alloc_refusals_left = 0;
unsigned g_alloc_refused = 0;

}  // namespace

void ixfault_arm(ixfault_kind kind, unsigned nth, int err) {
  // An nth or err of 0 leaves the fault unarmed, which also cancels a previous one.
  g_fault = pending_fault{nth > 0 && err != 0, kind, nth, err};
}

void ixfault_clear() {
  g_fault = pending_fault{};
  g_alloc_refusals_left = 0;
}

void ixfault_arm_alloc(unsigned count) {
  g_alloc_refusals_left = count;
  g_alloc_refused = 0;
}

bool ixfault_take_alloc() {
  if (g_alloc_refusals_left == 0) return false;
  --g_alloc_refusals_left;
  ++g_alloc_refused;
  return true;
}

unsigned ixfault_alloc_refused() { return g_alloc_refused; }

int ixfault_take(bool is_write) {
  if (!g_fault.armed) return 0;
  bool matches = g_fault.kind == ixfault_kind::any ||
                 (g_fault.kind == ixfault_kind::write) == is_write;
  // Only a matching transfer counts down: armed for the third write, two writes pass, reads in
  // between change nothing, and the third write fails.
  if (!matches || --g_fault.remaining > 0) return 0;
  int err = g_fault.err;
  g_fault = pending_fault{};
  return err;
}

namespace {
ixtrace_fn g_trace = nullptr;
}  // namespace

void ixtrace_set(ixtrace_fn fn) { g_trace = fn; }

void ixtrace_note(const ixtrace_io& io) {
  if (g_trace != nullptr) g_trace(io);
}
