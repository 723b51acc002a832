// Feeds arbitrary record spaces to the variable-length record operations.
//
// Input: 1 byte choosing the file (0: a standalone variable-length file,
// 1: a superfile host opened with its member "DATA!M"), 8 bytes of
// operations, then the file's bytes after its headers (at most 16 KB). The
// headers themselves are sound; whatever lies in the record spaces, reads,
// lengths, writes, frees and allocations at positions drawn from the input
// must end in an error or succeed, never read or write past a buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "codec/byte_order.h"
#include "isam/control/file_control.h"
#include "isam/core/registry.h"
#include "isam/core/status_log.h"
#include "isam/file/file_create.h"
#include "isam/file/file_open_close.h"
#include "isam/file/initialise.h"
#include "isam/record/var_record.h"

namespace {

constexpr std::size_t kOps = 8;
constexpr std::size_t kMaxBody = 16384;
constexpr int kFilno = 1;
constexpr int kMember = 5;

struct Setup {
  std::string folder;
  std::string standalone;
  std::string host;
  std::string log;
  std::vector<uint8_t> standalone_image;
  std::vector<uint8_t> host_image;
  uint32_t standalone_body = 0;   // where the fuzzed bytes start
  uint32_t host_body = 0;

  Setup() {
    char pattern[] = "/tmp/var_record_fuzz.XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    folder = pattern;
    standalone = folder + "/var.dat";
    host = folder + "/DATA";
    log = folder + "/" + IX_STATUS_LOG_NAME;
    ixsetlogdir(folder.c_str());
    if (INTREEX(6, 247, 16, 6, 0) != 0) std::abort();
    // The engine writes the sound headers once; the inputs replace the rest.
    if (CREDAT(kFilno, standalone.c_str(), 10, 0, 0x0004 | IX_FM_NO_RESOURCES) != 0) std::abort();
    standalone_body = tstfnm(kFilno)->hdr.logical_end + 1;
    if (CLSFIL(kFilno, 0) != 0) std::abort();
    if (CREDAT(kFilno, host.c_str(), 0, 0, 0x0200 | IX_FM_NO_RESOURCES) != 0) std::abort();
    if (CREDAT(kMember, (host + "!M").c_str(), 0, 0, 0x0004 | IX_FM_NO_RESOURCES) != 0) std::abort();
    host_body = tstfnm(kFilno)->hdr.logical_end + 1;
    if (CLSFIL(kFilno, 0) != 0) std::abort();
    standalone_image = read(standalone, standalone_body);
    host_image = read(host, host_body);
  }

  static std::vector<uint8_t> read(const std::string& name, uint32_t n) {
    std::vector<uint8_t> out(n);
    int fd = ::open(name.c_str(), O_RDONLY);
    if (fd < 0 || ::read(fd, out.data(), n) != static_cast<ssize_t>(n)) std::abort();
    ::close(fd);
    return out;
  }
};

// The sound headers, then the input's bytes, with the file's logical end
// moved to cover them.
void write_file(const std::string& name, std::vector<uint8_t> image, uint32_t end_field, const uint8_t* body,
                std::size_t size) {
  const uint32_t last = static_cast<uint32_t>(image.size() + size - 1);
  codec::store_le32(image.data() + end_field, last);
  codec::store_le32(image.data() + end_field - 8, last);
  int fd = ::open(name.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0) std::abort();
  ssize_t ignored = ::write(fd, image.data(), image.size());
  ignored = ::write(fd, body, size);
  (void)ignored;
  ::close(fd);
}

void run(int filno, const uint8_t* ops, uint32_t first, uint32_t end) {
  std::vector<uint8_t> buffer(512, 0x5A);
  for (std::size_t i = 0; i < kOps; ++i) {
    const uint32_t at = first + (ops[i] >> 3) * ((end - first) / 32 + 1);
    switch (ops[i] & 7) {
      case 0: (void)RDVREC(filno, at, buffer.data(), static_cast<int32_t>(buffer.size())); break;
      case 1: (void)GTVLEN(filno, at); break;
      case 2: (void)WRTVREC(filno, at, buffer.data(), ops[i] % 64); break;
      case 3: (void)RETVREC(filno, at); break;
      case 4: (void)iRDVREC(filno, at, buffer.data(), 8, 0); break;
      default: {
        const uint32_t got = NEWVREC(filno, 8u + ops[i]);
        if (got != 0) (void)WRTVREC(filno, got, buffer.data(), 8u + ops[i]);
        break;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static Setup setup;
  if (size < 1 + kOps) return 0;
  const bool superfile = (data[0] & 1) != 0;
  const uint8_t* ops = data + 1;
  data += 1 + kOps;
  size -= 1 + kOps;
  if (size > kMaxBody) size = kMaxBody;
  ::unlink(setup.log.c_str());

  if (!superfile) {
    write_file(setup.standalone, setup.standalone_image, 8, data, size);
    if (OPNFIL(kFilno, setup.standalone.c_str(), 0) == 0) {
      run(kFilno, ops, setup.standalone_body, setup.standalone_body + static_cast<uint32_t>(size));
      (void)CLSFIL(kFilno, 0);
    }
  } else {
    write_file(setup.host, setup.host_image, 8, data, size);
    if (OPNFIL(kMember, (setup.host + "!M").c_str(), 0) == 0) {
      run(kMember, ops, setup.host_body, setup.host_body + static_cast<uint32_t>(size));
      (void)CLSFIL(chkopn(setup.host.c_str(), 0), 0);
    }
  }
  // Every path leaves the numbers free, the automatically opened host's too.
  for (int filno : {kFilno, kMember, 245, 246})
    if (TSTFILNUM(filno) != 0) std::abort();
  return 0;
}
