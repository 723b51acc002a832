// Appending to the layer's lists without letting an allocation failure
// escape: the layer reports it as a value.
#pragma once

#include <new>
#include <utility>
#include <vector>

// Appends item; false when the vector cannot grow (item is then destroyed
// by its owner as usual).
template <typename T>
bool imAppendNoThrow(std::vector<T>& items, T&& item) {
  try {
    items.push_back(std::move(item));
  } catch (std::bad_alloc const&) {
    return false;
  }
  return true;
}
