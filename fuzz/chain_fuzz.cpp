// Damages the header and the chains of small sound files and runs a bounded
// mix of walks and allocations over them, as a damaged company file would
// meet them on the server's one thread.
//
// Input: byte 0 chooses the file (even: a fixed-length data file with a
// chain of deleted records; odd: an index of 128-byte nodes with several
// leaves); then up to 8 mutations of 6 bytes each: kind, which, and a u32
// (LE) written little-endian at the place they name:
//   kind % 4 == 0: a header field (physical end, deleted head, logical end,
//                  root) by which % 4;
//   kind % 4 == 1: the link of a record (data) or the successor of a node
//                  (index), record or node by which;
//   kind % 4 == 2: the predecessor of a node (index) or the mark byte of a
//                  record (data, low byte of the value);
//   kind % 4 == 3: any 4 bytes of the file, at which x 4.
//
// Every call must end, with an error or an answer; no call may read more
// than twice the nodes or records the file holds (plus a few header and
// lock reads), and NEWREC must never hand out a record it handed out before.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "codec/byte_order.h"
#include "isam/control/file_control.h"
#include "isam/core/instance.h"
#include "isam/core/registry.h"
#include "isam/core/status_log.h"
#include "isam/file/file_create.h"
#include "isam/file/file_open_close.h"
#include "isam/file/initialise.h"
#include "isam/record/record_chain.h"
#include "isam/record/record_io.h"
#include "isam/tree/key_change.h"
#include "isam/tree/key_search.h"

namespace {

constexpr int kData = 1;
constexpr int kIndex = 2;
constexpr uint32_t kRecordLength = 20;
constexpr uint32_t kRecords = 40;
constexpr uint32_t kKeys = 120;
constexpr uint32_t kNodeSize = 128;
constexpr uint32_t kSpare = 8;   // header, lock and retry reads of one call

void require(bool condition) {
  if (!condition) __builtin_trap();
}

std::vector<uint8_t> read_all(const std::string& name) {
  std::vector<uint8_t> out;
  int fd = ::open(name.c_str(), O_RDONLY);
  if (fd < 0) std::abort();
  uint8_t buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) out.insert(out.end(), buffer, buffer + got);
  ::close(fd);
  return out;
}

