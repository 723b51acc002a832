/*
 * Reads, rebuilds and writes back a file's definition block as a whole. ixrdblk finds the block
 * and checks it, ixblkslot picks one slot out of it, and compose builds a new image with one slot
 * changed, which SETDEFBLK stores through the resource layer. file_block offers reading and
 * writing as the replaceable block layer for data files. At open, ixlddefs hands the stored
 * collating tables or record layout on to the control blocks.
 */
#include "isam/store/definition_file.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "isam/core/errors.h"
#include "isam/core/registry.h"
#include "isam/format/convert.h"
#include "isam/platform/clock.h"
#include "isam/record/record_convert.h"
#include "isam/store/alt_sequence.h"
#include "isam/store/resource_data.h"
#include "isam/store/resource_search.h"
#include "isam/store/resources.h"

namespace {

constexpr uint32_t kNameAt = 8;
constexpr uint32_t kNextFreeAt = 16;
constexpr uint32_t kTimeAt = 20;
constexpr uint32_t kSlotsAt = 24;
constexpr uint32_t kSlotEntry = 8;
constexpr uint32_t kSpaceGrain = 8;

// The block is in host order once read: its numbers are the processor's own.
uint32_t get32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
uint16_t get16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }
void put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, sizeof v); }

struct slot_entry {
  uint32_t offset;
  uint16_t allocated;
  uint16_t used;
};

slot_entry entry_of(const uint8_t* block, int slot) {
  const uint8_t* e = block + kSlotsAt + kSlotEntry * static_cast<uint32_t>(slot);
  return {get32(e), get16(e + 4), get16(e + 6)};
}

void set_entry(uint8_t* block, int slot, const slot_entry& s) {
  uint8_t* e = block + kSlotsAt + kSlotEntry * static_cast<uint32_t>(slot);
  put32(e, s.offset);
  put16(e + 4, s.allocated);
  put16(e + 6, s.used);
}

// The head's next free offset and every used slot must lie in the block.
bool block_sound(const ixslotimage& block) {
  if (block.length < IX_DEF_HEAD) return false;
  const uint8_t* b = block.bytes.get();
  const uint32_t next_free = get32(b + kNextFreeAt);
  if (next_free < IX_DEF_HEAD || next_free > block.length) return false;
  for (int s = 0; s < IX_DEF_SLOTS; ++s) {
    const slot_entry e = entry_of(b, s);
    if (e.used == 0) continue;
    // The sum is taken in 64 bits, so an offset near 4 GB cannot wrap round and pass.
    if (e.used > e.allocated || e.offset < IX_DEF_HEAD || uint64_t{e.offset} + e.used > block.length) return false;
  }
  return true;
}

bool slot_in_range(int slot) { return slot >= 0 && slot < IX_DEF_SLOTS; }

uint32_t block_number_of(const wfils& file) {
  return file.hdr.file_type == IX_TYPE_INDEX ? IX_DEF_INDEX_BLOCK : IX_DEF_DATA_BLOCK;
}

// The new image of a block with `contents` in `slot`: grown out of `old`
// (empty when the file has none yet). 0 or 434.
int compose(const ixslotimage& old, uint32_t number, int slot, const uint8_t* contents, uint32_t length,
            uint32_t space, ixslotimage& out) {
  uint64_t next_free = 0, total = 0;
  slot_entry e{};
  if (old.length != 0) {
    next_free = get32(old.bytes.get() + kNextFreeAt);
    e = entry_of(old.bytes.get(), slot);
    // Contents that outgrow the allocation move: with 16 bytes allocated and 20 to store in a
    // space of 24, the slot goes to the next free offset, which rises by 24. Contents that fit
    // stay where they are and keep their allocation, whatever space was asked for.
    if (length > e.allocated) {
      e.offset = static_cast<uint32_t>(next_free);
      e.allocated = static_cast<uint16_t>(space);
      next_free += space;
    } else if (e.offset < IX_DEF_HEAD || uint64_t{e.offset} + e.allocated > old.length) {
      // This test covers the whole allocation, since block_sound looked only at the used bytes of
      // slots in use.
      return IX_DEF_TOO_LARGE;
    }
    total = std::max<uint64_t>(old.length, next_free);
  } else {
    e = {IX_DEF_HEAD, static_cast<uint16_t>(space), 0};
    next_free = IX_DEF_HEAD + uint64_t{space};
    // A first slot of 512 bytes ends at 792, so the block gets the minimum of 2,026 bytes and
    // later slots can take the rest without lengthening it.
    total = std::max<uint64_t>(next_free, IX_DEF_MIN_BLOCK);
  }
  if (total > 0xFFFFFFFFu - IX_RES_HDR) return IX_DEF_TOO_LARGE;
  if (!ixslotalloc(out, static_cast<uint32_t>(total))) return IX_DEF_ALLOC;
  uint8_t* b = out.bytes.get();
  if (old.length != 0) {
    std::memcpy(b, old.bytes.get(), old.length);
  } else {
    put32(b + 4, number);
    std::memcpy(b + kNameAt, IX_DEF_NAME, sizeof IX_DEF_NAME);
  }
  if (length > 0) std::memcpy(b + e.offset, contents, length);
  // Without contents the used count becomes zero but offset and allocation stay, so later contents
  // that fit go back to the same place.
  e.used = static_cast<uint16_t>(length);
  set_entry(b, slot, e);
  put32(b + kNextFreeAt, static_cast<uint32_t>(next_free));
  put32(b + kTimeAt, ixtime());
  return 0;
}

