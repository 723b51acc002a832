#include "isam/store/resources.h"

#include <cstring>
#include <memory>
#include <new>

#include "isam/control/fcb_io.h"
#include "isam/control/header_io.h"
#include "isam/core/errors.h"
#include "isam/core/registry.h"
#include "isam/record/data_header.h"
#include "isam/store/resource_data.h"
#include "isam/store/resource_header.h"
#include "isam/store/resource_search.h"
#include "isam/store/resource_space.h"

namespace {

bool shared_or_read_only(const wfils& file) { return (file.hdr.file_mode & (IX_FM_SHARED | IX_FM_READONLY)) != 0; }

wfils* open_file(int filno) {
  if (ixWNGV == nullptr) return nullptr;
  return tstfnm(filno);
}

uint32_t refuse(int error) {
  uerr(error);
  return 0;
}

// A resource's header and data as one block, the data in disk order, ready
// to be written at its position in one transfer.
// Small resources (the zero records rewritten at every new identifier among
// them) are built in place, larger ones on the heap.
struct resource_image {
  static constexpr uint32_t kInPlace = 256;
  uint8_t in_place[kInPlace];
  std::unique_ptr<uint8_t[]> heap;
  uint8_t* bytes = nullptr;
  uint32_t length = 0;

  int build(const wfils& file, const ixreshdr& header, const uint8_t* data, uint32_t data_length,
            uint32_t number) {
    length = IX_RES_HDR + data_length;
    if (length <= kInPlace) {
      bytes = in_place;
    } else {
      heap.reset(new (std::nothrow) uint8_t[length]);
      if (!heap) return uerr(IX_NO_MEMORY);
      bytes = heap.get();
    }
    ixresencode(header, bytes);
    uint8_t* d = bytes + IX_RES_HDR;
    std::memcpy(d, data, data_length);
    std::memcpy(d + 4, &number, sizeof number);
    return ixresdisk(file, {d, data_length});
  }
  void set_header(const ixreshdr& header) { ixresencode(header, bytes); }
  int write(wfils& file, uint32_t position) { return ictio(IX_IOM_WRITE, file, position, bytes, length, nullptr); }
};

uint32_t load_native32(const void* data, uint32_t at) {
  uint32_t v = 0;
  std::memcpy(&v, static_cast<const uint8_t*>(data) + at, sizeof v);
  return v;
}

// The checks every change makes: 0, or the error left in the instance.
int change_prologue(int filno, const void* data, uint32_t length, wfils*& file) {
  file = open_file(filno);
  if (file == nullptr) return ixerror();
  if (int rc = chkredf(filno, *file); rc != 0) return uerr(rc);
  if (data == nullptr || length < IX_RES_KEY) return uerr(IX_RES_EMPTY_KEY);
  return 0;
}

// Links the resource whose image is written at `position` between `prev`
// and `next`: the new resource first, then the previous one's forward link,
// then the next one's backward link. A failure after the first link puts
// it back, so that the chain stays as it was.
int link_between(wfils& file, uint32_t position, resource_image& image, ixreshdr& self, uint32_t prev_pos,
                 ixreshdr prev, uint32_t next_pos, ixreshdr next) {
  self.prev = prev_pos;
  self.next = next_pos;
  image.set_header(self);
  if (int rc = image.write(file, position); rc != 0) return rc;
  const uint32_t old_next = prev.next;
  prev.next = position;
  if (prev_pos == next_pos) prev.prev = position;
  if (int rc = putrhdr(file, prev_pos, prev); rc != 0) return rc;
  if (prev_pos == next_pos) return 0;
  next.prev = position;
  if (int rc = putrhdr(file, next_pos, next); rc != 0) {
    prev.next = old_next;
    putrhdr(file, prev_pos, prev);
    return rc;
  }
  return 0;
}

// Takes the resource at `position` out of the chain: the previous one's
// forward link first, then the next one's backward link.
int unlink(wfils& file, const ixreshdr& self, uint32_t prev_pos, ixreshdr prev) {
  const uint32_t next_pos = self.next;
  prev.next = next_pos;
  if (prev_pos == next_pos) {
    prev.prev = prev_pos;
    return putrhdr(file, prev_pos, prev);
  }
  ixreshdr next;
  if (int rc = getrhdr(file, next_pos, next); rc != 0) return rc;
  if (int rc = putrhdr(file, prev_pos, prev); rc != 0) return rc;
  next.prev = prev_pos;
  return putrhdr(file, next_pos, next);
}

// Adds a resource between the neighbours a search found.
int add_found(wfils& file, const ixresfound& at, const uint8_t* data, uint32_t length, uint32_t number) {
  uint32_t position = 0, space = 0;
  if (int rc = ixresspc(file, length, position, space); rc != 0) return rc;
  ixreshdr self;
  self.space = space;
  self.used = length;
  self.owner = file.hdr.member_ordinal;
  resource_image image;
  if (int rc = image.build(file, self, data, length, number); rc != 0) return rc;
  return link_between(file, position, image, self, at.prev_pos, at.prev, at.next_pos, at.next);
}

}  // namespace

