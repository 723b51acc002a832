#include "isam/file/write_hold.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "isam/control/fcb_io.h"
#include "isam/control/header_io.h"
#include "isam/control/held_writes.h"
#include "isam/control/page_cache.h"
#include "isam/core/errors.h"
#include "isam/core/registry.h"
#include "isam/tree/node_buffer.h"

namespace {

wfils* physical_of(int filno) {
  wfils* f = tstfnm(filno);
  return f == nullptr ? nullptr : ixphys(*f);
}

// `step` on the physical file of `filno`, its result left in the instance.
template <typename Step>
int on_physical(int filno, Step step) {
  wfils* phys = physical_of(filno);
  if (phys == nullptr) return ixWNGV->uerr_cod;
  return uerr(step(*phys));
}

bool open_on(const wfils& f, const wfils& phys) {
  if (f.state != IX_FCB_OPEN && f.state != IX_FCB_VIRTUAL) return false;
  return ixphys(const_cast<wfils&>(f)) == &phys;
}

}  // namespace

int IXHOLD(int filno) {
  wfils* phys = physical_of(filno);
  if (phys == nullptr) return ixWNGV->uerr_cod;
  ixholdbegin(*phys);
  return uerr(0);
}

bool IXHOLDING(int filno) {
  wfils* phys = physical_of(filno);
  return phys != nullptr && ixholding(*phys);
}

int IXHOLDBOUNDARY(int filno) { return on_physical(filno, ixholdboundary); }

int IXHOLDGROUP(int filno) { return on_physical(filno, ixholdgroup); }

int IXHOLDEND(int filno, bool as_group) {
  return on_physical(filno, [as_group](wfils& phys) { return ixholdend(phys, as_group); });
}

bool IXHOLDSPILLED(int filno) {
  wfils* phys = physical_of(filno);
  return phys != nullptr && ixholdspilled(*phys);
}

int IXHOLDSYNC(int filno) { return on_physical(filno, mbsave); }

int IXHOLDDROP(int filno) {
  wfils* phys = physical_of(filno);
  if (phys == nullptr) return ixWNGV->uerr_cod;
  if (!ixholding(*phys)) return uerr(0);
  if (ixholdspilled(*phys)) return uerr(IX_FLUSH_FAILED);
  // A node or header written again and again in one transaction is put
  // back once: that is the same whatever the order or the count.
  // In the order of their positions, the places also give the held
  // stretches merged, searched for every file open below.
  std::vector<ixheldplace> places = ixholdplaces(*phys);
  const auto before = [](const ixheldplace& a, const ixheldplace& b) {
    if (a.position != b.position) return a.position < b.position;
    if (a.length != b.length) return a.length < b.length;
    return a.filno < b.filno;
  };
  std::sort(places.begin(), places.end(), before);
  places.erase(std::unique(places.begin(), places.end(),
                           [](const ixheldplace& a, const ixheldplace& b) {
                             return a.position == b.position && a.length == b.length && a.filno == b.filno;
                           }),
               places.end());
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  for (const ixheldplace& p : places) {
    const uint64_t end = uint64_t{p.position} + p.length;
    if (!spans.empty() && p.position <= spans.back().second)
      spans.back().second = std::max(spans.back().second, end);
    else
      spans.emplace_back(p.position, end);
  }
  // The files whose header a held write reached take it back.
  const auto reached = [&spans](uint64_t position, uint64_t length) {
    const auto it = std::partition_point(spans.begin(), spans.end(), [&](const auto& s) { return s.second <= position; });
    return length != 0 && it != spans.end() && it->first < position + length;
  };
  ixinstblk& inst = *ixWNGV;
  std::vector<wfils*> reread;
  for (int i = 0; i < inst.nfils; ++i) {
    wfils* f = ixfcbat(i);
    // Whether a held write reached the header first: few did, and finding
    // a file's physical file walks its hosts.
    if (f != nullptr && reached(f->hdr.header_position, isam::kFileHeaderSize) && open_on(*f, *phys))
      reread.push_back(f);
  }
  // What the held writes reached takes back the disk's bytes where they
  // were kept at its first change, and is read again or goes where they
  // were not; put back before the writes are forgotten, which the kept
  // bytes go with. The header bytes this open last read or wrote may be
  // the held ones: those not put back are known no more.
  ixhdrepochnext();
  ixwritenoted();
  std::erase_if(reread, [](wfils* f) { return ixhdrrestore(*f); });
  // The places are in the order of their positions, so the pages they
  // touch come in rising order: each is put back once.
  uint64_t next_page = 0;
  for (const ixheldplace& p : places) {
    const auto last = static_cast<uint32_t>((uint64_t{p.position} + p.length - 1) / IX_PAGE_SIZE);
    for (uint64_t page = std::max<uint64_t>(next_page, p.position / IX_PAGE_SIZE); page <= last; ++page)
      ixpagerestore(*phys, static_cast<uint32_t>(page));
    next_page = std::max<uint64_t>(next_page, uint64_t{last} + 1);
    // A node is entered under its position, which a superfile member's
    // node write starts a record header before.
    for (const uint32_t node : {p.position, p.position + static_cast<uint32_t>(isam::kMemberRecordHeader)})
      if (trebuf* b = ixhshbuf(node, p.filno, IX_LIST_HASH); b != nullptr) ixnodrestore(*b);
  }
  ixholddrop(*phys);
  int first = 0;
  for (wfils* f : reread)
    if (const int rc = redhdr(*f, IX_REDHDR_REREAD); rc != 0 && first == 0) first = rc;
  return uerr(first);
}
