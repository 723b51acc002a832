// The foundation's log line: standard error in the foreground, the system
// log (syslog) in the background. Logging never fails the caller: a line
// that cannot be written is dropped, and a line longer than the buffer is cut.
#pragma once

#include <cstdarg>

// Process-wide switch; the foreground (standard error) is the default.
void SetSystemLogBackground(bool background);
bool IsSystemLogBackground();

// Writes one line from a printf-style format (no trailing newline needed).
void SystemLog(char const* format, ...) __attribute__((format(printf, 1, 2)));
void SystemLogV(char const* format, va_list args) __attribute__((format(printf, 1, 0)));
