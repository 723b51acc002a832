// Any bytes as a string-table file: the reader must never crash, must leave
// the table empty when it refuses the input, and must hand out only valid
// UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/strings_table.h"
#include "foundation/utf8.h"

namespace {

bool valid_utf8(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size())
    if (utf8::Decode(text, &pos) < 0) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  StringsTable table;
  const bool ok =
      ParseStringsTable(std::string_view(reinterpret_cast<const char*>(data), size), &table);
  if (!ok && !table.empty()) std::abort();
  for (const auto& [key, value] : table)
    if (!valid_utf8(key) || !valid_utf8(value)) std::abort();
  return 0;
}
