// The typed parse tree of a condition: PTREE_S nodes kept by index in one
// ConditionTree, plus the nodes in evaluation order (children before their
// parent), so that evaluation is a loop and no recursion depth follows from
// the shape of the text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace isam::expr {

// Opcodes; the evaluator's table is indexed by opcode - 1.
enum CndxOpcode : std::int16_t {
  kOpField = 1,
  kOpSigned = 2,
  kOpUnsigned = 3,
  kOpReal = 4,
  kOpText = 5,
  kOpCastSR = 6,   // signed to real
  kOpCastSU = 7,   // signed to unsigned
  kOpCastUR = 8,   // unsigned to real
  kOpCastUS = 9,   // unsigned to signed
  kOpCastRS = 10,  // real to signed
  kOpCastRU = 11,  // real to unsigned
  kOpExprPair = 12,
  kOpStrnicmp = 13,
  kOpStrncmp = 14,
  kOpStricmp = 15,
  kOpStrcmp = 16,
  kOpStrlen = 17,
  kOpFmod = 18,
  kOpFloor = 19,
  kOpCeil = 20,
  kOpFabs = 21,
  kOpLabs = 22,
  kOpAbs = 23,
  kOpAtol = 24,
  kOpAtoi = 25,
  kOpAtof = 26,
  kOpNeg_S = 27,
  kOpNeg_R = 28,
  kOpBitNot_S = 29,
  kOpNot_S = 30,  // 30-33: signed, unsigned, real, text
  kOpAdd_S = 34,  // each arithmetic and comparison operator: signed, unsigned, real
  kOpSub_S = 37,
  kOpMul_S = 40,
  kOpDiv_S = 43,
  kOpMod_S = 46,
  kOpLT_S = 49,
  kOpLE_S = 52,
  kOpEQ_S = 55,
  kOpNE_S = 58,
  kOpGT_S = 61,
  kOpGE_S = 64,
  kOpAnd_S = 67,  // bitwise: signed, unsigned
  kOpOr_S = 69,
  kOpXor_S = 71,
  kOpLogAnd_S = 73,  // logical: signed, unsigned, real, text
  kOpLogOr_S = 77,
  kOpTruth_S = 81,  // 81-84: signed, unsigned, real, text
  kOpMemcmp = 85,
};
inline constexpr std::int16_t kOpcodeCount = 85;

inline constexpr std::int32_t kNoNode = -1;

// Operands an opcode takes: 0 for the leaves, 1 (left) or 2 (left, right);
// -1 for a number outside 1 to 85.
int operand_count(std::int16_t opcode);

struct PTREE_S {
  std::int16_t opcode = 0;
  std::int16_t expr_class = 0;
  // Operator nodes: operand subtrees, kNoNode when absent.
  std::int32_t left = kNoNode;
  std::int32_t right = kNoNode;
  // Signed or unsigned constant (its 32 bits), or a field's index.
  std::uint32_t word = 0;
  double real = 0.0;
  // Text constant: the unescaped text, up to its first zero byte.
  std::string text;
};

class ConditionTree {
 public:
  ConditionTree() = default;
  ConditionTree(ConditionTree&&) = default;
  ConditionTree& operator=(ConditionTree&&) = default;
  ConditionTree(const ConditionTree&) = delete;
  ConditionTree& operator=(const ConditionTree&) = delete;

  bool empty() const { return root_ == kNoNode; }
  std::int32_t root() const { return root_; }
  const PTREE_S& node(std::int32_t i) const { return nodes_[static_cast<std::size_t>(i)]; }
  std::size_t node_count() const { return nodes_.size(); }

  // Evaluation order of the whole tree: node indices, children first; an
  // operand that is absent appears as kNoNode in its place.
  std::span<const std::int32_t> steps() const { return steps_; }
  // The steps of the subtree at node i (a contiguous run ending with i).
  std::span<const std::int32_t> steps_of(std::int32_t i) const;

  void clear();

  // Building (the parser's side). add() may throw std::bad_alloc; finish()
  // takes the root and orders the steps, false when memory runs out.
  std::int32_t add(PTREE_S node);
  // An operator node over the given operands (kNoNode for none).
  std::int32_t ptPutNode(std::int16_t opcode, std::int16_t expr_class, std::int32_t left = kNoNode,
                         std::int32_t right = kNoNode);
  bool finish(std::int32_t root) noexcept;

 private:
  std::vector<PTREE_S> nodes_;
  std::vector<std::int32_t> steps_;
  std::vector<std::int32_t> first_step_;  // per node: where its subtree's steps begin
  std::vector<std::int32_t> last_step_;   // per node: its own step; -1 if unreachable
  std::int32_t root_ = kNoNode;
};

}  // namespace isam::expr
