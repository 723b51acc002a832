// Feeds arbitrary file headers and file contents to the open, and then the
// nodes such a file claims to have to the node buffers.
//
// Input: 1 byte choosing the open mode, the 128-byte header (zero-filled
// when short), then the bytes after it (at most 16 KB). Whatever the header
// says, the open must refuse the file with an error or open it; an opened
// index (or variable-length file) then has its root, its leftmost leaf and
// its first nodes requested, for the host and every member, and is closed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "isam/control/file_control.h"
#include "isam/core/status_log.h"
#include "isam/file/file_open_close.h"
#include "isam/file/initialise.h"
#include "isam/format/file_header.h"
#include "isam/tree/node_buffer.h"

namespace {

constexpr std::size_t kHeader = isam::kFileHeaderSize;
constexpr std::size_t kMaxBody = 16384;
constexpr int kFilno = 1;
constexpr int kModes[] = {0, 0x0001, 0x0008, 0x0009, 0x4000, 0x2000, 0x0004, 0x0100};

struct Setup {
  std::string folder;
  std::string file;
  std::string log;
  Setup() {
    char pattern[] = "/tmp/header_fuzz.XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    folder = pattern;
    file = folder + "/file.dat";
    log = folder + "/" + IX_STATUS_LOG_NAME;
    ixsetlogdir(folder.c_str());
    if (INTREEX(6, 247, 16, 6, 0) != 0) std::abort();
  }
};

void write_file(const std::string& name, const uint8_t* data, std::size_t size) {
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) std::abort();
  uint8_t header[kHeader] = {};
  for (std::size_t i = 0; i < kHeader && i < size; ++i) header[i] = data[i];
  ssize_t ignored = ::write(fd, header, kHeader);
  if (size > kHeader) ignored = ::write(fd, data + kHeader, size - kHeader);
  (void)ignored;
  ::close(fd);
}

void request_nodes(wfils& index) {
  const uint32_t node = index.hdr.node_size;
  const uint32_t candidates[] = {index.hdr.root_node, index.hdr.leftmost_leaf, node, 2 * node,
                                 3 * node, node + 18};
  for (uint32_t at : candidates) (void)ixgetnod(0, at, index);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static Setup setup;
  if (size < 1) return 0;
  const int mode = kModes[data[0] % (sizeof kModes / sizeof kModes[0])];
  ++data;
  --size;
  if (size > kHeader + kMaxBody) size = kHeader + kMaxBody;
  write_file(setup.file, data, size);
  ::unlink(setup.log.c_str());

  if (OPNFIL(kFilno, setup.file.c_str(), mode) == 0) {
    wfils* host = tstfnm(kFilno);
    if (host != nullptr && host->hdr.file_type != IX_TYPE_FIXED)
      for (wfils* f = host; f != nullptr; f = f->next_member) request_nodes(*f);
    (void)CLSFIL(kFilno, 0);
  }
  if (TSTFILNUM(kFilno) != 0) std::abort();   // every path leaves the number free
  return 0;
}
