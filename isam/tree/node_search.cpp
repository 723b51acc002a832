#include "isam/tree/node_search.h"

#include "isam/tree/node_entry.h"

#include "isam/platform/byte_routines.h"

namespace isam {

int compare_keys(const std::uint8_t* a, const std::uint8_t* b, int n) {
  return n > 0 ? IXCOMP(a, b, static_cast<std::size_t>(n)) : 0;
}

namespace {

// Binary probing pays only above this many entries; below it a scan is cheaper.
constexpr int kLinearRange = 3;

std::int16_t found(node_search& st, int element, int comparison, int value, int& result) {
  st.element = element;
  st.comparison = comparison;
  result = value;
  return 0;
}

}  // namespace

std::int16_t nodser(node_image& b, const std::uint8_t* target, char mode, node_search& st, int& result) {
  const node_header& h = b.hdr;
  if (h.predecessor == kReleasedNode) {
    result = kSearchReleased;
    return 0;
  }
  st.prev_comparison = 0;
  st.prev_pad = 0;
  const int n = h.entry_count;
  const int kl = b.key_length();
  const bool leaf = h.leaf == 1;
  const std::uint8_t* key = nullptr;

  if (leaf) {
    if (compare_keys(target, hghpnt(b), kl) > 0 ||
        (mode == kSearchAtLeast && n == 0 && h.successor != 0)) {
      result = kSearchMoveRight;
      return 0;
    }
  } else if (!b.compressed() && n > 0) {
    // Fixed-size entries let the last key be read directly; compressed
    // non-leaf nodes find out at the end of the scan instead.
    if (const std::int16_t err = valpnt(b, n, key)) return err;
    if (compare_keys(target, key, kl) > 0) {
      result = kSearchMoveRight;
      return 0;
    }
  }
  if (n == 0) return found(st, 0, -1, kSearchNotHere, result);

  int low = 1;
  int high = n;
  if (!b.compressed()) {
    while (high - low + 1 > kLinearRange) {
      const int m = low + (high - low + 1) / 2;
      // Probes read keys in place; the entry found is expanded as every
      // caller expects of the node's last expansion.
      key = fixed_key(b, m);
      if (key == nullptr) {
        if (const std::int16_t err = valpnt(b, m, key)) return err;
      }
      const int cmp = compare_keys(target, key, kl);
      if (cmp == 0) {
        if (const std::int16_t err = valpnt(b, m, key)) return err;
        return found(st, m, 0, m, result);
      }
      if (cmp > 0) {
        low = m + 1;
      } else {
        high = m;
      }
    }
  } else if (b.exp.number >= 1 && b.exp.number <= n) {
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

  for (int i = low; i <= high; ++i) {
    if (const std::int16_t err = valpnt(b, i, key)) return err;
    const int cmp = compare_keys(target, key, kl);
    if (cmp > 0) {
      st.prev_comparison = cmp;
      st.prev_pad = b.exp.trail;
      continue;
    }
    return found(st, i, cmp, (mode == kSearchEqual && cmp < 0) ? kSearchNotHere : i, result);
  }

  if ((mode == kSearchAtLeast && h.successor != 0) || (b.compressed() && !leaf)) {
    return found(st, 0, 1, kSearchMoveRight, result);
  }
  return found(st, n + 1, st.prev_comparison, kSearchNotHere, result);
}

}  // namespace isam
