#include "isam/format/convert.h"

#include <cstring>
#include <new>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ISAM_REVERSE_BLOCKS 1
#endif

#include "codec/byte_order.h"
#include "isam/format/convert_errors.h"
#include "isam/format/field_types.h"

namespace isam {
namespace {

namespace err = convert_errors;

std::uint16_t load16(const std::uint8_t* p, std::endian order) {
  return order == std::endian::big ? codec::load_be16(p) : codec::load_le16(p);
}

std::uint32_t load32(const std::uint8_t* p, std::endian order) {
  return order == std::endian::big ? codec::load_be32(p) : codec::load_le32(p);
}

#if defined(ISAM_REVERSE_BLOCKS)
// The fields of a run of numbers that fill whole 32-byte blocks, reversed
// a block at a time by the byte shuffle of the machine's vector unit; the
// fields left over are counted back. `width` is 2, 4 or 8.
__attribute__((target("avx2"))) std::uint8_t* reverse_blocks(std::uint8_t* p, std::size_t width,
                                                            std::size_t& count) {
  // Byte i of each 16-byte half takes byte order[i] of that half.
  alignas(16) static constexpr std::uint8_t kOrder2[16] = {1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14};
  alignas(16) static constexpr std::uint8_t kOrder4[16] = {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12};
  alignas(16) static constexpr std::uint8_t kOrder8[16] = {7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8};
  const std::uint8_t* order = width == 2 ? kOrder2 : width == 4 ? kOrder4 : kOrder8;
  const __m256i shuffle = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(order)));
  const std::size_t per = 32 / width;
  // The count is kept in a register: the bytes stored may alias the
  // caller's count, which would make every block wait on its write back.
  std::size_t left = count;
  for (; left >= per; left -= per, p += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_shuffle_epi8(x, shuffle));
  }
  count = left;
  return p;
}

bool reverses_blocks() {
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}

// The reversals of a fixed layout planned with windows (planned only where
// the machine has the vector unit): the windows' shuffles, then the window
// runs, those long enough a whole 32-byte block at a time, in one call: a
// record read through such a layout otherwise paid a call and the unit's
// check for every run.
__attribute__((target("avx2"))) void shuffle_fixed(std::uint8_t* p, const RecordLayout& layout) {
  for (const RecordLayout::Window& w : layout.windows) {
    const __m128i order = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w.order));
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + w.at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + w.at), _mm_shuffle_epi8(x, order));
  }
  for (const RecordLayout::Reversal& r : layout.window_runs) {
    std::uint8_t* at = p + r.at;
    std::size_t count = r.count;
    if ((r.width == 2 || r.width == 4 || r.width == 8) && count * r.width >= 32) at = reverse_blocks(at, r.width, count);
    codec::reverse_each(at, r.width, count);
  }
}
#endif

// codec::reverse_each over a layout's run of `count` adjacent fields of
// `width` bytes: a run of numbers long enough takes whole 32-byte blocks at
// a time where the machine has the vector unit, the same bytes in the end.
void reverse_run(std::uint8_t* p, std::size_t width, std::size_t count) {
#if defined(ISAM_REVERSE_BLOCKS)
  if ((width == 2 || width == 4 || width == 8) && count * width >= 32 && reverses_blocks())
    p = reverse_blocks(p, width, count);
#endif
  codec::reverse_each(p, width, count);
}

using Step = RecordLayout::Step;
using StepWidth = RecordLayout::StepWidth;

// The padding mask of ixadjadr for a field of `type`: the field placed at
// p starts at ((p + mask) & ~mask).
std::uint8_t pad_mask(std::uint8_t alignment, std::uint8_t type) {
  const unsigned cls = type & 7u;
  if (cls == 0 || cls == 2) return 0;
  if (cls == 4) return 1;
  return static_cast<std::uint8_t>(cls & (static_cast<unsigned>(alignment) - 1u));
}

std::uint64_t padded(std::uint64_t p, std::uint8_t mask) { return (p + mask) & ~std::uint64_t{mask}; }

// What the walk derives from a field block's type, as field_extent,
// reversal_width and ixadjadr have it.
Step step_of(std::uint8_t alignment, const convfld& blk) {
  Step step{blk.length, static_cast<std::int8_t>(reversal_width(blk.type)), pad_mask(alignment, blk.type),
            StepWidth::stated, 0, blk.type};
  const FieldType* t = find_field_type(blk.type);
  if (t != nullptr && t->rule == FieldWidth::delimited) step.width = StepWidth::delimited;
  if (t != nullptr && t->rule == FieldWidth::prefixed) {
    step.width = StepWidth::prefixed;
    step.prefix = t->prefix;
  }
  return step;
}

