#include "isam/store/resource_search.h"

#include <cstring>
#include <new>

#include "isam/control/disk_extent.h"
#include "isam/control/fcb_io.h"
#include "isam/control/header_io.h"
#include "isam/control/page_cache.h"
#include "isam/core/errors.h"
#include "isam/core/registry.h"
#include "isam/platform/clock.h"
#include "isam/record/record_lock.h"

namespace {

// A walk that keeps being refused a lock gives up after the engine's lock
// wait; one that keeps disagreeing with the last after this many walks.
constexpr int64_t kLockWaitTicks = 3600;
constexpr int kAgreeingWalks = 16;
constexpr uint32_t kNameRead = 256;   // name bytes compared per read

enum class step { go_on, found, past };

bool takes_locks(const wfils& file) { return (file.hdr.file_mode & (IX_FM_SHARED | IX_FM_READONLY)) != 0; }

// Whether the resource at `position` carries `name`: its data hold the name
// and its terminator. Compared piece by piece, never past the stored data.
int name_matches(wfils& file, uint32_t position, const ixreshdr& h, const char* name, bool& equal) {
  equal = false;
  const size_t n = std::strlen(name) + 1;
  if (h.used - IX_RES_KEY < n) return 0;
  uint8_t piece[kNameRead];
  for (size_t done = 0; done < n;) {
    const auto len = static_cast<uint32_t>(n - done < kNameRead ? n - done : kNameRead);
    if (int rc = ictio(IX_IOM_READ_RECORD, file, static_cast<uint32_t>(position + IX_RES_HDR_KEY + done), piece, len,
                       nullptr);
        rc != 0)
      return rc;
    if (std::memcmp(piece, name + done, len) != 0) return 0;
    done += len;
  }
  equal = true;
  return 0;
}

int compare(wfils& file, const ixrestarget& t, uint32_t position, const ixreshdr& h, step& s) {
  switch (t.mode) {
    case IX_RS_EXACT:
      s = ixreskeyless(h.type, h.number, t.type, t.number)   ? step::go_on
          : ixreskeyless(t.type, t.number, h.type, h.number) ? step::past
                                                              : step::found;
      return 0;
    case IX_RS_TYPE:
      s = h.type < t.type ? step::go_on : h.type == t.type ? step::found : step::past;
      return 0;
    case IX_RS_FIRST_USER:
      s = h.type == 0 ? step::go_on : step::found;
      return 0;
    case IX_RS_NAME: {
      bool equal = false;
      if (int rc = name_matches(file, position, h, t.name, equal); rc != 0) return rc;
      s = equal ? step::found : step::go_on;
      return 0;
    }
    case IX_RS_POSITION:
      s = position == t.position ? step::found : step::go_on;
      return 0;
    default:   // IX_RS_AFTER
      s = ixreskeyless(t.type, t.number, h.type, h.number) ? step::found : step::go_on;
      return 0;
  }
}

bool remembers(const ixrestarget& t) {
  return t.mode == IX_RS_EXACT ||
         (t.mode == IX_RS_NAME && std::strlen(t.name) <= wfils::resource_place::kNameMax);
}

bool names(const wfils::resource_place& place, const ixrestarget& t) {
  if (place.by_name != (t.mode == IX_RS_NAME)) return false;
  return place.by_name ? std::strcmp(place.name, t.name) == 0 : place.type == t.type && place.number == t.number;
}

bool current(const wfils::resource_place& place) {
  return place.descriptor_epoch == ixhdrepoch() && place.chain_epoch == ixreschainepoch();
}

bool held_exclusively(wfils& file) {
  const wfils* phys = ixphys(file);
  return phys != nullptr && ixpagecacheable(*phys);
}

// Notes where a search found its target, for ixresrecall.
void remember(wfils& file, const ixrestarget& t, uint32_t position) {
  if (!remembers(t) || !held_exclusively(file)) return;
  wfils::resource_place* slot = nullptr;
  for (wfils::resource_place& place : file.resource_places)
    if (names(place, t)) slot = &place;
  if (slot == nullptr) {
    slot = &file.resource_places[file.resource_place_next];
    file.resource_place_next = static_cast<uint8_t>((file.resource_place_next + 1) % wfils::kResourcePlaces);
  }
  *slot = {};
  slot->descriptor_epoch = ixhdrepoch();
  slot->chain_epoch = ixreschainepoch();
  slot->by_name = t.mode == IX_RS_NAME;
  if (slot->by_name) {
    std::memcpy(slot->name, t.name, std::strlen(t.name) + 1);
  } else {
    slot->type = t.type;
    slot->number = t.number;
  }
  slot->position = position;
}

// Resource headers are at least this far apart, so no chain of the file
// can be longer than its bytes allow.
uint32_t longest_chain(wfils& file) {
  const uint64_t bytes = ixphys(file) != nullptr ? uint64_t{ixwalkend(file)} + 1 : 0;
  return static_cast<uint32_t>(bytes / IX_RES_HDR_KEY + 1);
}

// One walk from the anchor. 42 (from a lock) asks the caller to retry.
int walk(wfils& file, const ixrestarget& t, ixreslocks* locks, ixresfound& out) {
  out = ixresfound{};
  const uint32_t anchor = file.hdr.resource_anchor;
  if (anchor == 0) return uerr(IX_RES_NOT_ENABLED);
  out.anchor = anchor;
  const uint32_t limit = longest_chain(file);

  ixreshdr anchor_hdr;
  if (locks != nullptr)
    if (int rc = locks->take(anchor); rc != 0) return rc;
  if (int rc = getrhdr(file, anchor, anchor_hdr); rc != 0) return rc;

  uint32_t at = anchor;
  ixreshdr h = anchor_hdr;
  for (uint32_t steps = 0;; ++steps) {
    step s = step::go_on;
    if (int rc = compare(file, t, at, h, s); rc != 0) return rc;
    if (s == step::found) {
      out.found = true;
      out.position = at;
      out.header = h;
      remember(file, t, at);
      return uerr(0);
    }
    if (s == step::past) {
      out.next_pos = at;
      out.next = h;
      return uerr(0);
    }
    out.prev_pos = at;
    out.prev = h;
    if (h.next == anchor) {
      out.next_pos = anchor;
      out.next = anchor_hdr;
      return uerr(0);
    }
    if (steps >= limit) return uerr(IX_RES_HEADER);
    at = h.next;
    if (locks != nullptr)
      if (int rc = locks->take(at); rc != 0) return rc;
    if (int rc = getrhdr(file, at, h); rc != 0) return rc;
    // The chain only ever ascends until it comes back to the anchor; a step
    // down is a loop that would never reach it. Equal keys stand side by
    // side for a moment while a grown resource moves.
    if (ixreskeyless(h.type, h.number, out.prev.type, out.prev.number)) return uerr(IX_RES_HEADER);
  }
}

}  // namespace

