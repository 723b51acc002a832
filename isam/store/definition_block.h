// What the storing of ISAM definitions and record layouts needs of a data
// file's definition block "FC!DEF" (resource type 0, number 1): read one
// slot, write one slot, and enable resources on a file that has none.
//
// The slot contents cross this interface in host order, as the block layer
// leaves them after converting the block (isam/store/convert_definition.h
// `convertfcr`): slot 0 an ISAM definition, slot 1 a record-layout map, slot
// 2 the field names (isam/store/definition_image.h, isam/store/layout_image.h).
//
// The built-in layer works on the files' own blocks (isam/store/definition_file.h);
// a block layer installed with `ixsetdefblk` must provide the same:
// - read_slot: `igetdefblk` on data file `filno`, returning a newly
//   allocated copy of exactly the slot's used bytes (no room added; the
//   callers widen short-form definitions themselves). Errors: those of
//   `tstfnm`, IX_WRONG_FILE_TYPE not a data file, IX_DEF_SLOT_RANGE,
//   IX_RES_NOT_ENABLED, IX_RES_NOT_FOUND no block, IX_DEF_SLOT_EMPTY,
//   IX_DEF_NO_MEMORY, transfer errors.
// - write_slot: `SETDEFBLK` of `contents` with `space` as the space asked
//   for. Writing an empty slot (no contents) marks it empty. Writing slot 1
//   replaces the file's cached record layout by a copy of the new one, so
//   that records are converted by it from then on. Errors:
//   IX_WRONG_FILE_TYPE, IX_SHARED_OR_RO, IX_DEF_SLOT_RANGE, IX_DEF_TOO_LARGE
//   slot of 64 KB or more, IX_DEF_ALLOC no memory, IX_RES_NOT_ENABLED,
//   transfer and resource errors.
// - enable_resources: `ENARES`. Errors: IX_RES_ENABLED, IX_RES_SHARED,
//   transfer errors.
// Each returns IX_NO_ERROR or the engine error, also left in `uerr_cod`.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

// The bytes of one slot, owned.
struct ixslotimage {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::uint32_t length = 0;

  std::span<std::uint8_t> span() { return {bytes.get(), length}; }
  std::span<const std::uint8_t> span() const { return {bytes.get(), length}; }
};

// Allocates `length` zeroed bytes into `out` (any earlier contents dropped).
// False when memory is lacking; a length of 0 always succeeds.
bool ixslotalloc(ixslotimage& out, std::uint32_t length);

class ixdefblock {
 public:
  virtual ~ixdefblock() = default;
  virtual int read_slot(int filno, int slot, ixslotimage& out) = 0;
  virtual int write_slot(int filno, int slot, std::span<const std::uint8_t> contents,
                         std::uint32_t space) = 0;
  virtual int enable_resources(int filno) = 0;
};

// Definition-block slots of a data file.
inline constexpr int IX_SLOT_DEFINITION = 0;
inline constexpr int IX_SLOT_LAYOUT = 1;
inline constexpr int IX_SLOT_NAMES = 2;

// The block layer in use.
ixdefblock& ixdefblk();

// Puts `block` in place of the built-in block layer (tests use a double);
// nullptr restores the built-in one.
void ixsetdefblk(ixdefblock* block);

// The layer over the files' real definition blocks.
ixdefblock& ixdefblk_builtin();
