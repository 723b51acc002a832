// Feeds arbitrary resource chains and definition blocks to the resource
// layer.
//
// Input: the bytes of a fixed-length data file of 128-byte records after its
// header, i.e. starting with the anchor; the header says the file ends where
// the input does. The file is opened (which reads its definition block) and
// every GETRES mode, a definition-block read, an add, an update and a delete
// are run over it. Whatever the bytes, each call must end with a result or
// an error, without reading or writing outside its buffers or the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "codec/byte_order.h"
#include "isam/core/instance.h"
#include "isam/file/file_create.h"
#include "isam/file/file_open_close.h"
#include "isam/file/initialise.h"
#include "isam/format/file_header.h"
#include "isam/store/definition_file.h"
#include "isam/store/resources.h"

namespace {

constexpr int kFile = 1;
constexpr std::size_t kHeader = isam::kFileHeaderSize;

struct setup {
  std::string name;
  std::vector<std::uint8_t> header;

  setup() {
    char folder[] = "/tmp/resfuzz.XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    name = std::string(folder) + "/f.dat";
    if (INTREEX(6, 16, 16, 6, 0) != 0) std::abort();
    if (CREDAT(kFile, name.c_str(), 128, 0, 0) != 0 || CLSFIL(kFile, 0) != 0) std::abort();
    FILE* f = std::fopen(name.c_str(), "rb");
    header.resize(kHeader);
    if (f == nullptr || std::fread(header.data(), 1, kHeader, f) != kHeader) std::abort();
    std::fclose(f);
  }
};

void write_file(const setup& s, const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes = s.header;
  const auto end = static_cast<std::uint32_t>(kHeader + size - 1);
  codec::store_le32(bytes.data() + 0, end);
  codec::store_le32(bytes.data() + 8, end);
  bytes.insert(bytes.end(), data, data + size);
  FILE* f = std::fopen(s.name.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
}

std::vector<std::uint8_t> resource(std::uint32_t type, std::uint32_t number, const char* name,
                                   std::size_t contents) {
  std::vector<std::uint8_t> b(8);
  std::memcpy(b.data(), &type, 4);
  std::memcpy(b.data() + 4, &number, 4);
  b.insert(b.end(), name, name + std::strlen(name) + 1);
  b.resize(b.size() + contents, 0x5A);
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static setup s;
  if (size < 31 || size > 1 << 16) return 0;
  write_file(s, data, size);
  if (OPNFIL(kFile, s.name.c_str(), 0) != 0) return 0;

  std::vector<std::uint8_t> buffer(4096);
  const ixresid ids[] = {{5, 1, nullptr, 0}, {0, 0, "VER_INFO", 0}, {0, 0, nullptr, 128}};
  for (int mode : {IX_GR_EXACT, IX_GR_TYPE, IX_GR_FIRST_USER, IX_GR_NAME, IX_GR_POSITION, IX_GR_AFTER}) {
    for (const ixresid& id : ids) {
      GETRES(kFile, id, buffer.data(), static_cast<std::uint32_t>(buffer.size()), mode);
      GETRES(kFile, id, buffer.data(), 20, mode | IX_GR_INFO);
    }
  }
  ixdefreq request;
  request.contents = buffer.data();
  request.length = static_cast<std::uint32_t>(buffer.size());
  request.slot = 2;
  GETDEFBLK(kFile, request);

  const std::vector<std::uint8_t> small = resource(5, IX_RES_NEXT_NUMBER, "new", 4);
  ADDRES(kFile, small.data(), static_cast<std::uint32_t>(small.size()));
  const std::vector<std::uint8_t> large = resource(5, 1, "moved", 300);
  UPDRES(kFile, large.data(), static_cast<std::uint32_t>(large.size()));
  DELRES(kFile, 5, 1);
  CLSFIL(kFile, 0);
  return 0;
}
