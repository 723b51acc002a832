/*
 * Evaluates a condition as a stack machine. cndxeval clears the caller's stack and has cndxrun
 * fetch the node list for the root; CndxRunner then executes those nodes in order, operands
 * pushing values and operators popping theirs and pushing a result, until the list ends or a code
 * other than kEvalOK appears. Entries carry no class, so the opcode decides how the bits are read.
 * Texts are pushed as addresses into the tree or the record, so both must outlive values left on
 * the stack.
 */
#include "isam/expr/cndx_eval.h"

#include <bit>
#include <cmath>

#include "isam/expr/cndx_values.h"

namespace isam::expr {

double CNDXStack::top_real() const { return std::bit_cast<double>(entries_[used_ - 1]); }

// Mirrors push_text: the address is on top and the sizes entry lies below it, with the length in
// its low 32 bits.
std::string_view CNDXStack::top_text() const {
  const auto* p = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(entries_[used_ - 1]));
  return std::string_view(p, static_cast<std::uint32_t>(entries_[used_ - 2]));
}

namespace {

// Truncates toward zero and clamps first, because converting an out-of-range double to an integer
// is undefined; NaN becomes INT32_MIN.
std::int32_t real_to_signed(double v) {
  if (std::isnan(v)) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

// Splits the range at 2^31 to reuse the signed conversion: 3000000000.0 becomes 2147483648 +
// 852516352. Values above the range give 4294967295, and negative ones keep their signed bits, so
// -1.0 also gives 4294967295.
std::uint32_t real_to_unsigned(double v) {
  if (v >= 2147483648.0) return 2147483648u + static_cast<std::uint32_t>(real_to_signed(v - 2147483648.0));
  return static_cast<std::uint32_t>(real_to_signed(v));
}

std::uint32_t truth(bool b) { return b ? 1u : 0u; }

// Operators of 34 to 66 in the order of their opcodes, three classes each.
enum Arith { kAdd, kSub, kMul, kDiv, kMod, kLT, kLE, kEQ, kNE, kGT, kGE };

// The same bits order differently by class: 0xFFFFFFFF against 1 is less when signed (-1) and
// greater when unsigned. Equality needs no distinction, and kGE is the default case.
std::uint32_t compare_words(int oper, std::uint32_t a, std::uint32_t b, bool is_signed) {
  const auto sa = static_cast<std::int32_t>(a);
  const auto sb = static_cast<std::int32_t>(b);
  switch (oper) {
    case kLT: return truth(is_signed ? sa < sb : a < b);
    case kLE: return truth(is_signed ? sa <= sb : a <= b);
    case kEQ: return truth(a == b);
    case kNE: return truth(a != b);
    case kGT: return truth(is_signed ? sa > sb : a > b);
    default: return truth(is_signed ? sa >= sb : a >= b);
  }
}

// With a NaN operand each comparison gives 0 except kNE, which gives 1.
std::uint32_t compare_reals(int oper, double a, double b) {
  switch (oper) {
    case kLT: return truth(a < b);
    case kLE: return truth(a <= b);
    case kEQ: return truth(a == b);
    case kNE: return truth(a != b);
    case kGT: return truth(a > b);
    default: return truth(a >= b);
  }
}

}  // namespace

// Runs steps in order over the stack; stops at the first non-zero code.
class CndxRunner {
 public:
  // Keeps references and views, so the tree, record, layout and stack must outlive the runner; a
  // null stack is not allowed.
  CndxRunner(const ConditionTree& tree, std::span<const std::uint8_t> record,
             const FieldCatalog* layout, CNDXStack* stack)
      : tree_(tree), record_(record), layout_(layout), s_(*stack) {}

  std::int16_t run(std::span<const std::int32_t> steps) {
    for (const std::int32_t step : steps) {
      const std::int16_t code = step == kNoNode ? kEvalBadNode : execute(tree_.node(step));
      if (code != kEvalOK) return code;
    }
    return kEvalOK;
  }

