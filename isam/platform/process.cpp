/*
 * Ends the process through std::exit, so atexit handlers still run.
 */
#include "isam/platform/process.h"

#include <cstdio>
#include <cstdlib>

void exitMac(int code) {
  std::fflush(stdout);
  std::exit(code);
}
