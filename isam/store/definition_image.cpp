/*
 * Turns an ISAM definition in memory into one flat image for storing, and back. cptifil measures
 * the definition with image_length, then writes file part, index entries, key segments, names,
 * tables, pad bytes and extensions in a fixed order, with pointers reduced to marks of 0 or 1.
 * makifil walks the same order with a checked cursor, after spreading short index entries to the
 * long form. The names and pad bytes in the view it fills point into the image, so the image must
 * outlive the view.
 */
#include "isam/store/definition_image.h"

#include <cstring>
#include <new>

#include "isam/core/errors.h"
#include "isam/format/file_header.h"
#include "isam/format/structure_bytes.h"

namespace isam {
namespace {

constexpr std::uint32_t kWidening = kDefinitionLongEntry - kDefinitionShortEntry;

// Offsets inside an index entry.
constexpr std::uint32_t kEntrySegmentCount = 10;
constexpr std::uint32_t kEntrySegments = 12;
constexpr std::uint32_t kEntryName = 16;
constexpr std::uint32_t kEntryFileName = 20;
constexpr std::uint32_t kEntryAltSequence = 24;
constexpr std::uint32_t kEntryPadByte = 28;

std::uint32_t presence(const void* p) { return p != nullptr ? 1u : 0u; }

std::uint16_t u16(std::int16_t v) { return static_cast<std::uint16_t>(v); }

std::uint32_t text_size(const char* s) { return static_cast<std::uint32_t>(std::strlen(s)) + 1; }

bool extension_fits(const char* ext) {
  // An extension of the full area size has no room for its terminator; put_area would cut it
  // without notice, so it is refused instead.
  return ext == nullptr || std::strlen(ext) < static_cast<std::size_t>(IX_EXTENSION_SIZE);
}

// The first index takes the data file's name, and so the index-file
// extension, when it names no index file of its own.
bool first_index_takes_default(const ifil& def) {
  return def.index_count > 0 && def.indexes[0].index_file_name == nullptr;
}

// Checks `def` and returns the image length, or the negated error.
std::int64_t image_length(const ifil* def) {
  if (def == nullptr || def->file_name == nullptr) return -IX_NO_DEFINITION;
  if (def->index_count < 0 || def->index_count > IX_MAX_INDEXES) return -IX_TOO_MANY_INDEXES;
  if (def->index_count > 0 && def->indexes == nullptr) return -IX_NO_DEFINITION;
  // The sum must match what cptifil writes, part for part, as its writes are not checked against
  // the image's end.
  std::int64_t length = kDefinitionFilePart + text_size(def->file_name) + kDefinitionFieldNames +
                        kDefinitionExtensions;
  for (int i = 0; i < def->index_count; ++i) {
    const iidx& x = def->indexes[i];
    if (x.segments == nullptr) return -IX_NO_DEFINITION;
    if (x.segment_count < 0 || x.segment_count > IX_MAX_SEGMENTS) return -IX_TOO_MANY_SEGMENTS;
    length += kDefinitionLongEntry + kDefinitionSegment * static_cast<std::uint32_t>(x.segment_count);
    if (x.index_name != nullptr) length += text_size(x.index_name);
    if (x.index_file_name != nullptr) length += text_size(x.index_file_name);
    if (x.alt_sequence != nullptr) length += kDefinitionAltSequence;
    if (x.pad_byte != nullptr) length += kDefinitionPadPart;
  }
  return length;
}

// Writes a zero-terminated text at `at` and returns the position after it.
std::uint32_t put_text(std::uint8_t* image, std::uint32_t at, const char* s) {
  const std::uint32_t n = text_size(s);
  std::memcpy(image + at, s, n);
  return at + n;
}

// Copies at most size - 1 characters into a zero-filled area of `size` bytes.
void put_area(std::uint8_t* image, std::uint32_t at, const char* s, std::uint32_t size) {
  if (s == nullptr) return;
  // The last byte of the area stays zero as the terminator that Reader::area looks for: an area of
  // 10 bytes takes the first 9 characters of a longer text.
  const std::size_t n = strnlen(s, size - 1);
  std::memcpy(image + at, s, n);
}

// Forward walk over an image with every step checked against its end.
struct Reader {
  std::span<std::uint8_t> image;
  std::uint64_t cur = 0;

