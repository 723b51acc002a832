// Parsing a condition's text into a typed ConditionTree over a record
// layout. Field names are resolved here, and every node gets its expression
// class, so the evaluator never decides a type.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "isam/expr/cndx_tree.h"
#include "isam/expr/field_catalog.h"

namespace isam::expr {

// Parse result codes.
inline constexpr std::int16_t kParseOK = 0;
inline constexpr std::int16_t kParseSyntax = 1;    // syntax or type error, or no memory for a node
inline constexpr std::int16_t kParseNoLexer = 2;   // no memory for the scanner
inline constexpr std::int16_t kParseTooDeep = 4;   // nested deeper than kMaxParseStates

// Bound on the parser's pending states (open parentheses, unary operators,
// function calls, operators waiting for their right operand), so that no
// text drives the parser's recursion past a fixed depth.
inline constexpr int kMaxParseStates = 150;

// Parses text (all of its bytes; a zero byte reads as a blank) against the
// layout (null: no field name resolves). On 0 the tree holds the condition,
// wrapped in its truth test; otherwise the tree is left empty. Parsing stops
// at the end of the text, at a ',' or at a ')' after a whole condition.
std::int16_t ixcxparse(const FieldCatalog* layout, std::string_view text, ConditionTree* tree) noexcept;

// The same, handing out the tree (null for any code but 0) and the code.
std::unique_ptr<ConditionTree> cndxparse(const FieldCatalog* layout, std::string_view text,
                                         std::int16_t* code) noexcept;

}  // namespace isam::expr
