// Internal failures of the engine.
//
// Two routines report a broken invariant, with the same status-log line
// "Unexpected internal ISAM error #<code> (uerr_cod=<engine error>)":
//
// - ixfail(code) fails the current call. Use it wherever the state can come
//   from a file or a caller: a damaged node or header, a tree deeper than
//   the engine allows, a key walk that never settles. The caller returns the
//   code and unwinds; the file stays as it is on disk.
// - terr(code) ends the process with the code as its exit status. Use it
//   only for states no input can produce: the engine's own bookkeeping found
//   broken (pool records, the instance ring, an I/O mode the engine never
//   passes). Continuing there would risk writing damage into files.
#pragma once

#include <cstdint>

#include "isam/platform/platform_state.h"

// Logs the line (also to standard error) and sets `uerr_cod` to `code`.
// Returns: `code`.
int ixfail(int code);

// terr(code), which prints the line to standard output, logs it and ends the
// process, is declared in isam/platform/platform_state.h, where the platform
// layer needs it.

// The key-insertion code's give-up point (a descent that keeps restarting):
// logs "ctcatend: M<m> L<l> F<f> P<p hex>x  ErrorCode=<engine error>" and
// fails the call.
// Returns: the engine error already set, or IX_NO_LEAF (no leaf node found)
// when none is.
int ixcatend(int m, int l, int f, uint32_t p);
