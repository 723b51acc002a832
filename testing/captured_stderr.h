// Runs f with standard error sent to a temporary file and returns what it
// wrote: how tests read the foreground system log.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

template <typename F>
std::string captured_stderr(F f) {
  std::fflush(stderr);
  std::FILE* tmp = std::tmpfile();
  int saved = dup(STDERR_FILENO);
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