  bool fits(std::uint64_t n) const { return cur + n <= image.size(); }
  // The text at the cursor, which must end inside the image; steps past it.
  const char* text() {
    if (cur >= image.size()) return nullptr;
    const void* z = std::memchr(image.data() + cur, 0, image.size() - cur);
    if (z == nullptr) return nullptr;
    const char* s = reinterpret_cast<const char*>(image.data() + cur);
    cur = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(z) - image.data()) + 1;
    return s;
  }
  // A zero-filled area of `size` bytes at the cursor: its text, or null when
  // it starts with a zero byte; false when it lacks a terminator.
  bool area(std::uint32_t size, const char** s) {
    if (!fits(size)) return false;
    const std::uint8_t* p = image.data() + cur;
    if (std::memchr(p, 0, size) == nullptr) return false;
    *s = p[0] != 0 ? reinterpret_cast<const char*>(p) : nullptr;
    cur += size;
    return true;
  }
};

void clear(ifilview& out) {
  out.def = ifil{};
  // The segments keep their old values, as nothing in the view points at them once the entries are
  // cleared.
  for (iidx& x : out.indexes) x = iidx{};
  out.alt_sequences.reset();
}

// Spreads the 20-byte entries of a short form to 32 bytes, shifting what
// follows them 12 bytes per index further on.
int widen(std::span<std::uint8_t> image, int n) {
  const std::uint64_t grow = std::uint64_t{kWidening} * n;
  const std::uint64_t short_end = kDefinitionFilePart + std::uint64_t{kDefinitionShortEntry} * n;
  // The span must end in spare room of 12 bytes per index, because the shift overwrites its last
  // bytes. For two indexes the short entries end at 76, the long ones at 100, and what follows
  // moves up by 24.
  if (short_end + grow > image.size()) return IX_DEF_TOO_LARGE;
  std::uint8_t* p = image.data();
  movbak(p + short_end, static_cast<std::uint32_t>(grow),
         static_cast<std::uint32_t>(image.size() - short_end - grow));
  // Last entry first: with two indexes, entry 1 moves from 56 to 68, while widening entry 0 first
  // would zero bytes 56 to 67 and destroy the start of entry 1.
  for (int i = n - 1; i >= 0; --i) {
    std::uint8_t* entry = p + kDefinitionFilePart + kDefinitionLongEntry * i;
    std::memmove(entry, p + kDefinitionFilePart + kDefinitionShortEntry * i, kDefinitionShortEntry);
    // Zero marks at 20, 24 and 28 say that the index has no file name, collating table or pad byte
    // of its own.
    std::memset(entry + kDefinitionShortEntry, 0, kWidening);
  }
  return 0;
}

int fail(ifilview& out, int error) {
  // Drops the half-filled view, so no pointer into a refused image stays in it.
  clear(out);
  return error;
}

}  // namespace

void movbak(std::uint8_t* p, std::uint32_t distance, std::uint32_t count) {
  if (count != 0) std::memmove(p + distance, p, count);
}

std::optional<int> image_index_count(std::span<const std::uint8_t> image) {
  if (image.size() < kDefinitionFilePart) return std::nullopt;
  return static_cast<std::int16_t>(load_host16(image.data() + 12));
}

