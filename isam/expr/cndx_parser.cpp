/*
 * Turns a condition's text into typed nodes by recursive descent, with the operator levels handled
 * by precedence climbing. run() reads the first token, and parse_binary, parse_unary and
 * parse_primary then pass control down, each successful return leaving token_ on the first token
 * it did not consume. Node indices travel back up, and the operand classes pick the opcode variant
 * and the casts on the way. A failure sticks in code_, so callers test code_ after a nested parse
 * before they use the index it returned. The finished condition is wrapped in a truth test and put
 * into evaluation order; on failure the tree is emptied.
 */
#include "isam/expr/cndx_parser.h"

#include <new>

#include "isam/expr/cndx_lexer.h"

namespace isam::expr {
namespace {

enum class BinaryKind { kMath, kRelational, kBitwise, kLogical };

struct BinaryOperator {
  int precedence;  // 0: the token is not a binary operator
  BinaryKind kind;
  std::int16_t opcode;  // the signed form; the other classes follow it
};

// A higher precedence binds tighter. Tokens such as ')' and ',' and the end of the text get 0,
// which is what stops the operator loop in parse_binary.
BinaryOperator binary_operator(std::int32_t token) {
  switch (token) {
    case kTokLogOr: return {1, BinaryKind::kLogical, kOpLogOr_S};
    case kTokLogAnd: return {2, BinaryKind::kLogical, kOpLogAnd_S};
    case '|': return {3, BinaryKind::kBitwise, kOpOr_S};
    case '^': return {4, BinaryKind::kBitwise, kOpXor_S};
    case '&': return {5, BinaryKind::kBitwise, kOpAnd_S};
    case kTokEQ: return {6, BinaryKind::kRelational, kOpEQ_S};
    case kTokNE: return {6, BinaryKind::kRelational, kOpNE_S};
    case kTokLT: return {7, BinaryKind::kRelational, kOpLT_S};
    case kTokGT: return {7, BinaryKind::kRelational, kOpGT_S};
    case kTokLE: return {7, BinaryKind::kRelational, kOpLE_S};
    case kTokGE: return {7, BinaryKind::kRelational, kOpGE_S};
    case '+': return {8, BinaryKind::kMath, kOpAdd_S};
    case '-': return {8, BinaryKind::kMath, kOpSub_S};
    case '*': return {9, BinaryKind::kMath, kOpMul_S};
    case '/': return {9, BinaryKind::kMath, kOpDiv_S};
    case '%': return {9, BinaryKind::kMath, kOpMod_S};
    default: return {0, BinaryKind::kMath, 0};
  }
}

// Argument kinds: T text, R converted to real, I converted to signed.
// Columns: token, opcode, argument kinds, result class.
struct FunctionRow {
  std::int32_t token;
  std::int16_t opcode;
  const char* args;
  std::int16_t result;
};
// A row may list at most three argument kinds, since parse_call keeps its operands in an array of
// three.
constexpr FunctionRow kFunctions[] = {
    {kTokMemcmp, kOpMemcmp, "TTI", kClassSigned},
    {kTokStrnicmp, kOpStrnicmp, "TTI", kClassSigned},
    {kTokStrncmp, kOpStrncmp, "TTI", kClassSigned},
    {kTokStricmp, kOpStricmp, "TT", kClassSigned},
    {kTokStrcmp, kOpStrcmp, "TT", kClassSigned},
    {kTokStrlen, kOpStrlen, "T", kClassSigned},
    {kTokFmod, kOpFmod, "RR", kClassReal},
    {kTokFloor, kOpFloor, "R", kClassReal},
    {kTokCeil, kOpCeil, "R", kClassReal},
    {kTokFabs, kOpFabs, "R", kClassReal},
    {kTokLabs, kOpLabs, "I", kClassSigned},
    {kTokAbs, kOpAbs, "I", kClassSigned},
    {kTokAtof, kOpAtof, "T", kClassReal},
    {kTokAtol, kOpAtol, "T", kClassSigned},
    {kTokAtoi, kOpAtoi, "T", kClassSigned},
};

const FunctionRow* function_row(std::int32_t token) {
  for (const FunctionRow& row : kFunctions)
    if (row.token == token) return &row;
  return nullptr;
}

// Opcode offset of a class among the per-class variants of an operator.
std::int16_t class_offset(std::int16_t cls) { return static_cast<std::int16_t>(cls - kClassSigned); }

class CndxParser {
 public:
  CndxParser(const FieldCatalog* layout, std::string_view text, ConditionTree* tree)
      : layout_(layout), lexer_(text), tree_(tree) {}

