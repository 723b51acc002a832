/*
 * Stores a condition's nodes by index and derives the order in which they are evaluated. Nodes are
 * appended one by one, and their indices serve as links; finish() then walks from the root and
 * records the steps, along with where each reachable subtree begins and ends, which steps_of()
 * reads.
 */
#include "isam/expr/cndx_tree.h"

#include <new>

namespace isam::expr {

// The tests rely on the numeric order of the opcodes, so a new opcode must land in a range with
// its operand count. What no test catches takes two operands, as kOpExprPair and kOpMemcmp do.
int operand_count(std::int16_t opcode) {
  if (opcode < 1 || opcode > kOpcodeCount) return -1;
  if (opcode <= kOpText) return 0;
  if (opcode <= kOpCastRU) return 1;
  switch (opcode) {
    case kOpStrlen:
    case kOpFloor: case kOpCeil: case kOpFabs: case kOpLabs: case kOpAbs:
    case kOpAtol: case kOpAtoi: case kOpAtof:
      return 1;
    default:
      break;
  }
  if (opcode >= kOpNeg_S && opcode < kOpAdd_S) return 1;
  if (opcode >= kOpTruth_S && opcode < kOpMemcmp) return 1;
  return 2;
}

// Call it after finish(), which sizes the step tables to the nodes.
std::span<const std::int32_t> ConditionTree::steps_of(std::int32_t i) const {
  const auto k = static_cast<std::size_t>(i);
  if (i < 0 || k >= nodes_.size() || last_step_[k] < 0) return {};
  const auto first = static_cast<std::size_t>(first_step_[k]);
  const auto last = static_cast<std::size_t>(last_step_[k]);
  return std::span<const std::int32_t>(steps_).subspan(first, last - first + 1);
}

void ConditionTree::clear() {
  nodes_.clear();
  steps_.clear();
  first_step_.clear();
  last_step_.clear();
  root_ = kNoNode;
}

std::int32_t ConditionTree::add(PTREE_S node) {
  nodes_.push_back(std::move(node));
  return static_cast<std::int32_t>(nodes_.size() - 1);
}

std::int32_t ConditionTree::ptPutNode(std::int16_t opcode, std::int16_t expr_class,
                                      std::int32_t left, std::int32_t right) {
  PTREE_S n;
  n.opcode = opcode;
  n.expr_class = expr_class;
  n.left = left;
  n.right = right;
  return add(std::move(n));
}

// For 1 + 2.5 the nodes are 0 (1), 1 (2.5), 2 (cast of 0) and 3 (sum), and the steps become 0, 2,
// 1, 3; the subtree at 2 is the run 0, 2. root must be a valid index.
bool ConditionTree::finish(std::int32_t root) noexcept {
  try {
    root_ = root;
    steps_.clear();
    steps_.reserve(nodes_.size());
    first_step_.assign(nodes_.size(), -1);
    last_step_.assign(nodes_.size(), -1);
    // Iterative post-order: a chain of a thousand additions is a tree a
    // thousand deep, which must not cost native stack.
    struct Pending {
      std::int32_t node;
      int next_operand;
    };
    std::vector<Pending> pending;
    pending.push_back({root, 0});
    first_step_[static_cast<std::size_t>(root)] = 0;
    while (!pending.empty()) {
      Pending& top = pending.back();
      const PTREE_S& n = nodes_[static_cast<std::size_t>(top.node)];
      const int operands = operand_count(n.opcode);
      if (top.next_operand < operands) {
        const std::int32_t child = top.next_operand == 0 ? n.left : n.right;
        // Must happen before the push below, which may reallocate pending and leave top dangling.
        ++top.next_operand;
        if (child == kNoNode) {
          steps_.push_back(kNoNode);
        } else {
          first_step_[static_cast<std::size_t>(child)] = static_cast<std::int32_t>(steps_.size());
          pending.push_back({child, 0});
        }
        continue;
      }
      last_step_[static_cast<std::size_t>(top.node)] = static_cast<std::int32_t>(steps_.size());
      steps_.push_back(top.node);
      pending.pop_back();
    }
  } catch (const std::bad_alloc&) {
    clear();
    return false;
  }
  return true;
}

}  // namespace isam::expr
