#include "isam/tree/node_search.h"

#include "isam/tree/node_entry.h"

namespace isam {

namespace {

// Binary probing pays only above this many entries; below it a scan is cheaper.
constexpr int kLinearRange = 3;

std::int16_t found(node_search& st, int element, int comparison, int value, int& result) {
  st.element = element;
  st.comparison = comparison;
  result = value;
  return 0;
}

// nodser of an uncompressed node: every key is read where it lies and only
// the entry the search ends on is expanded, which for fixed-size entries is
// only a note of its place. K is the index's key length where the compiler
// is to shape the comparison for it, 0 to take it from the node.
template <int K>
std::int16_t search_fixed(node_image& b, const std::uint8_t* target, char mode, node_search& st, int& result) {
  const node_header& h = b.hdr;
  const int n = h.entry_count;
  const int kl = K != 0 ? K : b.key_length();
  const auto compare = [length = static_cast<std::size_t>(kl)](const std::uint8_t* x, const std::uint8_t* y) {
    return ixcomp_bytes(x, y, length);
  };
  const std::uint8_t* key = nullptr;
  const fixed_keys keys(b);

  if (h.leaf == 1) {
    if (compare(target, hghpnt(b)) > 0 || (mode == kSearchAtLeast && n == 0 && h.successor != 0)) {
      result = kSearchMoveRight;
      return 0;
    }
  } else if (n > 0) {
    // Fixed-size entries let the last key be read directly.
    if (const std::int16_t err = keys.at(n, key)) return err;
    if (compare(target, key) > 0) {
      result = kSearchMoveRight;
      return expval(b, n);
    }
  }
  if (n == 0) return found(st, 0, -1, kSearchNotHere, result);

  int low = 1;
  int high = n;
  while (high - low + 1 > kLinearRange) {
    const int m = low + (high - low + 1) / 2;
    if (const std::int16_t err = keys.at(m, key)) return err;
    const int cmp = compare(target, key);
    if (cmp == 0) {
      if (const std::int16_t err = expval(b, m)) return err;
      return found(st, m, 0, m, result);
    }
    if (cmp > 0) {
      low = m + 1;
    } else {
      high = m;
    }
  }
  for (int i = low; i <= high; ++i) {
    if (const std::int16_t err = keys.at(i, key)) return err;
    const int cmp = compare(target, key);
    if (cmp > 0) {
      st.prev_comparison = cmp;
      continue;   // an uncompressed entry has no T, so prev_pad stays 0
    }
    if (const std::int16_t err = expval(b, i)) return err;
    return found(st, i, cmp, (mode == kSearchEqual && cmp < 0) ? kSearchNotHere : i, result);
  }
  if (const std::int16_t err = expval(b, high)) return err;
  if (mode == kSearchAtLeast && h.successor != 0) return found(st, 0, 1, kSearchMoveRight, result);
  return found(st, n + 1, st.prev_comparison, kSearchNotHere, result);
}

// nodser of a compressed node: a key is known only by expanding every entry
// before it, so the scan walks the node from its start, or on from the
// entry expanded last.
std::int16_t search_compressed(node_image& b, const std::uint8_t* target, char mode, node_search& st,
                               int& result) {
  const node_header& h = b.hdr;
  const int n = h.entry_count;
  const int kl = b.key_length();
  const bool leaf = h.leaf == 1;
  const std::uint8_t* key = nullptr;

  if (leaf && (compare_keys(target, hghpnt(b), kl) > 0 || (mode == kSearchAtLeast && n == 0 && h.successor != 0))) {
    result = kSearchMoveRight;
    return 0;
  }
  if (n == 0) return found(st, 0, -1, kSearchNotHere, result);

  int low = 1;
  if (b.exp.number >= 1 && b.exp.number <= n) {
    // Walking on from the entry expanded last keeps a forward scan at one
    // pass over the node.
    const int cmp = compare_keys(target, b.work_key(), kl);
    if (cmp == 0) return found(st, b.exp.number, 0, b.exp.number, result);
    if (cmp > 0) {
      st.prev_comparison = cmp;
      st.prev_pad = b.exp.trail;
      low = b.exp.number + 1;
    }
  }

  for (int i = low; i <= n; ++i) {
    if (const std::int16_t err = valpnt(b, i, key)) return err;
    const int cmp = compare_keys(target, key, kl);
    if (cmp > 0) {
      st.prev_comparison = cmp;
      st.prev_pad = b.exp.trail;
      continue;
    }
    return found(st, i, cmp, (mode == kSearchEqual && cmp < 0) ? kSearchNotHere : i, result);
  }

  // A compressed non-leaf node finds out only here that the target lies
  // beyond its last key.
  if ((mode == kSearchAtLeast && h.successor != 0) || !leaf) return found(st, 0, 1, kSearchMoveRight, result);
  return found(st, n + 1, st.prev_comparison, kSearchNotHere, result);
}

}  // namespace

std::int16_t nodser(node_image& b, const std::uint8_t* target, char mode, node_search& st, int& result) {
  if (b.hdr.predecessor == kReleasedNode) {
    result = kSearchReleased;
    return 0;
  }
  st.prev_comparison = 0;
  st.prev_pad = 0;
  if (b.compressed()) return search_compressed(b, target, mode, st, result);
  // The key lengths of the engine's common indexes: a four-byte number, a
  // number with its record position, the item history's 12-byte second key,
  // and texts of 32 and 36 bytes.
  switch (b.key_length()) {
    case 4: return search_fixed<4>(b, target, mode, st, result);
    case 8: return search_fixed<8>(b, target, mode, st, result);
    case 12: return search_fixed<12>(b, target, mode, st, result);
    case 32: return search_fixed<32>(b, target, mode, st, result);
    case 36: return search_fixed<36>(b, target, mode, st, result);
    default: return search_fixed<0>(b, target, mode, st, result);
  }
}

}  // namespace isam
