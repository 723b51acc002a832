// What a piece of code writes to standard error (the foreground log), for
// tests of log lines.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

namespace testing_support {

template <typename F>
std::string captured_stderr(F f) {
  std::fflush(stderr);
  std::FILE* tmp = std::tmpfile();
  int const saved = dup(STDERR_FILENO);
  dup2(fileno(tmp), STDERR_FILENO);
  f();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::rewind(tmp);
  std::string out;
  char buf[512];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0) out.append(buf, n);
  std::fclose(tmp);
  return out;
}

}  // namespace testing_support
