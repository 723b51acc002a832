// Table-driven byte-order conversion of stored structures and records.
//
// A conversion table is a head (`convmap`) and a list of field blocks
// (`convfld`). It drives `ixconvert1`, which walks a buffer field by field and
// reverses each field's numeric bytes. The engine's own structures are
// described by the fixed tables below; a data file's record layout is a table
// of the same shape and converts its records.
//
// Disk order is little-endian. Host order depends on what is converted:
// records are kept most significant byte first on every processor
// (kRecordOrder), so their numeric fields are always reversed; the engine's
// own structures are kept in the processor's order (kStructureOrder), so on a
// little-endian processor their conversion reverses nothing and only checks
// the bounds.
#pragma once

#include <bit>
#include <cstdint>
#include <span>
#include <vector>

namespace isam {

inline constexpr int kToHost = 1;  // the buffer is in disk order
inline constexpr int kToDisk = 2;  // the buffer is in host order (any value but 1)

inline constexpr std::endian kRecordOrder = std::endian::big;
inline constexpr std::endian kStructureOrder = std::endian::native;

// The 16-byte head of a conversion table.
struct convmap {
  std::uint8_t kind;       // not read by the converter
  std::uint8_t alignment;  // 1 = packed; record layouts carry 2
  std::uint8_t delimiter;  // delimiter byte of delimited strings
  std::uint8_t pad;        // pad byte
  std::uint32_t length;    // 16 + 4 x blocks in a stored layout, 0 in engine tables
  std::uint32_t fields;    // total number of fields
  std::uint32_t blocks;    // number of field blocks
};

// One field block: `repeat` + 1 consecutive fields of one type and length.
struct convfld {
  std::uint16_t length;
  std::uint8_t type;
  std::uint8_t repeat;
};

// `ixconvert1`: converts the first `length` bytes of `buffer` in place by
// `table` and its `blocks`, towards host order `host` when `direction` is
// kToHost, towards disk order otherwise. Length prefixes are read in the
// order the buffer is in before the field is reversed. Returns 0 at once when
// `table` is null or has no fields. `*reversed` (when given) tells whether any
// byte was reversed. Errors: kFieldBeyondRecord when `length` exceeds the
// buffer or a field, prefix or delimiter lies past `length`;
// kDefinitionTooLarge when the head counts more blocks than `blocks` holds;
// kBadLayoutField for a type past the reversal table or a field shorter than
// the bytes its type reverses. On error the buffer is as it was given.
std::int16_t ixconvert1(std::span<std::uint8_t> buffer, const convmap* table,
                        std::span<const convfld> blocks, std::uint32_t length,
                        std::uint8_t delimiter, int direction, std::endian host,
                        bool* reversed);

// A record layout in native form, decoded from its stored map.
//
// decode_layout also makes the layout's conversion plan once, so that a
// record's conversion does not look up each field's type again: `steps`
// holds every field the walk of ixconvert1 would visit, in its order, with
// what that walk derives from the field's type. A record then converts by
// the steps with exactly the walk's outcome (the same reversals, errors and
// undo). A layout counting more fields than kMaxPlanSteps has no steps and
// takes the walk itself.
struct RecordLayout {
  convmap map{};
  std::vector<convfld> blocks;

  // How a step's width is found.
  enum class StepWidth : std::uint8_t { stated, delimited, prefixed };
  struct Step {
    std::uint16_t stated;  // the row's length
    std::int8_t reversed;  // bytes reversed; -1 for a type the walk refuses
    std::uint8_t pad;      // padding mask: the field starts at ((p + pad) & ~pad)
    StepWidth width;
    std::uint8_t prefix;   // bytes of the length prefix of a prefixed field
    std::uint8_t type;
  };
  static constexpr std::size_t kMaxPlanSteps = 8192;
  bool planned = false;
  std::vector<Step> steps;

  // Where every field's width is fixed, the walk is the same for each
  // record: decode_layout keeps the fields it reverses and the bytes all
  // fields take, and convert_record replays them for a record that holds
  // them all. A reversal stands for `count` adjacent fields of one width
  // from `at` on. `fixed` is false for a layout built otherwise.
  struct Reversal {
    std::uint32_t at;
    std::uint8_t width;
    std::uint32_t count;
  };
  bool fixed = false;
  std::uint64_t extent = 0;
  std::vector<Reversal> reversals;
  // The same reversals where the machine's vector unit shuffles bytes: the
  // short runs as one shuffle of each 16-byte window that holds whole
  // fields of them (bytes of no such field keep their place; windows may
  // overlap), the whole 32-byte blocks of the long runs and the fields no
  // window can take (a layout shorter than a window) in `window_runs`. A
  // record of many short numbers of mixed widths then takes a shuffle for
  // a few fields instead of a loop for each run. Both empty without the
  // unit; the bytes come out the same either way.
  struct Window {
    std::uint32_t at;
    std::uint8_t order[16];  // byte i of the window takes byte order[i]
  };
  std::vector<Window> windows;
  std::vector<Reversal> window_runs;

