/*
 * Reads one decimal setting from the environment. Out-of-range values are not clamped: with `most`
 * 100, "101" gives the fallback.
 */
#include "isam/platform/setting.h"

#include <cerrno>
#include <cstdlib>

long ixsetting(const char* name, long fallback, long most) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < 0 || value > most) return fallback;
  return value;
}