  std::int16_t run();

 private:
  void advance() { token_ = lexer_.LexScan(&value_); }
  // The tokens that may follow a whole condition. Text after a ',' or an unmatched ')' is left
  // unread.
  bool at_end_of_condition() const {
    return token_ == kTokEnd || token_ == kTokTooLong || token_ == ',' || token_ == ')';
  }
  // Keeps the first code, so a kParseTooDeep is not replaced by a syntax error while the calls
  // unwind. Returning kNoNode lets a caller report and leave in one statement.
  std::int32_t fail(std::int16_t code) {
    if (code_ == kParseOK) code_ = code;
    return kNoNode;
  }
  // Reserves pending states before a recursive call; a matching leave() gives them back on
  // success. After a failure the count no longer matters, because the parse ends, so error paths
  // return without leave().
  bool enter(int states) {
    states_ += states;
    if (states_ > kMaxParseStates) fail(kParseTooDeep);
    return code_ == kParseOK;
  }
  void leave(int states) { states_ -= states; }

  std::int32_t parse_binary(int min_precedence);
  std::int32_t parse_unary();
  std::int32_t parse_primary();
  std::int32_t parse_call(const FunctionRow& row);
  std::int32_t parse_argument(char kind);

  // n must be a real node index; kNoNode would index outside the tree.
  std::int16_t cls(std::int32_t n) const { return tree_->node(n).expr_class; }
  std::int32_t node(std::int16_t opcode, std::int16_t expr_class, std::int32_t left = kNoNode,
                    std::int32_t right = kNoNode) {
    return tree_->ptPutNode(opcode, expr_class, left, right);
  }
  std::int32_t cast_to(std::int16_t target, std::int32_t n);
  std::int32_t build_binary(const BinaryOperator& op, std::int32_t a, std::int32_t b);

