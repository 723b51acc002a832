#include "isam/core/fatal.h"

#include <cinttypes>
#include <cstdio>

#include "isam/core/errors.h"
#include "isam/core/instance.h"
#include "isam/core/registry.h"
#include "isam/core/status_log.h"
#include "isam/platform/process.h"

namespace {

// The status log carries no number for these lines (code -199).
constexpr int kNoNumber = -199;

int current_error() { return ixWNGV != nullptr ? ixWNGV->uerr_cod : 0; }

void format_internal(char* text, std::size_t size, int code) {
  std::snprintf(text, size, "Unexpected internal ISAM error #%d (uerr_cod=%d)", code, current_error());
}

}  // namespace

int ixfail(int code) {
  char text[96];
  format_internal(text, sizeof text, code);
  std::fprintf(stderr, "\n%s\n", text);
  ixrcvlog(text, kNoNumber);
  return uerr(code);
}

void terr(int code) {
  char text[96];
  format_internal(text, sizeof text, code);
  std::printf("\n%s\n", text);
  ixrcvlog(text, kNoNumber);
  // Only the low 8 bits reach the parent; never let a code read as success.
  exitMac((code & 0xFF) != 0 ? code : 1);
}

int ixcatend(int m, int l, int f, uint32_t p) {
  int error = current_error() != 0 ? current_error() : IX_NO_LEAF;
  char text[128];
  std::snprintf(text, sizeof text, "ctcatend: M%d L%d F%d P%" PRIx32 "x  ErrorCode=%d", m, l, f, p,
                current_error());
  std::fprintf(stderr, "\n%s\n", text);
  ixrcvlog(text, kNoNumber);
  return uerr(error);
}
