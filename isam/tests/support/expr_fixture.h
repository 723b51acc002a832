// Test helpers for the condition language: small layouts, a compact
// rendering of trees, and evaluation of a condition's value below its
// truth test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "isam/expr/cndx_eval.h"
#include "isam/expr/cndx_parser.h"
#include "isam/expr/field_catalog.h"

namespace isam::expr::fixture {

// The small layout: a 2-byte unsigned, a NUL-terminated text, a 4-byte
// integer (after a pad byte when the text ends at an odd offset), a double.
inline FieldCatalog small_layout() {
  const FieldDesc rows[] = {
      {41, 2, "u"}, {146, 0, "name"}, {51, 4, "amount"}, {103, 8, "rate"}, {104, 10, "blob"},
      {33, 2, ""},  // nameless
  };
  FieldCatalog c;
  c.assign(rows, 2, 0);
  return c;
}

// u = 0x1234, name = "ab", a pad byte, amount = -100, rate = 2.5.
inline std::vector<std::uint8_t> small_record() {
  return {0x12, 0x34, 'a', 'b', 0x00, 0xEE, 0xFF, 0xFF, 0xFF, 0x9C,
          0x40, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
}

// "op/class(left,right)"; leaves: f<index>/<class>, s<signed>, u<unsigned>,
// r<real>, t"<text>"; an absent operand is "_".
inline std::string render(const ConditionTree& t, std::int32_t i) {
  if (i == kNoNode) return "_";
  const PTREE_S& n = t.node(i);
  switch (n.opcode) {
    case kOpField: return "f" + std::to_string(n.word) + "/" + std::to_string(n.expr_class);
    case kOpSigned: return "s" + std::to_string(static_cast<std::int32_t>(n.word));
    case kOpUnsigned: return "u" + std::to_string(n.word);
    case kOpReal: return "r" + std::to_string(n.real);
    case kOpText: return "t\"" + n.text + "\"";
    default: break;
  }
  std::string s = std::to_string(n.opcode) + "/" + std::to_string(n.expr_class) + "(" + render(t, n.left);
  if (operand_count(n.opcode) == 2) s += "," + render(t, n.right);
  return s + ")";
}

// Result of a condition's value: its parse code, evaluation code and the
// value the condition's expression leaves (below the truth test).
struct Outcome {
  std::int16_t parse = -1;
  std::int16_t eval = -1;
  std::int16_t cls = 0;
  std::int32_t s = 0;
  std::uint32_t u = 0;
  double r = 0.0;
  std::string text;
};

inline Outcome evaluate(std::string_view text, const FieldCatalog* layout = nullptr,
                        const std::vector<std::uint8_t>* record = nullptr) {
  Outcome o;
  ConditionTree tree;
  o.parse = ixcxparse(layout, text, &tree);
  if (o.parse != kParseOK) return o;
  const std::int32_t value = tree.node(tree.root()).left;
  if (value == kNoNode) {
    o.eval = kEvalBadNode;
    return o;
  }
  CNDXStack stack;
  const std::span<const std::uint8_t> rec = record ? std::span<const std::uint8_t>(*record)
                                                   : std::span<const std::uint8_t>();
  o.eval = cndxrun(tree, value, rec, layout, &stack);
  o.cls = tree.node(value).expr_class;
  if (o.eval != kEvalOK) return o;
  if (o.cls == kClassReal) {
    o.r = stack.top_real();
  } else if (o.cls == kClassText) {
    o.text = std::string(stack.top_text());
  } else {
    o.s = stack.top_signed();
    o.u = stack.top_unsigned();
  }
  return o;
}

}  // namespace isam::expr::fixture