  const FieldCatalog* layout_;
  CndxLexer lexer_;
  ConditionTree* tree_;
  CndxTokenValue value_;
  std::int32_t token_ = kTokEnd;
  int states_ = 1;  // the parser's initial state
  std::int16_t code_ = kParseOK;
};

// The common class of two operands: text over real over unsigned over signed.
std::int16_t duplex_type(std::int16_t a, std::int16_t b) {
  if (a == kClassText || b == kClassText) return kClassText;
  if (a == kClassReal || b == kClassReal) return kClassReal;
  if (a == kClassUnsigned || b == kClassUnsigned) return kClassUnsigned;
  return kClassSigned;
}

// kNoNode when n is text, which converts to nothing.
std::int32_t CndxParser::cast_to(std::int16_t target, std::int32_t n) {
  const std::int16_t from = cls(n);
  if (from == target) return n;
  if (from == kClassText) return kNoNode;
  std::int16_t opcode = 0;
  // The source is neither text nor the target class here, so two numeric classes remain and one
  // test tells them apart.
  switch (target) {
    case kClassSigned: opcode = from == kClassUnsigned ? kOpCastUS : kOpCastRS; break;
    case kClassUnsigned: opcode = from == kClassSigned ? kOpCastSU : kOpCastRU; break;
    case kClassReal: opcode = from == kClassSigned ? kOpCastSR : kOpCastUR; break;
    default: return kNoNode;
  }
  return node(opcode, target, n);
}

// Casts both operands to their common class and picks the opcode variant of that class. For 1 +
// 2.5 the common class is real: the 1 gets a kOpCastSR node, and the opcode is the third addition
// variant, 34 + 2 = 36.
std::int32_t CndxParser::build_binary(const BinaryOperator& op, std::int32_t a, std::int32_t b) {
  const std::int16_t common = duplex_type(cls(a), cls(b));
  // The two cast_to calls may run in either order. That only changes the indices of the cast
  // nodes, as finish() orders the steps by the links between nodes.
  const auto variant = [&](std::int16_t c, std::int16_t result) {
    return node(static_cast<std::int16_t>(op.opcode + class_offset(c)), result, cast_to(c, a),
                cast_to(c, b));
  };
  switch (op.kind) {
    case BinaryKind::kMath:
      // Arithmetic has three variants per operator, so a text offset of 3 would turn kOpAdd_S (34)
      // into kOpSub_S (37).
      if (common == kClassText) return fail(kParseSyntax);
      // Unsigned arithmetic gives a signed result, so that u + 1 > -1
      // compares as signed.
      return variant(common, common == kClassReal ? kClassReal : kClassSigned);
    case BinaryKind::kRelational:
      if (common == kClassText) return fail(kParseSyntax);
      return variant(common, kClassSigned);
    case BinaryKind::kBitwise:
      // Bitwise operators have only a signed and an unsigned variant. A real offset of 2 would
      // turn kOpAnd_S (67) into kOpOr_S (69).
      if (common == kClassText || common == kClassReal) return fail(kParseSyntax);
      return variant(common, common);
    case BinaryKind::kLogical:
      // A text operand cannot become signed and is left out: the condition
      // parses and every evaluation of it fails on the missing operand.
      return variant(common == kClassText ? kClassSigned : common, kClassSigned);
  }
  return fail(kParseSyntax);
}

// Takes operators of at least min_precedence and leaves weaker ones to the caller. The right
// operand is parsed one level higher, which makes equal operators group to the left: in 1 - 2 - 3
// the inner call runs with 9, stops at the second '-' (8), and the loop then subtracts 3 from (1 -
// 2). In 1 + 2 * 3 the inner call takes the '*' (9) itself.
std::int32_t CndxParser::parse_binary(int min_precedence) {
  std::int32_t lhs = parse_unary();
  for (;;) {
    if (code_ != kParseOK) return kNoNode;
    const BinaryOperator op = binary_operator(token_);
    if (op.precedence == 0 || op.precedence < min_precedence) return lhs;
    // The states are held only while the right operand is parsed, so a long chain of equal
    // operators does not add up towards the limit.
    if (!enter(2)) return kNoNode;
    advance();
    const std::int32_t rhs = parse_binary(op.precedence + 1);
    leave(2);
    if (code_ != kParseOK) return kNoNode;
    lhs = build_binary(op, lhs, rhs);
  }
}

// Recurses on itself for stacked operators and never looks at binary ones, so -a * b is (-a) * b.
std::int32_t CndxParser::parse_unary() {
  const std::int32_t op = token_;
  if (op != '!' && op != '~' && op != '-') return parse_primary();
  if (!enter(1)) return kNoNode;
  advance();
  const std::int32_t operand = parse_unary();
  leave(1);
  if (code_ != kParseOK) return kNoNode;
  const std::int16_t c = cls(operand);
  // '!' has a variant for each of the four classes, text included, so it needs no cast; its result
  // is signed.
  if (op == '!') return node(static_cast<std::int16_t>(kOpNot_S + class_offset(c)), kClassSigned, operand);
  if (c == kClassText) return fail(kParseSyntax);
  if (op == '~') return node(kOpBitNot_S, kClassSigned, cast_to(kClassSigned, operand));
  if (c == kClassReal) return node(kOpNeg_R, kClassReal, operand);
  // An unsigned operand is cast first, as negation exists only for signed and real.
  return node(kOpNeg_S, kClassSigned, cast_to(kClassSigned, operand));
}

std::int32_t CndxParser::parse_primary() {
  // Checks that one more state is free for the operand's token, without keeping it. With the
  // initial state, 148 nested parentheses around a constant just fit: 1 + 148 + 1 = 150.
  if (!enter(1)) return kNoNode;
  leave(1);
  PTREE_S leaf;
  switch (token_) {
    case kTokSigned:
    case kTokUnsigned:
      leaf.opcode = token_ == kTokSigned ? kOpSigned : kOpUnsigned;
      leaf.expr_class = token_ == kTokSigned ? kClassSigned : kClassUnsigned;
      leaf.word = value_.word;
      break;
    case kTokReal:
      leaf.opcode = kOpReal;
      leaf.expr_class = kClassReal;
      leaf.real = value_.real;
      break;
    case kTokText:
      leaf.opcode = kOpText;
      leaf.expr_class = kClassText;
      leaf.text = std::move(value_.text);
      break;
    case kTokFieldName: {
      const std::int32_t k = layout_ ? layout_->find(value_.name) : -1;
      // The k < 0 test must come first: it also covers a null layout_, which the second test would
      // dereference. A field whose type has no expression class cannot be used in a condition.
      if (k < 0 || layout_->expr_class(k) == kClassNone) return fail(kParseSyntax);
      leaf.opcode = kOpField;
      leaf.expr_class = layout_->expr_class(k);
      leaf.word = static_cast<std::uint32_t>(k);
      break;
    }
    case '(': {
      if (!enter(1)) return kNoNode;
      advance();
      const std::int32_t inner = parse_binary(1);
      leave(1);
      if (code_ != kParseOK) return kNoNode;
      // A ',' also ends the inner expression, so the closing parenthesis has to be checked: (a, b)
      // is a syntax error.
      if (token_ != ')') return fail(kParseSyntax);
      advance();
      return inner;
    }
    default: {
      const FunctionRow* row = function_row(token_);
      if (row == nullptr) return fail(kParseSyntax);
      return parse_call(*row);
    }
  }
  // The leaf must be filled before this call, which scans the next token into the same value_.
  advance();
  return tree_->add(std::move(leaf));
}

// A ',' or ')' is no binary operator, so the expression stops there by itself. Numbers are cast to
// the kind asked for; text given for a number, or a number for text, is a syntax error.
std::int32_t CndxParser::parse_argument(char kind) {
  const std::int32_t n = parse_binary(1);
  if (code_ != kParseOK) return kNoNode;
  if (kind == 'T') return cls(n) == kClassText ? n : fail(kParseSyntax);
  const std::int32_t converted = cast_to(kind == 'R' ? kClassReal : kClassSigned, n);
  return converted == kNoNode ? fail(kParseSyntax) : converted;
}

std::int32_t CndxParser::parse_call(const FunctionRow& row) {
  advance();
  if (token_ != '(') return fail(kParseSyntax);
  int held = 2;  // the function's name and its parenthesis
  if (!enter(held)) return kNoNode;
  advance();
  std::int32_t args[3] = {kNoNode, kNoNode, kNoNode};
  int count = 0;
  for (const char* kind = row.args; *kind != '\0'; ++kind, ++count) {
    if (count > 0) {
      if (token_ != ',') return fail(kParseSyntax);
      // Each further argument keeps the earlier one and its comma pending: during the third
      // argument of strncmp, 2 + 2 + 2 = 6 states are held.
      held += 2;
      if (!enter(2)) return kNoNode;
      advance();
    }
    args[count] = parse_argument(*kind);
    if (code_ != kParseOK) return kNoNode;
  }
  leave(held);
  // The argument count is exact: in strlen(a, b) the ',' stands where ')' is required.
  if (token_ != ')') return fail(kParseSyntax);
  advance();
  // A node links two operands at most, so the first two arguments of a three-argument function go
  // under a kOpExprPair node, and the third becomes the right operand.
  if (count == 3) return node(row.opcode, row.result, node(kOpExprPair, kClassText, args[0], args[1]), args[2]);
  return node(row.opcode, row.result, args[0], args[1]);
}

// An empty text is a syntax error, because the end token starts no operand.
std::int16_t CndxParser::run() {
  advance();
  const std::int32_t condition = parse_binary(1);
  if (code_ == kParseOK && !at_end_of_condition()) fail(kParseSyntax);
  if (code_ != kParseOK) return code_;
  // The truth test is chosen by the condition's class from the variants 81 to 84, so the root's
  // result is signed whatever the condition yields.
  const std::int32_t root =
      node(static_cast<std::int16_t>(kOpTruth_S + class_offset(cls(condition))), kClassSigned, condition);
  if (!tree_->finish(root)) fail(kParseSyntax);
  return code_;
}

}  // namespace

std::int16_t ixcxparse(const FieldCatalog* layout, std::string_view text, ConditionTree* tree) noexcept {
  tree->clear();
  std::int16_t code = kParseSyntax;
  try {
    CndxParser parser(layout, text, tree);
    code = parser.run();
  } catch (const std::bad_alloc&) {
    code = kParseSyntax;  // a node that could not be allocated
  }
  // Drops the nodes added before the failure, so that the caller finds an empty tree.
  if (code != kParseOK) tree->clear();
  return code;
}

std::unique_ptr<ConditionTree> cndxparse(const FieldCatalog* layout, std::string_view text,
                                         std::int16_t* code) noexcept {
  std::unique_ptr<ConditionTree> tree(new (std::nothrow) ConditionTree);
  if (!tree) {
    *code = kParseNoLexer;
    return nullptr;
  }
  *code = ixcxparse(layout, text, tree.get());
  if (*code != kParseOK) tree.reset();
  return tree;
}

}  // namespace isam::expr