class file_block final : public ixdefblock {
 public:
  int read_slot(int filno, int slot, ixslotimage& out) override {
    wfils* file = tstfnm(filno);
    if (file == nullptr) return ixWNGV->uerr_cod;
    if (file->hdr.file_type == IX_TYPE_INDEX) return uerr(IX_WRONG_FILE_TYPE);
    if (!slot_in_range(slot)) return uerr(IX_DEF_SLOT_RANGE);
    ixslotimage block;
    if (int rc = ixrdblk(*file, IX_DEF_DATA_BLOCK, block); rc != 0) return rc;
    const std::span<const uint8_t> s = ixblkslot(block, slot);
    if (s.empty()) return uerr(IX_DEF_SLOT_EMPTY);
    if (!ixslotalloc(out, static_cast<uint32_t>(s.size()))) return uerr(IX_DEF_NO_MEMORY);
    std::memcpy(out.bytes.get(), s.data(), s.size());
    return uerr(0);
  }

  int write_slot(int filno, int slot, std::span<const uint8_t> contents, uint32_t space) override {
    ixdefreq request;
    // Empty contents become null, which SETDEFBLK takes as emptying the slot. The cast drops const
    // only because igetdefblk writes through the same field; SETDEFBLK just reads from it.
    request.contents = contents.empty() ? nullptr : const_cast<uint8_t*>(contents.data());
    request.length = static_cast<uint32_t>(contents.size());
    request.space = space;
    request.slot = slot;
    request.number = IX_DEF_DATA_BLOCK;
    return SETDEFBLK(filno, request);
  }

  int enable_resources(int filno) override { return ENARES(filno); }
};

}  // namespace

int ixrdblk(wfils& file, uint32_t number, ixslotimage& block) {
  // Emptied first, so that each failure leaves a length of zero, which compose takes as a file
  // that has no block yet.
  block = ixslotimage{};
  ixresfound at;
  if (int rc = ixfndres(file, {IX_RS_EXACT, 0, number, nullptr, 0}, nullptr, IX_RES_RETRY_READ, at); rc != 0)
    return rc;
  if (!at.found) return uerr(IX_RES_NOT_FOUND);
  if (!ixslotalloc(block, at.header.used)) return uerr(IX_DEF_NO_MEMORY);
  uint32_t got = 0;
  if (int rc = ixredres(file, at.position, at.header, block.bytes.get(), block.length, got); rc != 0) {
    block = ixslotimage{};
    return rc;
  }
  if (!block_sound(block)) {
    block = ixslotimage{};
    return uerr(IX_DEF_TOO_LARGE);
  }
  return uerr(0);
}

// No offset is checked again here, so the block must come from ixrdblk or compose. The span points
// into it and is good only while the block lives.
std::span<const uint8_t> ixblkslot(const ixslotimage& block, int slot) {
  if (!slot_in_range(slot) || block.length < IX_DEF_HEAD) return {};
  const slot_entry e = entry_of(block.bytes.get(), slot);
  if (e.used == 0) return {};
  return {block.bytes.get() + e.offset, e.used};
}