int cptifil(const ifil* def, const char* data_ext, const char* index_ext, ixslotimage& out) {
  const std::int64_t length = image_length(def);
  if (length < 0) return static_cast<int>(-length);
  if (!extension_fits(data_ext) || !extension_fits(index_ext)) return IX_NAME_TOO_LONG;
  // `out` is first touched here, so a definition refused above leaves it as it was.
  if (!ixslotalloc(out, static_cast<std::uint32_t>(length))) return IX_DEF_NO_MEMORY;

  std::uint8_t* p = out.bytes.get();
  store_host32(p + 0, presence(def->file_name));
  store_host16(p + 4, u16(def->data_filno));
  store_host16(p + 6, def->record_length);
  store_host16(p + 8, def->data_extension);
  store_host16(p + 10, def->data_mode);
  store_host16(p + 12, u16(def->index_count));
  store_host16(p + 14, def->index_extension);
  store_host16(p + 16, u16(def->index_mode));
  store_host32(p + 20, presence(def->indexes));
  store_host32(p + 24, presence(def->first_field));
  store_host32(p + 28, presence(def->last_field));
  store_host16(p + 32, u16(def->result_filno));

  const int n = def->index_count;
  // Segments start after the last entry: two indexes have their entries at 36 and 68 and the first
  // segment at 100. The cursor then runs on from index to index, as no segment offset is stored.
  std::uint32_t at = kDefinitionFilePart + kDefinitionLongEntry * static_cast<std::uint32_t>(n);
  for (int i = 0; i < n; ++i) {
    const iidx& x = def->indexes[i];
    std::uint8_t* e = p + kDefinitionFilePart + kDefinitionLongEntry * i;
    store_host16(e + 0, u16(x.key_length));
    store_host16(e + 2, u16(x.key_type));
    store_host16(e + 4, u16(x.duplicates));
    store_host16(e + 6, u16(x.null_key));
    store_host16(e + 8, u16(x.empty_char));
    store_host16(e + kEntrySegmentCount, u16(x.segment_count));
    store_host32(e + kEntrySegments, presence(x.segments));
    store_host32(e + kEntryName, presence(x.index_name));
    store_host32(e + kEntryFileName, presence(x.index_file_name));
    store_host32(e + kEntryAltSequence, presence(x.alt_sequence));
    store_host32(e + kEntryPadByte, presence(x.pad_byte));
    for (int s = 0; s < x.segment_count; ++s, at += kDefinitionSegment) {
      store_host16(p + at, u16(x.segments[s].offset));
      store_host16(p + at + 2, u16(x.segments[s].length));
      store_host16(p + at + 4, u16(x.segments[s].mode));
    }
  }
  at = put_text(p, at, def->file_name);
  put_area(p, at, def->first_field, IX_FIELD_NAME_AREA);
  put_area(p, at + IX_FIELD_NAME_AREA, def->last_field, IX_FIELD_NAME_AREA);
  at += kDefinitionFieldNames;
  for (int i = 0; i < n; ++i) {
    const iidx& x = def->indexes[i];
    // Only the marks in the entry tell which of these parts are present, so makifil must read them
    // in this same order: name, file name, table, pad byte.
    if (x.index_name != nullptr) at = put_text(p, at, x.index_name);
    if (x.index_file_name != nullptr) at = put_text(p, at, x.index_file_name);
    if (x.alt_sequence != nullptr) {
      for (int k = 0; k < IX_ALT_SEQUENCE_ENTRIES; ++k, at += 2) store_host16(p + at, u16(x.alt_sequence[k]));
    }
    if (x.pad_byte != nullptr) {
      p[at] = *x.pad_byte;
      at += kDefinitionPadPart;
    }
  }
  put_area(p, at, data_ext, IX_EXTENSION_SIZE);
  // The extension is kept only for a first index that takes the default file; otherwise its area
  // stays zero.
  if (first_index_takes_default(*def)) put_area(p, at + IX_EXTENSION_SIZE, index_ext, IX_EXTENSION_SIZE);
  return 0;
}