int ixreslocks::take(uint32_t position) {
  if (!takes_locks(file_) || ixufind(file_, position) != nullptr) return 0;
  try {
    taken_.reserve(taken_.size() + 1);
  } catch (const std::bad_alloc&) {
    return uerr(IX_LOCK_NO_MEMORY);
  }
  if (int rc = ixultbl(position, file_, IX_LOKREC_WRITE, 0); rc != 0) return rc;
  taken_.push_back(position);
  return 0;
}

void ixreslocks::keep(uint32_t position) {
  for (size_t i = 0; i < taken_.size(); ++i) {
    if (taken_[i] == position) {
      taken_.erase(taken_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

void ixreslocks::release_all() {
  const int16_t error = ixWNGV->uerr_cod;
  for (uint32_t position : taken_) LOKREC(file_.filno, IX_LOKREC_FREE, position);
  taken_.clear();
  ixWNGV->uerr_cod = error;
}

int ixfndres(wfils& file, const ixrestarget& target, ixreslocks* locks, int retry_ticks, ixresfound& out) {
  uerr(0);
  if (locks != nullptr) {
    const int64_t deadline = ixticks() + kLockWaitTicks;
    for (;;) {
      const int rc = walk(file, target, locks, out);
      if (rc != IX_LOCKED) return rc;
      locks->release_all();
      if (ixticks() >= deadline) return uerr(IX_RES_HEADER);
      ixdefer(retry_ticks);
    }
  }
  if (int rc = walk(file, target, nullptr, out); rc != 0 || !takes_locks(file)) return rc;
  // Another process may be relinking the chain under this walk: the answer
  // stands once two walks in a row find the same position.
  for (int walks = 1; walks < kAgreeingWalks; ++walks) {
    ixresfound again;
    if (int rc = walk(file, target, nullptr, again); rc != 0) return rc;
    const bool agree = again.found == out.found && again.position == out.position;
    out = again;
    if (agree) return uerr(0);
  }
  return uerr(IX_RES_HEADER);
}

bool ixresrecall(wfils& file, const ixrestarget& target, ixresfound& out) {
  if (!remembers(target) || file.hdr.resource_anchor == 0 || !held_exclusively(file)) return false;
  // A name, short for any remembered place, is read with the header.
  static_assert(wfils::resource_place::kNameMax + 1 <= IX_RES_MOST_AHEAD);
  const uint32_t name_length = target.mode == IX_RS_NAME ? static_cast<uint32_t>(std::strlen(target.name) + 1) : 0;
  for (const wfils::resource_place& place : file.resource_places) {
    if (!names(place, target) || !current(place)) continue;
    ixreshdr h;
    uint8_t name[IX_RES_MOST_AHEAD];
    bool name_read = false;
    if (getrhdrahead(file, place.position, h, name, name_length, name_read) != 0) return false;
    step s = step::go_on;
    if (name_read) {
      if (h.used - IX_RES_KEY < name_length || std::memcmp(name, target.name, name_length) != 0) return false;
    } else if (compare(file, target, place.position, h, s) != 0 || s != step::found) {
      return false;
    }
    out = ixresfound{};
    out.found = true;
    out.anchor = file.hdr.resource_anchor;
    out.position = place.position;
    out.header = h;
    uerr(0);
    return true;
  }
  return false;
}

void ixresrenaming(wfils& file, uint32_t position, const uint8_t* data, uint32_t length) {
  const auto* name = reinterpret_cast<const char*>(data + IX_RES_KEY);
  const void* terminator = length > IX_RES_KEY ? std::memchr(name, 0, length - IX_RES_KEY) : nullptr;
  for (wfils::resource_place& place : file.resource_places) {
    if (!place.by_name) continue;
    // Renamed, or taking the name of a resource that may come later in the
    // chain: either may change which resource is the first of the name.
    const bool same_name = terminator != nullptr && std::strcmp(place.name, name) == 0;
    if ((place.position == position) != same_name) place = {};
  }
}
