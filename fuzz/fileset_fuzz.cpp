// Opens damaged copies of a small valid file set through OPNRFIL, as a
// company file sent by a client would reach the engine, and walks every
// index it opens: keys in order, the records they lead to, and each record's
// key assembled again through the ISAM tables. Nothing may crash or read or
// write past a buffer; every failure is an error value.
//
// The set (a data file with three indexes in two index files, 20 records)
// is made once per process. Where the engine's definition blocks are not
// yet kept inside files, the stored definition is held by the in-memory
// block of the tests, and is a fourth file the input can damage.
//
// Input:
//   0 the file to damage (mod 4): 0 the stored definition (the data file
//     when definitions live in it), 1 the data file, 2 and 3 the index files
//   1 open mode bits (AND 0x0009: shared, read-only)
//   then 3-byte patches: offset (LE16, modulo the file's size) and the new
//   byte; offset 0xFFFF cuts the file to 16 x the byte instead.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "codec/byte_order.h"
#include "isam/access/isam_set.h"
#include "isam/access/isam_tables.h"
#include "isam/access/key_assembly.h"
#include "isam/control/file_control.h"
#include "isam/core/errors.h"
#include "isam/core/registry.h"
#include "isam/core/status_log.h"
#include "isam/record/record_chain.h"
#include "isam/record/record_io.h"
#include "isam/tree/key_change.h"
#include "isam/tree/key_search.h"
#include "testing/isam/definition_block_double.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kRecordLength = 24;
constexpr int kRecords = 20;
constexpr int kWalkLimit = 256;   // keys read per index: a damaged tree may hold more than the set
constexpr std::uint16_t kModeBits = 0x0009;

struct Pristine {
  std::string folder;
  std::string names[3];   // data file, first index file, second index file
  Bytes files[3];
  Bytes definition;       // slot 0 when the in-memory block holds it
  std::unique_ptr<isam::testing::DefinitionBlockDouble> block;
};

Bytes read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::string& name, const Bytes& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void unregister_all() {
  while (ixWNGV != nullptr) UNRISAM(ixWNGV->name);
}

int create_set(Pristine& p) {
  static iseg segments[3] = {{0, 4, 1}, {4, 8, 2}, {12, 4, 8}};
  static iidx indexes[3];
  static ifil def;
  indexes[0] = iidx{};
  indexes[0].key_length = 4;
  indexes[0].segment_count = 1;
  indexes[0].segments = &segments[0];
  indexes[1] = iidx{};
  indexes[1].key_length = 12;
  indexes[1].duplicates = 1;
  indexes[1].null_key = 1;
  indexes[1].empty_char = ' ';
  indexes[1].segment_count = 1;
  indexes[1].segments = &segments[1];
  indexes[2] = iidx{};
  indexes[2].key_length = 8;
  indexes[2].duplicates = 1;
  indexes[2].segment_count = 1;
  indexes[2].segments = &segments[2];
  indexes[2].index_file_name = p.names[2].c_str();
  static std::string base;
  base = p.folder + "/set";
  def = ifil{};
  def.file_name = base.c_str();
  def.record_length = kRecordLength;
  def.index_count = 3;
  def.indexes = indexes;
  if (INTISAMX(6, 32, 4, 6, 0) != 0) return -1;
  const int rc = CREIFIL(&def);
  if (rc != 0) {
    CLISAM();
    return rc;
  }
  for (int i = 0; i < kRecords; ++i) {
    Bytes r(kRecordLength, ' ');
    codec::store_be32(r.data(), static_cast<std::uint32_t>(i * 7 % kRecords));
    std::memcpy(r.data() + 4, i % 3 == 0 ? "alpha" : "beta", i % 3 == 0 ? 5 : 4);
    codec::store_be32(r.data() + 12, static_cast<std::uint32_t>(i - 10));
    const std::uint32_t pos = NEWREC(0);
    WRTREC(0, pos, r.data());
    for (int k = 1; k <= 3; ++k)
      if (const std::uint8_t* key = ixputk(static_cast<std::int16_t>(k), r.data(), pos, 0, kRecordLength))
        ADDKEY(static_cast<std::int16_t>(k), key, pos, 0);
  }
  return CLISAM();
}

Pristine& pristine() {
  static Pristine* p = [] {
    auto* made = new Pristine;
    char pattern[] = "/tmp/filesetfuzz.XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    made->folder = pattern;
    ixsetlogdir(made->folder.c_str());
    made->names[0] = made->folder + "/set.dat";
    made->names[1] = made->folder + "/set.idx";
    made->names[2] = made->folder + "/second.idx";
    if (create_set(*made) == IX_RES_NOT_ENABLED) {
      made->block = std::make_unique<isam::testing::DefinitionBlockDouble>();
      if (create_set(*made) != 0) std::abort();
      made->definition = *made->block->get(made->names[0], IX_SLOT_DEFINITION);
    }
    unregister_all();
    for (int i = 0; i < 3; ++i) made->files[i] = read_file(made->names[i]);
    if (made->files[0].empty() || made->files[1].empty()) std::abort();
    return made;
  }();
  return *p;
}

void damage(Bytes& bytes, const std::uint8_t* patches, std::size_t n) {
  for (; n >= 3 && !bytes.empty(); patches += 3, n -= 3) {
    const std::uint16_t at = codec::load_le16(patches);
    if (at == 0xFFFF) {
      const std::size_t cut = std::size_t{patches[2]} * 16;
      if (cut < bytes.size()) bytes.resize(cut);
      continue;
    }
    bytes[at % bytes.size()] = patches[2];
  }
}

void walk(int d) {
  const ixisamentry* data = ixisament(d);
  const wfils* file = tstfnm(d);
  if (data == nullptr || file == nullptr) return;
  Bytes record(file->hdr.record_length > 0 ? file->hdr.record_length : 1);
  for (int i = 0; i < IX_MAX_INDEXES; ++i) {
    const auto k = static_cast<std::int16_t>(data->key_map[i]);
    if (k < 0) break;
    const wfils* index = tstfnm(k);
    if (index == nullptr) continue;
    Bytes key(std::size_t{index->hdr.key_length} + 1);
    int steps = 0;
    for (std::uint32_t pos = FRSKEY(k, key.data()); pos != 0 && steps < kWalkLimit;
         pos = NXTKEY(k, key.data()), ++steps) {
      if (REDREC(d, pos, record.data()) != 0) continue;
      ixputk(k, record.data(), pos, 1, static_cast<std::uint32_t>(record.size()));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  Pristine& p = pristine();
  if (size < 2) return 0;
  const int target = input[0] % 4;
  const auto mode = static_cast<std::int16_t>(input[1] & kModeBits);

  Bytes files[3] = {p.files[0], p.files[1], p.files[2]};
  Bytes definition = p.definition;
  if (target == 0)
    damage(p.block ? definition : files[0], input + 2, size - 2);
  else
    damage(files[target - 1], input + 2, size - 2);
  for (int i = 0; i < 3; ++i) write_file(p.names[i], files[i]);
  if (p.block) p.block->put(p.names[0], IX_SLOT_DEFINITION, definition);

  if (INTISAMX(6, 32, 4, 6, 0) != 0) std::abort();
  const int d = OPNRFIL(-1, p.names[0].c_str(), mode);
  if (d >= 0) {
    walk(d);
    CLRFIL(static_cast<std::int16_t>(d));
  }
  CLISAM();
  unregister_all();
  return 0;
}
