// The bytes the connections hold waiting, summed: requests not yet complete
// and replies not yet taken by their reader. Each connection reports what
// it holds as it changes; the limit is ServerSettings::max_buffered_bytes,
// read at each question so that a change of the settings holds at once.
#pragma once

#include <cstdint>

class ByteBudget {
 public:
  std::uint64_t Held() const { return fHeld; }
  // What may still be taken in before the limit; 0 at or past it.
  std::uint64_t Room() const;
  // A holder's bytes went from `from` to `to`.
  void Change(std::uint64_t from, std::uint64_t to) { fHeld = fHeld - from + to; }

 private:
  std::uint64_t fHeld = 0;
};
