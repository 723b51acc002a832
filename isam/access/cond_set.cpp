/*
 * Turns a stored conditional-index list into parsed conditions, tests records against them, and
 * builds the bytes of a new list. Loading runs in order: ixcidxread checks the bytes and notes
 * where each text lies, ixcidxcatalog builds the field catalog from the record layout, and
 * ixinitcidx parses the texts against it. ixevalcidx then runs a parsed tree on a record, using
 * one working stack that the instance keeps between calls.
 */
#include "isam/access/cond_set.h"

#include <bit>
#include <cstring>
#include <new>

#include "codec/byte_order.h"
#include "isam/control/file_control.h"
#include "isam/core/errors.h"
#include "isam/core/instance.h"
#include "isam/store/layout_image.h"

namespace {

constexpr std::uint32_t kSizeStep = 2048;
constexpr std::uint32_t kResourceOverhead = 38;   // resource header 22 + type, number and name 16

std::uint16_t load16(const std::uint8_t* p) {
  return std::endian::native == std::endian::little ? codec::load_le16(p) : codec::load_be16(p);
}
std::uint32_t load32(const std::uint8_t* p) {
  return std::endian::native == std::endian::little ? codec::load_le32(p) : codec::load_be32(p);
}

void store16(std::uint8_t* p, std::uint16_t v) {
  std::endian::native == std::endian::little ? codec::store_le16(p, v) : codec::store_be16(p, v);
}
void store32(std::uint8_t* p, std::uint32_t v) {
  std::endian::native == std::endian::little ? codec::store_le32(p, v) : codec::store_be32(p, v);
}

void free_cond_stack(ixinstblk& inst) {
  // Clearing the pointer makes the next ixevalcidx allocate a new stack instead of using the freed
  // one.
  delete inst.cond_stack;
  inst.cond_stack = nullptr;
}

}  // namespace

// n must not exceed rows.size(), or the count of further rows wraps. Two rows with text spaces 8
// and 4 put the rows at offsets 4 and 12, the texts at 20 and 28, and the end at 32.
void ixcidxwrite(std::uint8_t* out, std::uint16_t n, std::span<const ixcidxnewrow> rows) {
  store16(out, n);
  store16(out + 2, static_cast<std::uint16_t>(rows.size() - n));
  std::uint8_t* text = out + IX_CIDX_HEAD + IX_CIDX_ROW * rows.size();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::uint8_t* p = out + IX_CIDX_HEAD + IX_CIDX_ROW * r;
    store16(p, rows[r].key_number);
    store16(p + 2, rows[r].text_space);
    store32(p + 4, rows[r].word);
    std::memcpy(text, rows[r].space.data(), rows[r].space.size());
    text += rows[r].text_space;
  }
}

void ixcidxreshead(std::uint8_t* out) {
  store32(out, 0);
  store32(out + 4, IX_CIDX_RESOURCE);
  std::memset(out + 8, 0, 8);
  std::memcpy(out + 8, IX_CIDX_NAME, sizeof IX_CIDX_NAME);
}

int ixcidxread(std::span<const std::uint8_t> contents, ixcidxlist& out) {
  out = ixcidxlist{};
  if (contents.size() < IX_CIDX_HEAD) return IX_COND_TOO_LONG;
  out.n = load16(contents.data());
  out.m = load16(contents.data() + 2);
  // The two counts can add up to 131,070, and 64 bits also keep the offset sums below from
  // wrapping.
  const std::uint64_t rows = std::uint64_t{out.n} + out.m;
  const std::uint64_t texts_at = IX_CIDX_HEAD + IX_CIDX_ROW * rows;
  // Checked before the resize, so damaged counts cannot ask for more rows than the contents could
  // hold.
  if (texts_at > contents.size()) return IX_COND_TOO_LONG;
  try {
    out.rows.resize(rows);
  } catch (const std::bad_alloc&) {
    return IX_DEF_ALLOC;
  }
  std::uint64_t at = texts_at;
  for (std::uint64_t r = 0; r < rows; ++r) {
    const std::uint8_t* p = contents.data() + IX_CIDX_HEAD + IX_CIDX_ROW * r;
    ixcidxrow& row = out.rows[r];
    row.key_number = load16(p);
    row.text_space = load16(p + 2);
    row.word = load32(p + 4);
    if (at + row.text_space > contents.size()) return IX_COND_TOO_LONG;
    row.text_at = static_cast<std::uint32_t>(at);
    // The search stays inside the row's own space, so a space of 0 finds nothing and is refused.
    // With n = 1 and m = 1 the texts begin at 20; a 3-character text in a space of 8 gives text_at
    // 20, text_length 3 and the next text at 28.
    const void* end = std::memchr(contents.data() + at, 0, row.text_space);
    if (end == nullptr) return IX_COND_PARSE;
    row.text_length = static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(end) - (contents.data() + at));
    at += row.text_space;
  }
  out.used = static_cast<std::uint32_t>(at);
  return 0;
}

std::uint32_t rndsiz(std::uint32_t length) {
  // Rounds contents plus overhead up to whole steps, then takes the overhead off again: 2,010
  // bytes give k = 1 and a size of 2,010, while 2,011 give k = 2 and 4,058.
  const std::uint64_t k = (std::uint64_t{length} + kResourceOverhead + kSizeStep - 1) / kSizeStep;
  const std::uint64_t size = (k == 0 ? 1 : k) * kSizeStep - kResourceOverhead;
  return size > UINT32_MAX ? 0 : static_cast<std::uint32_t>(size);
}