 private:
  // ---- the stack ----
  bool has(std::size_t n) const { return s_.used_ >= n; }
  // The bound is checked for each entry, and a refused push leaves the stack as it was.
  std::int16_t push_bits(std::uint64_t bits) {
    if (s_.used_ >= CNDXStack::kEntries) return kEvalStackFull;
    s_.entries_[s_.used_++] = bits;
    return kEvalOK;
  }
  std::int16_t push_word(std::uint32_t w) { return push_bits(w); }
  std::int16_t push_real(double r) { return push_bits(std::bit_cast<std::uint64_t>(r)); }
  std::int16_t push_text(const CndxText& t) {
    // Length and readable share one entry, as its low and high half. If the second push finds the
    // stack full, this first entry stays behind until the stack is cleared.
    const std::int16_t code = push_bits(t.length | (std::uint64_t{t.readable} << 32));
    if (code != kEvalOK) return code;
    return push_bits(reinterpret_cast<std::uintptr_t>(t.p));
  }
  // Pops do not check for an empty stack; execute tests has(needs) before an operator runs.
  std::uint64_t pop_bits() { return s_.entries_[--s_.used_]; }
  std::uint32_t pop_word() { return static_cast<std::uint32_t>(pop_bits()); }
  double pop_real() { return std::bit_cast<double>(pop_bits()); }
  CndxText pop_text() {
    CndxText t;
    t.p = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(pop_bits()));
    const std::uint64_t sizes = pop_bits();
    t.length = static_cast<std::uint32_t>(sizes);
    t.readable = static_cast<std::uint32_t>(sizes >> 32);
    return t;
  }

  // A zero divisor still leaves its result (0) on the stack.
  static std::int16_t divided_by_zero(std::int16_t push_code) {
    return push_code != kEvalOK ? push_code : kEvalDivideByZero;
  }

  std::int16_t execute(const PTREE_S& n);
  std::int16_t field(const PTREE_S& n);
  std::int16_t arith_words(int oper, bool is_signed);
  std::int16_t arith_reals(int oper);

  const ConditionTree& tree_;
  std::span<const std::uint8_t> record_;
  const FieldCatalog* layout_;
  CNDXStack& s_;
};

std::int16_t CndxRunner::field(const PTREE_S& n) {
  CndxFieldValue v;
  // n.word is the field's index in the layout. The class found there decides how many entries are
  // pushed, two for a text and one otherwise.
  const std::int16_t code = cndx_read_field(record_, layout_, n.word, &v);
  if (code != kEvalOK) return code;
  switch (v.expr_class) {
    case kClassReal: return push_real(v.real);
    case kClassText: return push_text(v.text);
    default: return push_word(v.word);
  }
}

std::int16_t CndxRunner::arith_words(int oper, bool is_signed) {
  // The right operand was pushed last, so it comes off first; subtraction, division and ordering
  // depend on this.
  const std::uint32_t b = pop_word();
  const std::uint32_t a = pop_word();
  switch (oper) {
    // Unsigned arithmetic wraps modulo 2^32 and gives the right bits for signed operands too,
    // without signed overflow.
    case kAdd: return push_word(a + b);
    case kSub: return push_word(a - b);
    case kMul: return push_word(a * b);
    case kDiv:
    case kMod: {
      if (b == 0) return divided_by_zero(push_word(0));
      if (!is_signed) return push_word(oper == kDiv ? a / b : a % b);
      // -1 is taken apart: INT32_MIN / -1 does not fit.
      if (static_cast<std::int32_t>(b) == -1) return push_word(oper == kDiv ? 0u - a : 0u);
      const auto sa = static_cast<std::int32_t>(a);
      const auto sb = static_cast<std::int32_t>(b);
      return push_word(static_cast<std::uint32_t>(oper == kDiv ? sa / sb : sa % sb));
    }
    default:
      return push_word(compare_words(oper, a, b, is_signed));
  }
}

