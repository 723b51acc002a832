// Runs a test step in a forked child process, for behaviour that only a
// second process can show (locks, markers, files another process wrote).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

// Runs f in a child process; its exit status (0 when f returned true, 1 when
// false, -1 when the child did not exit normally).
template <typename F>
int in_child(F f) {
  pid_t pid = fork();
  if (pid == 0) _exit(f() ? 0 : 1);
  int status = -1;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testing_support
