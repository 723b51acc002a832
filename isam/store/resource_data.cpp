#include "isam/store/resource_data.h"

#include <cstring>

#include "codec/byte_order.h"
#include "isam/control/fcb_io.h"
#include "isam/core/errors.h"
#include "isam/core/registry.h"
#include "isam/format/convert.h"
#include "isam/store/convert_definition.h"

namespace {

constexpr uint32_t kBlockHead = 280;   // type, number and the 272-byte head of a definition block
constexpr uint32_t kDataBlock = 1;
constexpr uint32_t kIndexBlock = 3;

bool engine_contents(uint32_t type, uint32_t number) { return type == 0 && number != 0; }

// The type and number at the start of `data`, from `from` order to `to`.
void convert_key(std::span<uint8_t> data, bool to_host) {
  for (uint32_t at = 0; at + 4 <= data.size() && at < IX_RES_KEY; at += 4) {
    uint8_t* p = data.data() + at;
    uint32_t v = 0;
    if (to_host) {
      v = codec::load_le32(p);
      std::memcpy(p, &v, sizeof v);
    } else {
      std::memcpy(&v, p, sizeof v);
      codec::store_le32(p, v);
    }
  }
}

}  // namespace

int ixredres(wfils& file, uint32_t position, const ixreshdr& h, uint8_t* buffer, uint32_t length,
             uint32_t& got) {
  got = 0;
  const uint32_t n = h.used < length ? h.used : length;
  if (n > 0 && buffer != nullptr) {
    if (int rc = ictio(IX_IOM_READ_RECORD, file, position + IX_RES_HDR, buffer, n, nullptr); rc != 0) return rc;
    got = n;
  }
  std::span<uint8_t> data(buffer, got);
  if (engine_contents(h.type, h.number)) {
    std::span<uint8_t> converted = data;
    if (got < h.used) {
      // Of a part only a block's head can be converted: its slots may lie
      // past what was read.
      const bool block = h.number == kDataBlock || h.number == kIndexBlock;
      converted = block && got >= kBlockHead ? data.first(kBlockHead) : std::span<uint8_t>{};
    }
    if (!converted.empty())
      if (int rc = isam::convertfcr(file.hdr.features, h.number, converted, isam::kToHost); rc != 0)
        return uerr(rc);
  }
  convert_key(data, true);
  return uerr(got < h.used ? IX_RES_BUFFER : 0);
}

int ixresdisk(const wfils& file, std::span<uint8_t> data) {
  uint32_t type = 0, number = 0;
  std::memcpy(&type, data.data(), sizeof type);
  std::memcpy(&number, data.data() + 4, sizeof number);
  if (engine_contents(type, number))
    if (int rc = isam::convertfcr(file.hdr.features, number, data, isam::kToDisk); rc != 0) return uerr(rc);
  convert_key(data, false);
  return 0;
}