// Reverses the `width` bytes at `p`: the widths the field types reverse
// are each one instruction.
void reverse_field(std::uint8_t* p, unsigned width) {
  switch (width) {
    case 2: codec::store_le16(p, codec::load_be16(p)); break;
    case 4: codec::store_le32(p, codec::load_be32(p)); break;
    case 8: codec::store_le64(p, codec::load_be64(p)); break;
    default: codec::reverse_bytes(p, width); break;
  }
}

// One pass over the buffer. Converts at most `max_fields` fields and reports
// how many it converted, so that a failed pass can be walked back. The
// fields come from the table's blocks (run) or a layout's plan (run_plan);
// each is converted by `field`.
struct Walk {
  std::span<std::uint8_t> buf;
  std::uint32_t length;
  std::uint8_t delimiter;
  bool swap;                 // disk order differs from host order
  std::endian buffer_order;  // order of the length prefixes as the buffer stands

  std::int16_t run(const convmap& table, std::span<const convfld> blocks, std::uint32_t max_fields,
                   std::uint32_t& done, bool& reversed) const {
    done = 0;
    std::uint64_t p = 0;
    for (std::uint32_t b = 0; b < table.blocks; ++b) {
      const Step step = step_of(table.alignment, blocks[b]);
      for (unsigned rep = 0; rep <= blocks[b].repeat; ++rep) {
        if (done == max_fields || p >= length) return 0;
        if (std::int16_t e = field(step, p, reversed)) return e;
        ++done;
      }
    }
    return 0;
  }

  std::int16_t run_plan(const RecordLayout& layout, std::uint32_t max_fields, std::uint32_t& done,
                        bool& reversed) const {
    done = 0;
    std::uint64_t p = 0;
    for (const Step& step : layout.steps) {
      if (done == max_fields || p >= length) return 0;
      if (std::int16_t e = field(step, p, reversed)) return e;
      ++done;
    }
    return 0;
  }

  // The field at `p` (before its padding); `p` moves past it.
  std::int16_t field(const Step& s, std::uint64_t& p, bool& reversed) const {
    if (s.reversed < 0) return err::kBadLayoutField;
    p = padded(p, s.pad);
    std::uint64_t flen = s.stated;
    if (s.width == StepWidth::delimited) {
      if (p >= length) return err::kFieldBeyondRecord;
      const void* d = std::memchr(buf.data() + p, delimiter, static_cast<std::size_t>(length - p));
      if (d == nullptr) return err::kFieldBeyondRecord;
      flen = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(d) - (buf.data() + p)) + 1;
    } else if (s.width == StepWidth::prefixed) {
      if (p >= length || length - p < s.prefix) return err::kFieldBeyondRecord;
      flen = std::uint64_t{s.prefix} + load_field_prefix(buf.data() + p, s.prefix, buffer_order);
    }
    if (p + flen > length) return err::kFieldBeyondRecord;
    if (static_cast<std::uint64_t>(s.reversed) > flen) return err::kBadLayoutField;
    if (swap && s.reversed > 0) {
      reverse_field(buf.data() + p, static_cast<unsigned>(s.reversed));
      reversed = true;
    }
    p += flen;
    return 0;
  }
};

// Converts by `pass` (a Walk's run over its fields, at most `max_fields`
// of them). When the pass fails, the fields it reversed are reversed back:
// the walk back reads their prefixes in the order they now have
// (`back_order`) and stops where the failed pass stopped.
template <class Pass>
std::int16_t walk_or_undo(const Walk& forward, std::endian back_order, std::uint32_t max_fields, bool* reversed,
                          Pass pass) {
  std::uint32_t done = 0;
  bool any = false;
  const std::int16_t e = pass(forward, max_fields, done, any);
  if (e != 0) {
    if (any) {
      Walk back = forward;
      back.buffer_order = back_order;
      std::uint32_t undone = 0;
      bool ignored = false;
      pass(back, done, undone, ignored);
    }
    return e;
  }
  if (reversed) *reversed = any;
  return 0;
}

// The steps of every field the walk visits, at most the head's field
// count; false (no steps) past kMaxPlanSteps.
bool plan_steps(RecordLayout& layout) {
  const convmap& table = layout.map;
  std::uint32_t done = 0;
  for (std::uint32_t b = 0; b < table.blocks && done < table.fields; ++b) {
    const convfld& blk = layout.blocks[b];
    const Step step = step_of(table.alignment, blk);
    for (unsigned rep = 0; rep <= blk.repeat && done < table.fields; ++rep, ++done) {
      if (layout.steps.size() == RecordLayout::kMaxPlanSteps) return false;
      layout.steps.push_back(step);
    }
  }
  return true;
}

