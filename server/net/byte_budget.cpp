/*
 * Works out how many more bytes may wait, without wrapping below zero.
 */
#include "server/net/byte_budget.h"

#include "server/net/server_settings.h"

std::uint64_t ByteBudget::Room() const {
  const std::uint64_t limit = GetServerSettings().max_buffered_bytes;
  return fHeld < limit ? limit - fHeld : 0;
}