int ENARES(int filno) {
  wfils* file = open_file(filno);
  if (file == nullptr) return ixerror();
  uerr(0);
  if (file->hdr.resource_anchor != 0) return uerr(IX_RES_ENABLED);
  if (shared_or_read_only(*file)) return uerr(IX_RES_SHARED);
  wfils* phys = ixphys(*file);
  if (phys == nullptr) return uerr(IX_MEMBER_NO_HOST);

  uint32_t position = 0, space = 0;
  // A variable-length record is allocated under the header locks of its
  // own layer; whole records or nodes grow under the header change below,
  // so that one header write records both the growth and the anchor.
  const bool grid = ixresgrid(*file);
  if (!grid)
    if (int rc = ixresspc(*file, IX_RES_ANCHOR_DATA, position, space); rc != 0) return rc;
  ixhdrchange change(grid ? *phys : *file);
  if (int rc = change.status(); rc != 0) return uerr(rc);
  if (grid)
    if (int rc = ixresgrow(*file, IX_RES_ANCHOR_DATA, position, space); rc != 0) return rc;
  file->hdr.resource_anchor = position;
  if (int rc = change.write(); rc != 0) return uerr(rc);
  if (grid && file != phys)
    if (int rc = wrthdr(*file); rc != 0) return uerr(rc);
  if (int rc = change.release(); rc != 0) return uerr(rc);

  ixreshdr anchor;
  anchor.space = space;
  anchor.used = IX_RES_ANCHOR_DATA;
  anchor.owner = file->hdr.member_ordinal;
  anchor.next = anchor.prev = position;
  uint8_t bytes[IX_RES_HDR + IX_RES_ANCHOR_DATA] = {};
  ixresencode(anchor, bytes);
  return uerr(ictio(IX_IOM_WRITE, *file, position, bytes, sizeof bytes, nullptr));
}

int ADDRES(int filno, const void* data, uint32_t length) {
  wfils* file = nullptr;
  if (int rc = change_prologue(filno, data, length, file); rc != 0) return rc;
  const uint32_t type = load_native32(data, 0);
  uint32_t number = load_native32(data, 4);

  ixreslocks locks(*file);
  ixresfound at;
  if (int rc = ixfndres(*file, {IX_RS_EXACT, type, number, nullptr, 0}, &locks, IX_RES_RETRY_WRITE, at); rc != 0)
    return rc;
  if (at.found) return uerr(IX_RES_EXISTS);
  // The search stopped just past the last resource of the type.
  if (number == IX_RES_NEXT_NUMBER) number = at.prev.type == type ? at.prev.number + 1 : 0;
  return uerr(add_found(*file, at, static_cast<const uint8_t*>(data), length, number));
}

