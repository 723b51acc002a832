// The conditions of conditional indexes: the stored conditional-index list
// (the contents of a data file's resource type 0, number 5, "FC!CIDX") and
// the set of parsed conditions loaded from it.
//
// List contents, in the processor's order once read (little-endian on disk):
//   0 u16 n condition rows   2 u16 m further rows
//   4 + 8r: u16 key number, u16 text space, u32 0   (n + m rows)
//   then the n condition texts in row order, then the m further texts; each
//   is the expression, a zero byte and zeros up to its text space; then
//   zeros up to the contents' length.
// Further rows are carried and kept in order; nothing looks them up.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "isam/expr/cndx_eval.h"
#include "isam/expr/cndx_parser.h"
#include "isam/expr/cndx_tree.h"
#include "isam/expr/field_catalog.h"

inline constexpr std::uint32_t IX_CIDX_RESOURCE = 5;
inline constexpr char IX_CIDX_NAME[] = "FC!CIDX";
inline constexpr std::uint32_t IX_CIDX_RES_HEAD = 16;   // u32 type, u32 number, the name in 8 bytes
inline constexpr std::uint32_t IX_CIDX_HEAD = 4;
inline constexpr std::uint32_t IX_CIDX_ROW = 8;
inline constexpr std::uint32_t IX_CIDX_STACK_BYTES = 4096;

// The instance's working stack for evaluating conditions.
struct ixcondstk {
  isam::expr::CNDXStack stack;
};

// One row of a list, with its text's place in the contents.
struct ixcidxrow {
  std::uint16_t key_number = 0;
  std::uint16_t text_space = 0;
  std::uint32_t word = 0;
  std::uint32_t text_at = 0;        // offset of its text in the contents
  std::uint32_t text_length = 0;    // bytes before its zero byte
};

// A checked view of list contents.
struct ixcidxlist {
  std::uint16_t n = 0;
  std::uint16_t m = 0;
  std::vector<ixcidxrow> rows;      // n + m, in row order
  std::uint32_t used = 0;           // head, rows and text spaces
};

// Reads and checks list contents: the head and every row lie inside them, the
// text spaces add up to no more than the contents hold, and each text ends with
// its zero byte inside its space.
// Returns: IX_NO_ERROR or the error.
// Errors: IX_COND_TOO_LONG rows or text spaces run past the contents;
// IX_COND_PARSE a text without its zero byte; IX_DEF_ALLOC no memory.
int ixcidxread(std::span<const std::uint8_t> contents, ixcidxlist& out);

// One row of list contents being written, with the bytes of its text space.
struct ixcidxnewrow {
  std::uint16_t key_number;
  std::uint16_t text_space;
  std::uint32_t word;
  std::span<const std::uint8_t> space;   // text_space bytes
};

// Writes the head (n and rows.size() - n), the rows and their text spaces
// into `out`, zeroed and long enough for them.
void ixcidxwrite(std::uint8_t* out, std::uint16_t n, std::span<const ixcidxnewrow> rows);

// Writes the resource's first IX_CIDX_RES_HEAD bytes: type 0, its number and
// its name zero-filled to 8 bytes.
void ixcidxreshead(std::uint8_t* out);

// `rndsiz`: the resource size for `length` bytes of contents.
// Returns: the smallest k x 2,048 - 38 (k >= 1) that holds them; 0 when no
// such size fits 32 bits.
std::uint32_t rndsiz(std::uint32_t length);

// The catalog of a stored record layout: the map (slot 1, processor's
// order) and the names (slot 2).
// Returns: IX_NO_ERROR or the error.
// Errors: IX_COND_NEEDS_LAYOUT without either; the layout's own read error
// (IX_DEF_TOO_LARGE) for a damaged one; IX_DEF_ALLOC no memory.
int ixcidxcatalog(std::span<const std::uint8_t> map, std::span<const std::uint8_t> names,
                  isam::expr::FieldCatalog& out);

// A set of parsed conditions: a data file's loaded list, or an index's
// single temporary condition (one row of its key number).
struct cifil {
  std::uint16_t n = 0;
  std::uint16_t m = 0;
  struct entry {
    std::uint16_t key_number = 0;
    std::uint16_t text_space = 0;
    std::uint32_t word = 0;
    std::unique_ptr<isam::expr::ConditionTree> tree;
  };
  std::vector<entry> entries;       // n + m, in row order
  isam::expr::FieldCatalog catalog;
};

// `ixinitcidx`: parses every row of checked list contents against the catalog
// into a new set.
// Returns: the set, or null with *error: IX_NO_ERROR for a list of no rows,
// else the error.
// Errors: IX_COND_PARSE a text that does not parse; IX_DEF_ALLOC no memory.
cifil* ixinitcidx(std::span<const std::uint8_t> contents, const ixcidxlist& list,
                  const isam::expr::FieldCatalog& catalog, int* error);

// `ixfreecidx`: frees a set (null: nothing).
void ixfreecidx(cifil* set);

// `ixevalcidx`: whether `record` (host layout, `length` bytes) passes the first
// condition row of `key_number` in `set`.
// Returns: 1 passes, 0 does not, else minus the error.
// Errors: IX_COND_EVALUATE no set, no record, no such row or an evaluation
// error; IX_DEF_ALLOC no memory for the instance's working stack.
int ixevalcidx(const cifil* set, int key_number, const std::uint8_t* record, std::uint32_t length);

// Whether `set` has a condition row for `key_number` (false for null).
bool ixcidxhas(const cifil* set, int key_number);