int SETDEFBLK(int filno, const ixdefreq& request) {
  wfils* file = tstfnm(filno);
  if (file == nullptr) return ixerror();
  if (request.number != block_number_of(*file)) return uerr(IX_WRONG_FILE_TYPE);
  if (file->hdr.file_mode & (IX_FM_SHARED | IX_FM_READONLY)) return uerr(IX_SHARED_OR_RO);
  if (int rc = chkredf(filno, *file); rc != 0) return uerr(rc);
  if (!slot_in_range(request.slot)) return uerr(IX_DEF_SLOT_RANGE);
  const auto* contents = static_cast<const uint8_t*>(request.contents);
  const uint32_t length = contents != nullptr ? request.length : 0;
  // Contents longer than the space asked for raise it: 100 bytes with a space of 40 get 104. The
  // 64-bit sum keeps a length near 4 GB from wrapping to a small space.
  const uint64_t space = (std::max<uint64_t>(request.space, length) + kSpaceGrain - 1) / kSpaceGrain * kSpaceGrain;
  // The entry keeps space and used length in 16 bits; this limit, with length never above space,
  // is what makes the narrowing casts in compose lossless.
  if (space >= IX_DEF_SLOT_LIMIT) return uerr(IX_DEF_TOO_LARGE);

  const bool layout = request.number == IX_DEF_DATA_BLOCK && request.slot == IX_SLOT_LAYOUT;
  // A layout that cannot be decoded would be stored, then refuse every
  // later open of the file: it is refused before anything is written.
  if (layout && length > 0) {
    isam::RecordLayout decoded;
    if (int rc = isam::decode_layout({contents, length}, isam::kStructureOrder, decoded); rc != 0)
      return uerr(rc);
  }

  ixslotimage old;
  const int read = ixrdblk(*file, request.number, old);
  // A missing block is no failure here, as compose then starts a new one; any other error ends the
  // call before anything is written.
  if (read != 0 && read != IX_RES_NOT_FOUND) return read;
  ixslotimage block;
  if (int rc = compose(old, request.number, request.slot, contents, length, static_cast<uint32_t>(space), block);
      rc != 0)
    return uerr(rc);
  const int rc = read == 0 ? UPDRES(filno, block.bytes.get(), block.length)
                           : ADDRES(filno, block.bytes.get(), block.length);
  if (rc != 0) return rc;
  // The cached layout changes only after the block is stored, so a failed write leaves the old one
  // in use.
  if (layout) return uerr(ixsetlayout(*file, ixblkslot(block, IX_SLOT_LAYOUT)));
  return uerr(0);
}

int igetdefblk(int filno, ixdefreq& request) {
  wfils* file = tstfnm(filno);
  if (file == nullptr) return ixerror();
  if (!slot_in_range(request.slot)) return uerr(IX_DEF_SLOT_RANGE);
  if (request.contents == nullptr) return uerr(IX_DEF_NO_BUFFER);
  ixslotimage block;
  if (int rc = ixrdblk(*file, request.number, block); rc != 0) return rc;
  const std::span<const uint8_t> s = ixblkslot(block, request.slot);
  if (s.empty()) return uerr(IX_DEF_SLOT_EMPTY);
  if (request.length < s.size()) return uerr(IX_DEF_TOO_LARGE);
  std::memcpy(request.contents, s.data(), s.size());
  return uerr(0);
}

int GETDEFBLK(int filno, ixdefreq& request) { return igetdefblk(filno, request); }

int ixlddefs(wfils& file) {
  if (file.hdr.resource_anchor == 0) return 0;
  ixslotimage block;
  const int rc = ixrdblk(file, block_number_of(file), block);
  // Having no block is normal at open, so the error the read left behind is replaced by zero.
  if (rc == IX_RES_NOT_ENABLED || rc == IX_RES_NOT_FOUND) return uerr(0);
  if (rc != 0) return rc;
  if (file.hdr.file_type == IX_TYPE_INDEX) {
    for (wfils* f = &file; f != nullptr; f = f->next_member) {
      // All members on the chain share the block read through the file passed in, each taking the
      // slot of its own number; a number past the last slot gives an empty span and loads nothing.
      const std::span<const uint8_t> table = ixblkslot(block, f->hdr.member_number);
      if (!table.empty())
        if (int e = ixsetseq(*f, table.data()); e != 0) return uerr(e);
    }
    return uerr(0);
  }
  // The conditional-index list (resource number 5) is loaded with the
  // conditional indexes.
  return uerr(ixsetlayout(file, ixblkslot(block, IX_SLOT_LAYOUT)));
}

ixdefblock& ixdefblk_file() {
  static file_block block;
  return block;
}
