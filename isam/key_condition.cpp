#include "isam/key_condition.h"

int ixkeycondition(int /*filno*/, const ixkeyrow& /*row*/, const uint8_t* /*record*/, uint32_t /*length*/) {
  return 1;
}

bool ixcondheld(int /*datfile*/, int /*key_number*/) { return false; }