void write_all(const std::string& name, const std::vector<uint8_t>& bytes) {
  int fd = ::open(name.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  ::close(fd);
}

uint8_t be_key[4];
const uint8_t* key_of(uint32_t i) {
  codec::store_be32(be_key, i);
  return be_key;
}

struct Setup {
  std::string data;
  std::string index;
  std::vector<uint8_t> data_image;
  std::vector<uint8_t> index_image;

  Setup() {
    char pattern[] = "/tmp/chain_fuzz.XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    const std::string folder = pattern;
    data = folder + "/chain.dat";
    index = folder + "/chain.idx";
    ixsetlogdir(folder.c_str());
    if (INTREEX(6, 32, 1, 6, 0) != 0) std::abort();
    if (CREDAT(kData, data.c_str(), kRecordLength, 0, IX_FM_NO_RESOURCES) != 0) std::abort();
    std::vector<uint32_t> at;
    std::vector<uint8_t> record(kRecordLength, 0x11);
    for (uint32_t i = 0; i < kRecords; ++i) {
      at.push_back(NEWREC(kData));
      // Every fourth record is live and starts like a deleted one.
      record[0] = i % 4 == 3 ? 0xFF : 0x11;
      if (at.back() == 0 || WRTREC(kData, at.back(), record.data()) != 0) std::abort();
    }
    for (uint32_t i = 0; i < kRecords; i += 2)
      if (RETREC(kData, at[i]) != 0) std::abort();
    if (CLSFIL(kData, 0) != 0) std::abort();
    if (CREIDX(kIndex, index.c_str(), 4, 0, 0, 0, 0, IX_FM_NO_RESOURCES) != 0) std::abort();
    for (uint32_t i = 1; i <= kKeys; ++i)
      if (ADDKEY(kIndex, key_of(i), i, 0) != 0) std::abort();
    if (CLSFIL(kIndex, 0) != 0) std::abort();
    data_image = read_all(data);
    index_image = read_all(index);
  }
};

void put32(std::vector<uint8_t>& image, uint64_t at, uint32_t value) {
  if (at + 4 <= image.size()) codec::store_le32(image.data() + at, value);
}

void mutate(std::vector<uint8_t>& image, bool index, uint8_t kind, uint8_t which, uint32_t value) {
  static constexpr uint32_t kHeaderFields[] = {0, 4, 8, 28};
  const uint32_t unit = index ? kNodeSize : kRecordLength;
  const uint32_t first = index ? kNodeSize : kRecordLength * ((128 + kRecordLength - 1) / kRecordLength);
  const uint64_t place = first + uint64_t{which} * unit;
  switch (kind % 4) {
    case 0: put32(image, kHeaderFields[which % 4], value); break;
    case 1: put32(image, index ? place : place + 1, value); break;
    case 2:
      if (index) {
        put32(image, place + 4, value);
      } else if (place < image.size()) {
        image[place] = static_cast<uint8_t>(value);
      }
      break;
    default: put32(image, uint64_t{which} * 4, value); break;
  }
}

// Reads of one call, against what the file holds.
struct ReadBound {
  uint32_t limit;
  uint32_t before = ixWNGV->plat.io_counters[IX_IOC_READS];
  void check() const { require(ixWNGV->plat.io_counters[IX_IOC_READS] - before <= limit); }
};

void run_data(uint32_t units, const uint8_t* ops, std::size_t n) {
  std::set<uint32_t> handed;
  for (int i = 0; i < 12; ++i) {
    ReadBound bound{units + kSpare};
    const uint32_t at = NEWREC(kData);
    bound.check();
    if (at == 0) break;
    require(handed.insert(at).second);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const uint32_t first = kRecordLength * ((128 + kRecordLength - 1) / kRecordLength);
    const uint32_t position = first + ops[i] % (kRecords + 4) * kRecordLength;
    if (handed.count(position) != 0) continue;
    ReadBound bound{2 * units + kSpare};
    RETREC(kData, position);
    bound.check();
  }
}

void run_index(uint32_t units) {
  uint8_t key[4];
  const uint32_t limit = 2 * units + kSpare;
  // Each call is bounded by what the file holds; the walk as a whole by the
  // keys it holds. A file whose (damaged) mode reads as shared keeps no node
  // between calls, so every step reads again and only the per-call bound holds.
  const auto walk = [&](auto first, auto next) {
    uint32_t calls = 0;
    ReadBound bound{limit};
    uint32_t at = first(kIndex, key);
    bound.check();
    while (at != 0 && calls <= kKeys + 1) {
      ++calls;
      ReadBound step{limit};
      at = next(kIndex, key);
      step.check();
    }
    require(calls <= kKeys + 1);
  };
  walk(FRSKEY, NXTKEY);
  walk(LSTKEY, PRVKEY);
  for (uint32_t i = 0; i <= kKeys + 1; i += 7) {
    ReadBound bound{limit};
    GTKEY(kIndex, key_of(i), key);
    LTKEY(kIndex, key_of(i), key);
    bound.check();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, std::size_t size) {
  static Setup setup;
  if (size < 1) return 0;
  const bool index = (input[0] & 1) != 0;
  std::vector<uint8_t> image = index ? setup.index_image : setup.data_image;
  std::size_t at = 1;
  for (int m = 0; m < 8 && at + 6 <= size; ++m, at += 6)
    mutate(image, index, input[at], input[at + 1], codec::load_le32(input + at + 2));
  const std::string& name = index ? setup.index : setup.data;
  write_all(name, image);

  const int filno = index ? kIndex : kData;
  if (OPNFIL(filno, name.c_str(), 0) != 0) return 0;
  // Units the file really holds, by the geometry its (perhaps damaged)
  // header gives: the bound of any walk over it.
  const isam::FileHeader& h = tstfnm(filno)->hdr;
  const uint32_t unit = index ? h.node_size : h.record_length;
  const uint32_t units = static_cast<uint32_t>(image.size() / (unit != 0 ? unit : 1)) + 1;
  if (index) {
    run_index(units);
  } else {
    run_data(units, input + at, size - at);
  }
  CLSFIL(filno, 0);
  return 0;
}