std::int16_t CndxRunner::arith_reals(int oper) {
  const double b = pop_real();
  const double a = pop_real();
  switch (oper) {
    case kAdd: return push_real(a + b);
    case kSub: return push_real(a - b);
    case kMul: return push_real(a * b);
    case kDiv:
    case kMod: {
      // Negative zero equals 0.0 and is caught here too.
      if (b == 0.0) return divided_by_zero(push_real(0.0));
      return push_real(oper == kDiv ? a / b : std::fmod(a, b));
    }
    default:
      return push_word(compare_reals(oper, a, b));
  }
}

std::int16_t CndxRunner::execute(const PTREE_S& n) {
  const std::int16_t op = n.opcode;
  // Entries each operator needs on the stack, by opcode range.
  std::size_t needs = 0;
  if (op >= kOpAdd_S && op < kOpLogAnd_S) {
    needs = 2;
  } else if (op >= kOpLogAnd_S && op < kOpTruth_S) {
    // There are four opcodes per operator, by operand class; the fourth takes two texts of two
    // entries each.
    needs = (op - kOpLogAnd_S) % 4 == 3 ? 4 : 2;
  } else if (op >= kOpCastSR && op <= kOpCastRU) {
    needs = 1;
  } else {
    switch (op) {
      case kOpExprPair: case kOpStricmp: case kOpStrcmp: needs = 4; break;
      // Two texts and a count take 2 + 2 + 1 entries.
      case kOpStrnicmp: case kOpStrncmp: case kOpMemcmp: needs = 5; break;
      case kOpStrlen: case kOpAtol: case kOpAtoi: case kOpAtof: needs = 2; break;
      case kOpFmod: needs = 2; break;
      case kOpNot_S + 3: case kOpTruth_S + 3: needs = 2; break;
      default: needs = operand_count(op) > 0 ? 1 : 0; break;
    }
  }
  // Counts entries without checking their classes, so the tree must pair each opcode with operands
  // of its class.
  if (!has(needs)) return kEvalStackShort;

  // The variants are signed, unsigned and real in that order: kOpAdd_S + 10 gives oper 3 (kDiv)
  // and variant 1, an unsigned division.
  if (op >= kOpAdd_S && op < kOpAnd_S) {
    const int oper = (op - kOpAdd_S) / 3;
    const int variant = (op - kOpAdd_S) % 3;
    if (variant == 2) return arith_reals(oper);
    return arith_words(oper, variant == 0);
  }
  if (op >= kOpAnd_S && op < kOpLogAnd_S) {
    const std::uint32_t b = pop_word();
    const std::uint32_t a = pop_word();
    // Signed and unsigned variants act on the same bits, so halving the offset drops the
    // difference.
    switch ((op - kOpAnd_S) / 2) {
      case 0: return push_word(a & b);
      case 1: return push_word(a | b);
      default: return push_word(a ^ b);
    }
  }
  if (op >= kOpLogAnd_S && op < kOpTruth_S) {
    // Both operands have been evaluated: && and || do not short-circuit.
    const bool is_and = op < kOpLogOr_S;
    bool a = false;
    bool b = false;
    switch ((op - kOpLogAnd_S) % 4) {
      case 2: b = pop_real() != 0.0; a = pop_real() != 0.0; break;
      // A text is true when it has an address, so an empty text that has one counts as true.
      case 3: b = pop_text().p != nullptr; a = pop_text().p != nullptr; break;
      default: b = pop_word() != 0; a = pop_word() != 0; break;
    }
    return push_word(truth(is_and ? a && b : a || b));
  }

  switch (op) {
    case kOpField: return field(n);
    case kOpSigned:
    case kOpUnsigned: return push_word(n.word);
    case kOpReal: return push_real(n.real);
    case kOpText: {
      const auto length = static_cast<std::uint32_t>(n.text.size());
      // The copy keeps its terminating zero, which a comparison one byte
      // past the text may read.
      return push_text({reinterpret_cast<const std::uint8_t*>(n.text.c_str()), length, length + 1});
    }
    case kOpCastSR: return push_real(static_cast<double>(static_cast<std::int32_t>(pop_word())));
    case kOpCastSU:
    case kOpCastUS: return kEvalOK;  // the 32 bits stay as they are
    case kOpCastUR: return push_real(static_cast<double>(pop_word()));
    case kOpCastRS: return push_word(static_cast<std::uint32_t>(real_to_signed(pop_real())));
    case kOpCastRU: return push_word(real_to_unsigned(pop_real()));
    case kOpExprPair: return kEvalOK;  // both texts stay for the function above
    case kOpStrnicmp:
    case kOpStrncmp:
    case kOpMemcmp: {
      const auto count = static_cast<std::int32_t>(pop_word());
      const CndxText b = pop_text();
      const CndxText a = pop_text();
      const std::int32_t r = op == kOpMemcmp ? runMemoryCompare(a, b, count)
                                             : StrNComp(a, b, count, op == kOpStrnicmp);
      return push_word(static_cast<std::uint32_t>(r));
    }
    case kOpStricmp:
    case kOpStrcmp: {
      const CndxText b = pop_text();
      const CndxText a = pop_text();
      // A negative result keeps its bits and reads as negative again through top_signed.
      return push_word(static_cast<std::uint32_t>(StrComp(a, b, op == kOpStricmp)));
    }
    case kOpStrlen: return push_word(pop_text().length);
    // Shares the remainder operator, so a zero divisor reports kEvalDivideByZero instead of giving
    // NaN.
    case kOpFmod: return arith_reals(kMod);
    case kOpFloor: return push_real(std::floor(pop_real()));
    case kOpCeil: return push_real(std::ceil(pop_real()));
    case kOpFabs: return push_real(std::fabs(pop_real()));
    case kOpLabs:
    case kOpAbs: {
      const std::uint32_t w = pop_word();
      // INT32_MIN stays itself, as its negation wraps.
      return push_word(static_cast<std::int32_t>(w) < 0 ? 0u - w : w);
    }
    case kOpAtol:
    case kOpAtoi: return push_word(static_cast<std::uint32_t>(cndx_atol(pop_text())));
    case kOpAtof: return push_real(cndx_atof(pop_text()));
    // Wrapping subtraction leaves INT32_MIN as itself.
    case kOpNeg_S: return push_word(0u - pop_word());
    case kOpNeg_R: return push_real(-pop_real());
    case kOpBitNot_S: return push_word(~pop_word());
    case kOpNot_S:
    case kOpNot_S + 1: return push_word(truth(pop_word() == 0));
    case kOpNot_S + 2: return push_word(truth(pop_real() == 0.0));
    case kOpNot_S + 3: return push_word(truth(pop_text().p == nullptr));
    case kOpTruth_S:
    case kOpTruth_S + 1: return push_word(truth(pop_word() != 0));
    case kOpTruth_S + 2: return push_word(truth(pop_real() != 0.0));
    case kOpTruth_S + 3: return push_word(truth(pop_text().p != nullptr));
    default: return kEvalBadNode;
  }
}

std::int16_t cndxrun(const ConditionTree& tree, std::int32_t node,
                     std::span<const std::uint8_t> record, const FieldCatalog* layout,
                     CNDXStack* stack) {
  // The stack is not cleared here: values are added above those already there, and after an error
  // partial results remain.
  const std::span<const std::int32_t> steps = tree.steps_of(node);
  if (steps.empty()) return kEvalBadNode;
  return CndxRunner(tree, record, layout, stack).run(steps);
}

std::int32_t cndxeval(const ConditionTree& tree, std::span<const std::uint8_t> record,
                      const FieldCatalog* layout, CNDXStack* stack, std::int16_t* code) {
  stack->clear();
  *code = tree.empty() ? kEvalBadNode : cndxrun(tree, tree.root(), record, layout, stack);
  // Read before the stack is cleared. A failed run answers 0 whatever values it left behind.
  const std::int32_t answer = *code == kEvalOK && stack->size() > 0 ? stack->top_signed() : 0;
  stack->clear();
  return answer;
}

}  // namespace isam::expr