  // Where field k begins before its padding, for every k whose fields
  // before it all take their row's length (whatever their type): a key
  // segment naming field k finds it there without walking the fields
  // before it. Empty for a layout without steps.
  std::vector<std::uint32_t> field_starts;
};

// Decodes a stored record layout (map head and field blocks, numbers in byte
// order `order`). Errors: kDefinitionTooLarge when `image` is shorter than 16
// bytes or than its block count needs; kNoMemoryForDefinition.
std::int16_t decode_layout(std::span<const std::uint8_t> image, std::endian order,
                           RecordLayout& out);

// Makes the plan of `layout` (steps, fixed reversals, field starts) from
// its map and blocks, replacing any plan it had; decode_layout calls it. A
// layout whose map or blocks change afterwards must be planned again (or
// have its plan cleared) before a conversion or a key reads it. Without
// memory the layout is left without a plan and converts by the walk.
void plan_layout(RecordLayout& layout);

// Converts the first `length` bytes of a record by its file's layout between
// file order and host layout; the delimiter is the layout's own. Same errors
// and guarantees as ixconvert1.
std::int16_t convert_record(std::span<std::uint8_t> record, std::uint32_t length,
                            const RecordLayout& layout, int direction, bool* reversed);

// The engine's conversion tables of its stored structures (head / blocks).
extern const convmap ixhdrcmap;   // file header, 128 bytes
extern const std::span<const convfld> ixhdrcfld;
extern const convmap ixnodcmap;   // index-node header, 18 bytes
extern const std::span<const convfld> ixnodcfld;
extern const convmap ixvarcmap;   // variable-record header, 10 bytes
extern const std::span<const convfld> ixvarcfld;
extern const convmap ixsupcmap;   // variable-record header in a superfile, 18 bytes
extern const std::span<const convfld> ixsupcfld;
extern const convmap ixdelcmap;   // deleted fixed record, 5 bytes
extern const std::span<const convfld> ixdelcfld;
extern const convmap ixrescmap;   // resource header with type and number, 30 bytes
extern const std::span<const convfld> ixrescfld;
extern const convmap ixfdfcmap;   // definition block head after type and number, 272 bytes
extern const std::span<const convfld> ixfdfcfld;
extern const convmap ixseqcmap;   // alternate collating table, 512 bytes
extern const std::span<const convfld> ixseqcfld;
extern const convmap ixsctcmap;   // resource number 2 of type 0 after type and number, 16 bytes
extern const std::span<const convfld> ixsctcfld;
extern const convmap ixmapcmap;   // record-layout map head, 16 bytes
extern const std::span<const convfld> ixmapcfld;
extern const convmap ixblkcmap;   // record-layout field block, 4 bytes
extern const std::span<const convfld> ixblkcfld;
extern const convmap ixfilcmap;   // ISAM definition, file part, 18 converted bytes
extern const std::span<const convfld> ixfilcfld;
extern const convmap ixfilcmap2;  // ISAM definition, file part, long variant, 32 bytes
extern const std::span<const convfld> ixfilcfld2;
extern const convmap ixidxcmap;   // ISAM definition, index part, 12 converted bytes
extern const std::span<const convfld> ixidxcfld;
extern const convmap ixsegcmap;   // key segment, 6 bytes
extern const std::span<const convfld> ixsegcfld;
extern const convmap ixcihcmap;   // conditional-index list head, 4 bytes
extern const std::span<const convfld> ixcihcfld;
extern const convmap ixcibcmap;   // conditional-index list row, 8 bytes
extern const std::span<const convfld> ixcibcfld;

// Converts one whole engine structure by its fixed table: `bytes` must be at
// least as long as the table describes (else kFieldBeyondRecord).
std::int16_t convert_structure(std::span<std::uint8_t> bytes, const convmap& table,
                               std::span<const convfld> blocks, int direction,
                               std::endian host = kStructureOrder);

}  // namespace isam