// From the steps: the reversals of a layout whose every field has a fixed
// width, in the order ixconvert1 makes them (false when a width comes from
// the record or the walk would refuse the layout), and where each field
// begins while the fields before it take their row's length.
bool plan_fixed_walk(RecordLayout& layout) {
  std::uint64_t p = 0;
  bool fixed = true;
  for (const RecordLayout::Step& s : layout.steps) {
    layout.field_starts.push_back(static_cast<std::uint32_t>(p));
    if (s.width != RecordLayout::StepWidth::stated) {
      fixed = false;
      break;
    }
    p = padded(p, s.pad);
    if (s.reversed < 0 || s.reversed > s.stated) fixed = false;
    if (fixed && s.reversed > 0) {
      const auto at = static_cast<std::uint32_t>(p);
      const auto width = static_cast<std::uint8_t>(s.reversed);
      RecordLayout::Reversal* last = layout.reversals.empty() ? nullptr : &layout.reversals.back();
      if (last != nullptr && last->width == width && s.stated == width &&
          std::uint64_t{last->at} + std::uint64_t{last->count} * width == at) {
        ++last->count;
      } else {
        layout.reversals.push_back({at, width, 1});
      }
    }
    p += s.stated;
  }
  layout.extent = p;
  return fixed;
}

#if defined(ISAM_REVERSE_BLOCKS)
// The windows and window runs of a fixed layout (see RecordLayout). A run
// long enough for whole 32-byte blocks keeps those blocks as a run; the
// fields it leaves over and those of the others go into windows in the
// order they lie, each window from the first field no window holds yet (or
// ending at the layout's extent, for a field too near it), taking every
// later field that ends inside it. The reversals never overlap, so the
// windows and runs may go in any order, and windows may overlap: a window
// writes back the bytes of no field of its own as it read them.
void plan_windows(RecordLayout& layout) {
  constexpr std::uint32_t kWindow = 16;
  constexpr std::uint32_t kBlock = 32;
  struct Field {
    std::uint32_t at;
    std::uint8_t width;
  };
  std::vector<Field> fields;
  for (const RecordLayout::Reversal& r : layout.reversals) {
    const bool shuffled = r.width == 2 || r.width == 4 || r.width == 8;
    if (!shuffled) {
      layout.window_runs.push_back(r);
      continue;
    }
    std::uint32_t k = 0;
    if (std::uint64_t{r.count} * r.width >= kBlock) {
      k = r.count - r.count % (kBlock / r.width);
      layout.window_runs.push_back({r.at, r.width, k});
    }
    for (; k < r.count; ++k) fields.push_back({r.at + k * r.width, r.width});
  }
  for (std::size_t i = 0; i < fields.size();) {
    std::uint32_t start = fields[i].at;
    if (std::uint64_t{start} + kWindow > layout.extent) {
      if (layout.extent < kWindow) {
        layout.window_runs.push_back({start, fields[i].width, 1});
        ++i;
        continue;
      }
      start = static_cast<std::uint32_t>(layout.extent - kWindow);
    }
    RecordLayout::Window w{start, {}};
    for (std::uint8_t b = 0; b < kWindow; ++b) w.order[b] = b;
    for (; i < fields.size() && fields[i].at + fields[i].width <= start + kWindow; ++i) {
      const std::uint32_t first = fields[i].at - start;
      for (std::uint32_t b = 0; b < fields[i].width; ++b)
        w.order[first + b] = static_cast<std::uint8_t>(first + fields[i].width - 1 - b);
    }
    layout.windows.push_back(w);
  }
}
#endif

}  // namespace

std::int16_t ixconvert1(std::span<std::uint8_t> buffer, const convmap* table,
                        std::span<const convfld> blocks, std::uint32_t length,
                        std::uint8_t delimiter, int direction, std::endian host,
                        bool* reversed) {
  if (reversed) *reversed = false;
  if (table == nullptr || table->fields == 0) return 0;
  if (length > buffer.size()) return err::kFieldBeyondRecord;
  if (table->blocks > blocks.size()) return err::kDefinitionTooLarge;

  const bool swap = host != std::endian::little;
  const std::endian disk = std::endian::little;
  const Walk forward{buffer, length, delimiter, swap, direction == kToHost ? disk : host};
  return walk_or_undo(forward, direction == kToHost ? host : disk, table->fields, reversed,
                      [&](const Walk& walk, std::uint32_t max_fields, std::uint32_t& done, bool& any) {
                        return walk.run(*table, blocks, max_fields, done, any);
                      });
}