int ixcidxcatalog(std::span<const std::uint8_t> map, std::span<const std::uint8_t> names,
                  isam::expr::FieldCatalog& out) {
  if (map.empty() || names.empty()) return IX_COND_NEEDS_LAYOUT;
  std::uint32_t needed = 0;
  if (int e = isam::layout_rows(map, names, -1, nullptr, 0, needed); e != 0) return e;
  std::vector<isam::expr::FieldDesc> fields;
  std::unique_ptr<DATOBJ[]> rows;
  // The first layout_rows call only learned the size in bytes. Rounding it up to whole DATOBJ
  // elements can leave more elements than real rows, so the loop below also stops at the end mark.
  const std::size_t count = (needed + sizeof(DATOBJ) - 1) / sizeof(DATOBJ);
  rows.reset(new (std::nothrow) DATOBJ[count == 0 ? 1 : count]);
  if (rows == nullptr) return IX_DEF_ALLOC;
  if (needed > 0) {
    if (int e = isam::layout_rows(map, names, -1, rows.get(), static_cast<std::uint32_t>(count * sizeof(DATOBJ)), needed);
        e != 0)
      return e;
  }
  try {
    for (std::size_t i = 0; i < count && rows[i].end_mark != IX_LAYOUT_END_MARK; ++i)
      fields.push_back({rows[i].type, rows[i].length, rows[i].name == nullptr ? std::string_view{} : rows[i].name});
  } catch (const std::bad_alloc&) {
    return IX_DEF_ALLOC;
  }
  const std::uint8_t alignment = map.size() > 1 ? map[1] : isam::kLayoutAlignment;
  const std::uint8_t delimiter = map.size() > 2 ? map[2] : isam::kLayoutDelimiter;
  return out.assign(fields, alignment, delimiter) ? 0 : IX_DEF_ALLOC;
}

cifil* ixinitcidx(std::span<const std::uint8_t> contents, const ixcidxlist& list,
                  const isam::expr::FieldCatalog& catalog, int* error) {
  *error = 0;
  if (list.rows.empty()) return nullptr;
  std::unique_ptr<cifil> set(new (std::nothrow) cifil);
  if (set == nullptr) {
    *error = IX_DEF_ALLOC;
    return nullptr;
  }
  try {
    // Trees are parsed against the set's own catalog, the same one ixevalcidx passes later, so it
    // must be in place before the first parse.
    set->catalog = catalog;
    set->entries.resize(list.rows.size());
  } catch (const std::bad_alloc&) {
    *error = IX_DEF_ALLOC;
    return nullptr;
  }
  set->n = list.n;
  set->m = list.m;
  for (std::size_t r = 0; r < list.rows.size(); ++r) {
    const ixcidxrow& row = list.rows[r];
    cifil::entry& e = set->entries[r];
    e.key_number = row.key_number;
    e.text_space = row.text_space;
    e.word = row.word;
    const std::string_view text(reinterpret_cast<const char*>(contents.data() + row.text_at), row.text_length);
    std::int16_t code = 0;
    e.tree = isam::expr::cndxparse(&set->catalog, text, &code);
    // One bad text, even in a further row, rejects the whole list; the unique_ptr frees what was
    // parsed so far.
    if (e.tree == nullptr) {
      *error = IX_COND_PARSE;
      return nullptr;
    }
  }
  return set.release();
}

void ixfreecidx(cifil* set) { delete set; }

void ixcifilfree::operator()(cifil* set) const { ixfreecidx(set); }

bool ixcidxhas(const cifil* set, int key_number) {
  if (set == nullptr) return false;
  // The first n entries are the condition rows; a key number found just in the further rows does
  // not count.
  for (std::uint16_t r = 0; r < set->n && r < set->entries.size(); ++r)
    if (set->entries[r].key_number == key_number) return true;
  return false;
}

int ixevalcidx(const cifil* set, int key_number, const std::uint8_t* record, std::uint32_t length) {
  if (set == nullptr || record == nullptr) return -IX_COND_EVALUATE;
  ixinstblk& inst = *ixWNGV;
  // The stack is made on first use and kept for later evaluations; the release hook registered
  // with it frees it.
  if (inst.cond_stack == nullptr) {
    inst.cond_stack = new (std::nothrow) ixcondstk;
    if (inst.cond_stack == nullptr) return -IX_DEF_ALLOC;
    inst.releases[IX_RELEASE_CONDITIONS] = free_cond_stack;
  }
  const isam::expr::ConditionTree* tree = nullptr;
  for (std::uint16_t r = 0; r < set->n && r < set->entries.size(); ++r) {
    if (set->entries[r].key_number == key_number) {
      tree = set->entries[r].tree.get();
      break;
    }
  }
  if (tree == nullptr) return -IX_COND_EVALUATE;
  std::int16_t code = 0;
  const std::int32_t result =
      isam::expr::cndxeval(*tree, {record, length}, &set->catalog, &inst.cond_stack->stack, &code);
  // Failures come back negative so that a caller can tell them from 0, a record that does not
  // pass.
  if (code != isam::expr::kEvalOK) return -IX_COND_EVALUATE;
  return result != 0 ? 1 : 0;
}