int makifil(std::span<std::uint8_t> image, std::uint32_t features, char* data_ext,
            char* index_ext, ifilview& out, std::uint32_t* used) {
  clear(out);
  const std::optional<int> count = image_index_count(image);
  if (!count) return IX_DEF_TOO_LARGE;
  const int n = *count;
  if (n < 0 || n > IX_MAX_INDEXES) return IX_TOO_MANY_INDEXES;
  // The feature bit gives the entry size. Widening changes the caller's image in place, so the
  // same image must not be passed again as a short one.
  if ((features & kFeatureLongDefinition) == 0) {
    if (int e = widen(image, n)) return e;
  }

  Reader r{image, kDefinitionFilePart + std::uint64_t{kDefinitionLongEntry} * n};
  // Proves that the file part and all entries lie inside the image; the loops below read the
  // entries without another check.
  if (!r.fits(0)) return IX_DEF_TOO_LARGE;
  const std::uint8_t* p = image.data();
  // A first pass refuses bad segment counts before the view is filled and counts the collating
  // tables, so that one allocation can hold them all.
  int present_sequences = 0;
  for (int i = 0; i < n; ++i) {
    const std::uint8_t* e = p + kDefinitionFilePart + kDefinitionLongEntry * i;
    const auto count = static_cast<std::int16_t>(load_host16(e + kEntrySegmentCount));
    if (count < 0 || count > IX_MAX_SEGMENTS) return IX_TOO_MANY_SEGMENTS;
    if (load_host32(e + kEntryAltSequence) != 0) ++present_sequences;
  }

  ifil& def = out.def;
  def.data_filno = static_cast<std::int16_t>(load_host16(p + 4));
  def.record_length = load_host16(p + 6);
  def.data_extension = load_host16(p + 8);
  def.data_mode = load_host16(p + 10);
  def.index_count = static_cast<std::int16_t>(n);
  def.index_extension = load_host16(p + 14);
  def.index_mode = static_cast<std::int16_t>(load_host16(p + 16));
  def.result_filno = static_cast<std::int16_t>(load_host16(p + 32));
  // This and the segment pointers lead into the view's own arrays, so they hold only while the
  // view stays where it is.
  def.indexes = n > 0 ? out.indexes : nullptr;

  iseg* seg = out.segments;
  for (int i = 0; i < n; ++i) {
    const std::uint8_t* e = p + kDefinitionFilePart + kDefinitionLongEntry * i;
    iidx& x = out.indexes[i];
    x.key_length = static_cast<std::int16_t>(load_host16(e + 0));
    x.key_type = static_cast<std::int16_t>(load_host16(e + 2));
    x.duplicates = static_cast<std::int16_t>(load_host16(e + 4));
    x.null_key = static_cast<std::int16_t>(load_host16(e + 6));
    x.empty_char = static_cast<std::int16_t>(load_host16(e + 8));
    x.segment_count = static_cast<std::int16_t>(load_host16(e + kEntrySegmentCount));
    // Set even when the index has no segments, as image_length refuses a null pointer here.
    x.segments = seg;
    // The first pass has ruled out a negative count, which would turn into a huge number in this
    // product.
    if (!r.fits(std::uint64_t{kDefinitionSegment} * x.segment_count)) return fail(out, IX_DEF_TOO_LARGE);
    for (int s = 0; s < x.segment_count; ++s, ++seg, r.cur += kDefinitionSegment) {
      const std::uint8_t* q = p + r.cur;
      *seg = iseg{static_cast<std::int16_t>(load_host16(q)), static_cast<std::int16_t>(load_host16(q + 2)),
                  static_cast<std::int16_t>(load_host16(q + 4))};
    }
  }

  def.file_name = r.text();
  if (def.file_name == nullptr) return fail(out, IX_DEF_TOO_LARGE);
  if (!r.area(IX_FIELD_NAME_AREA, &def.first_field) || !r.area(IX_FIELD_NAME_AREA, &def.last_field))
    return fail(out, IX_DEF_TOO_LARGE);

  if (present_sequences > 0) {
    out.alt_sequences.reset(new (std::nothrow)
                                std::int16_t[std::size_t{IX_ALT_SEQUENCE_ENTRIES} * present_sequences]);
    if (out.alt_sequences == nullptr) return fail(out, IX_DEF_NO_MEMORY);
  }
  // Null when no entry has the mark, and then it is not used; otherwise it moves on by one table
  // per marked index, as counted above.
  std::int16_t* sequence = out.alt_sequences.get();
  for (int i = 0; i < n; ++i) {
    const std::uint8_t* e = p + kDefinitionFilePart + kDefinitionLongEntry * i;
    iidx& x = out.indexes[i];
    if (load_host32(e + kEntryName) != 0 && (x.index_name = r.text()) == nullptr)
      return fail(out, IX_DEF_TOO_LARGE);
    if (load_host32(e + kEntryFileName) != 0 && (x.index_file_name = r.text()) == nullptr)
      return fail(out, IX_DEF_TOO_LARGE);
    if (load_host32(e + kEntryAltSequence) != 0) {
      if (!r.fits(kDefinitionAltSequence)) return fail(out, IX_DEF_TOO_LARGE);
      // Copied value by value, since the names before a table can leave it at an odd address,
      // unfit for a direct int16_t pointer.
      for (int k = 0; k < IX_ALT_SEQUENCE_ENTRIES; ++k, r.cur += 2)
        sequence[k] = static_cast<std::int16_t>(load_host16(p + r.cur));
      x.alt_sequence = sequence;
      sequence += IX_ALT_SEQUENCE_ENTRIES;
    }
    if (load_host32(e + kEntryPadByte) != 0) {
      if (!r.fits(kDefinitionPadPart)) return fail(out, IX_DEF_TOO_LARGE);
      x.pad_byte = p + r.cur;
      r.cur += kDefinitionPadPart;
    }
  }
  // `used` ends before the extensions and, for a short image, counts the widened bytes.
  const auto definition_end = static_cast<std::uint32_t>(r.cur);

  // An image that ends before the extensions is accepted when the caller asks for neither.
  if (data_ext != nullptr || index_ext != nullptr) {
    const char* stored = nullptr;
    const std::uint64_t at = r.cur;
    // Both areas are checked before either is copied, so the caller's buffers, IX_EXTENSION_SIZE
    // bytes each, change only on success.
    if (!r.area(IX_EXTENSION_SIZE, &stored) || !r.area(IX_EXTENSION_SIZE, &stored))
      return fail(out, IX_DEF_TOO_LARGE);
    if (data_ext != nullptr) std::memcpy(data_ext, p + at, IX_EXTENSION_SIZE);
    if (index_ext != nullptr) std::memcpy(index_ext, p + at + IX_EXTENSION_SIZE, IX_EXTENSION_SIZE);
  }
  if (used != nullptr) *used = definition_end;
  return 0;
}

}  // namespace isam