uint32_t GETRES(int filno, const ixresid& id, void* buffer, uint32_t length, int mode) {
  wfils* file = open_file(filno);
  if (file == nullptr) return 0;
  uerr(0);
  ixrestarget target{mode & ~(IX_GR_LOCK | IX_GR_INFO | IX_GR_FLAG_0100), id.type, id.number, id.name, id.position};
  switch (target.mode) {
    case IX_RS_EXACT:
      if (id.type == 0 && id.number == 0) return refuse(IX_RES_EMPTY_KEY);
      break;
    case IX_RS_TYPE:
      if (id.type == 0) return refuse(IX_RES_EMPTY_KEY);
      break;
    case IX_RS_NAME:
      if (id.name == nullptr || id.name[0] == '\0') return refuse(IX_RES_EMPTY_KEY);
      break;
    case IX_RS_FIRST_USER:
    case IX_RS_POSITION:
    case IX_RS_AFTER:
      break;
    default:
      return refuse(IX_RES_SEARCH_MODE);
  }
  if (buffer == nullptr) length = 0;

  const bool locked = (mode & IX_GR_LOCK) != 0;
  ixreslocks locks(*file);
  ixresfound at;
  if (!ixresrecall(*file, target, at))
    if (int rc = ixfndres(*file, target, locked ? &locks : nullptr, IX_RES_RETRY_READ, at); rc != 0) return 0;
  if (!at.found) return refuse(IX_RES_NOT_FOUND);
  auto* out = static_cast<uint8_t*>(buffer);
  if (mode & IX_GR_INFO) {
    if (locked) locks.keep(at.position);
    const uint32_t info[3] = {at.header.type, at.header.number, at.header.used};
    const uint32_t n = length < IX_GR_INFO_SIZE ? length : IX_GR_INFO_SIZE;
    if (n > 0) std::memcpy(out, info, n);
    uerr(n < IX_GR_INFO_SIZE ? IX_RES_BUFFER : 0);
    return at.position;
  }
  uint32_t got = 0;
  const int rc = ixredres(*file, at.position, at.header, out, length, got);
  if (rc != 0 && rc != IX_RES_BUFFER) return 0;
  return at.position;
}

int UPDRES(int filno, const void* data, uint32_t length) {
  wfils* file = nullptr;
  if (int rc = change_prologue(filno, data, length, file); rc != 0) return rc;
  const uint32_t type = load_native32(data, 0);
  const uint32_t number = load_native32(data, 4);
  const auto* bytes = static_cast<const uint8_t*>(data);

  ixreslocks locks(*file);
  ixresfound at;
  // A recalled place serves an update in place; a move needs the neighbours.
  const ixrestarget target{IX_RS_EXACT, type, number, nullptr, 0};
  if (!ixresrecall(*file, target, at) || uint64_t{length} + IX_RES_HDR > at.header.space)
    if (int rc = ixfndres(*file, target, &locks, IX_RES_RETRY_WRITE, at); rc != 0) return rc;
  if (!at.found) return uerr(IX_RES_NOT_FOUND);
  ixreshdr self = at.header;
  if (uint64_t{length} + IX_RES_HDR <= self.space) {
    self.used = length;
    ixresrenaming(*file, at.position, bytes, length);
    resource_image image;
    if (int rc = image.build(*file, self, bytes, length, number); rc != 0) return rc;
    return uerr(image.write(*file, at.position));
  }

  // Moved: the new copy goes in right after the old one, which then leaves
  // the chain, so that the resource is never missing from it.
  ixresfound after;
  after.prev_pos = at.position;
  after.prev = self;
  after.next_pos = self.next;
  if (int rc = locks.take(self.next); rc != 0) return uerr(rc);
  if (int rc = getrhdr(*file, self.next, after.next); rc != 0) return rc;
  if (int rc = add_found(*file, after, bytes, length, number); rc != 0) return uerr(rc);
  ixreshdr old;
  if (int rc = getrhdr(*file, at.position, old); rc != 0) return rc;
  ixreshdr prev;
  if (int rc = getrhdr(*file, at.prev_pos, prev); rc != 0) return rc;
  if (int rc = unlink(*file, old, at.prev_pos, prev); rc != 0) return uerr(rc);
  return uerr(ixresfree(*file, at.position, old));
}

int DELRES(int filno, uint32_t type, uint32_t number) {
  wfils* file = open_file(filno);
  if (file == nullptr) return ixerror();
  uerr(0);
  if (int rc = chkredf(filno, *file); rc != 0) return uerr(rc);
  // The anchor holds the chain together; it never goes.
  if (type == 0 && number == 0) return uerr(IX_RES_EMPTY_KEY);

  ixreslocks locks(*file);
  ixresfound at;
  if (int rc = ixfndres(*file, {IX_RS_EXACT, type, number, nullptr, 0}, &locks, IX_RES_RETRY_WRITE, at); rc != 0)
    return rc;
  if (!at.found) return uerr(IX_RES_NOT_FOUND);
  if (int rc = locks.take(at.header.next); rc != 0) return uerr(rc);
  if (int rc = unlink(*file, at.header, at.prev_pos, at.prev); rc != 0) return uerr(rc);
  return uerr(ixresfree(*file, at.position, at.header));
}
