// Parses arbitrary text against a fixed layout and evaluates what parses
// over arbitrary record bytes. Input: one byte n, then n bytes of condition
// text, then the record. The record is copied into a block of exactly its
// size so that any read past it is caught.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "isam/expr/cndx_eval.h"
#include "isam/expr/cndx_parser.h"

namespace {

using isam::expr::FieldCatalog;
using isam::expr::FieldDesc;

const FieldCatalog& layout() {
  // Columns: type, length, name. One field of each kind the walk treats
  // differently, and one type that expressions refuse.
  static const FieldDesc rows[] = {
      {41, 2, "a"},  {146, 0, "b"}, {51, 4, "c"},  {103, 8, "d"}, {154, 0, "e"},
      {170, 0, "f"}, {128, 5, "g"}, {144, 4, "h"}, {162, 0, "i"}, {91, 4, "j"},
      {8, 1, "k"},   {16, 1, "l"},  {24, 1, "m"},  {104, 10, "n"}, {168, 6, "o"},
      {152, 3, "p"}, {160, 4, "q"}, {33, 2, "r"},
  };
  static const FieldCatalog catalog = [] {
    FieldCatalog c;
    c.assign(rows, 2, 0);
    return c;
  }();
  return catalog;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t text_length = std::min<std::size_t>(data[0], size - 1);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), text_length);
  const std::size_t record_length = size - 1 - text_length;

  isam::expr::ConditionTree tree;
  if (isam::expr::ixcxparse(&layout(), text, &tree) != isam::expr::kParseOK) return 0;

  std::unique_ptr<std::uint8_t[]> record(new std::uint8_t[record_length]);
  if (record_length > 0) std::memcpy(record.get(), data + 1 + text_length, record_length);
  static isam::expr::CNDXStack stack;
  std::int16_t code = 0;
  const std::int32_t answer = isam::expr::cndxeval(
      tree, std::span<const std::uint8_t>(record.get(), record_length), &layout(), &stack, &code);
  if ((answer != 0 && answer != 1) || (code != 0 && answer != 0)) __builtin_trap();
  return 0;
}