std::int16_t decode_layout(std::span<const std::uint8_t> image, std::endian order,
                           RecordLayout& out) {
  constexpr std::size_t kHead = 16;
  if (image.size() < kHead) return err::kDefinitionTooLarge;
  convmap map{image[0], image[1], image[2], image[3], load32(image.data() + 4, order),
              load32(image.data() + 8, order), load32(image.data() + 12, order)};
  if (map.blocks > (image.size() - kHead) / 4) return err::kDefinitionTooLarge;
  try {
    out.blocks.resize(map.blocks);
  } catch (const std::bad_alloc&) {
    return err::kNoMemoryForDefinition;
  }
  for (std::uint32_t i = 0; i < map.blocks; ++i) {
    const std::uint8_t* b = image.data() + kHead + 4 * std::size_t{i};
    out.blocks[i] = convfld{load16(b, order), b[2], b[3]};
  }
  out.map = map;
  plan_layout(out);
  return 0;
}

void plan_layout(RecordLayout& layout) {
  layout.planned = false;
  layout.steps.clear();
  layout.fixed = false;
  layout.extent = 0;
  layout.reversals.clear();
  layout.windows.clear();
  layout.window_runs.clear();
  layout.field_starts.clear();
  if (layout.map.blocks > layout.blocks.size()) return;
  try {
    layout.planned = plan_steps(layout);
    if (layout.planned) layout.fixed = plan_fixed_walk(layout);
  } catch (const std::bad_alloc&) {
    layout.planned = false;
  }
#if defined(ISAM_REVERSE_BLOCKS)
  if (layout.fixed && reverses_blocks()) {
    try {
      plan_windows(layout);
    } catch (const std::bad_alloc&) {
      // Without the windows the runs serve alone.
      layout.windows.clear();
      layout.window_runs.clear();
    }
  }
#endif
  if (!layout.planned) {
    layout.steps.clear();
    layout.fixed = false;
    layout.field_starts.clear();
  }
  if (!layout.fixed) {
    layout.reversals.clear();
    layout.windows.clear();
    layout.window_runs.clear();
    layout.extent = 0;
  }
}

std::int16_t convert_record(std::span<std::uint8_t> record, std::uint32_t length,
                            const RecordLayout& layout, int direction, bool* reversed) {
  // A record that holds every field of a fixed layout: the walk's outcome
  // is known, only its reversals are made.
  if (layout.fixed && layout.map.fields != 0 && length >= layout.extent && length <= record.size()) {
#if defined(ISAM_REVERSE_BLOCKS)
    if (!layout.windows.empty()) {
      shuffle_fixed(record.data(), layout);
      if (reversed) *reversed = true;
      return 0;
    }
#endif
    for (const RecordLayout::Reversal& r : layout.reversals) reverse_run(record.data() + r.at, r.width, r.count);
    if (reversed) *reversed = !layout.reversals.empty();
    return 0;
  }
  if (!layout.planned || layout.map.fields == 0 || length > record.size())
    return ixconvert1(record, &layout.map, layout.blocks, length, layout.map.delimiter, direction,
                      kRecordOrder, reversed);
  if (reversed) *reversed = false;
  const std::endian disk = std::endian::little;
  const Walk forward{record, length, layout.map.delimiter, kRecordOrder != disk,
                     direction == kToHost ? disk : kRecordOrder};
  return walk_or_undo(forward, direction == kToHost ? kRecordOrder : disk, layout.map.fields, reversed,
                      [&](const Walk& walk, std::uint32_t max_fields, std::uint32_t& done, bool& any) {
                        return walk.run_plan(layout, max_fields, done, any);
                      });
}

std::int16_t convert_structure(std::span<std::uint8_t> bytes, const convmap& table,
                               std::span<const convfld> blocks, int direction,
                               std::endian host) {
  if (table.blocks > blocks.size()) return err::kDefinitionTooLarge;
  std::uint64_t extent = 0;
  for (std::uint32_t b = 0; b < table.blocks; ++b)
    extent += std::uint64_t{blocks[b].length} * (blocks[b].repeat + 1u);
  if (extent > bytes.size()) return err::kFieldBeyondRecord;
  return ixconvert1(bytes, &table, blocks, static_cast<std::uint32_t>(extent), table.delimiter,
                    direction, host, nullptr);
}

}  // namespace isam
