// Feeds arbitrary bytes to the selection criteria as the elements of a list
// request, then tests records of every member file with what was accepted,
// and reads fields of the catalogue by ids the input chooses.
//
// Whatever the counts, fields, links, offsets and types claim, no read may
// leave a record or a value buffer, a link walk must end, and every record
// taken must be given back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/byte_order.h"
#include "lists/records/list_errors.h"
#include "lists/request/comparison_criteria.h"
#include "message/message.h"
#include "schema/member_record_sizes.h"
#include "testing/lists/memory_file_reads.h"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

// Records 1 to 3 of every member file, their bytes a pattern so that links
// and texts lead somewhere; record 3 is short.
MemoryFileReads& Records() {
  static MemoryFileReads* access = [] {
    auto* made = new MemoryFileReads;
    for (std::int16_t file = 1; file <= 47; ++file) {
      for (std::int32_t id = 1; id <= 3; ++id) {
        std::size_t const size = id == 3 ? 40 : schema::defaultRecordLength(file);
        std::vector<std::uint8_t>& r = made->AddRecord(file, id, size);
        for (std::size_t i = 12; i < r.size(); ++i) r[i] = static_cast<std::uint8_t>((i * 7 + id) % 5);
      }
    }
    return made;
  }();
  return *access;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  MemoryFileReads& access = Records();
  std::vector<std::uint8_t> bytes(12);
  codec::store_be32(bytes.data(), 117);
  codec::store_be32(bytes.data() + 4, static_cast<std::uint32_t>(size));
  codec::store_be32(bytes.data() + 8, static_cast<std::uint32_t>(12 + size));
  bytes.insert(bytes.end(), data, data + size);
  CMessage message(bytes.data(), bytes.size());

  ComparisonCriteria criteria(access);
  int const error = criteria.InitWithMessage(message);
  require(error == 0 || error == kListErrorBadCriteria);
  require(criteria.GetCriteriaCount() <= ComparisonCriteria::kMaxCriteria);
  require(criteria.GetDataFieldCount() <= ComparisonCriteria::kMaxDataFields);
  for (std::int32_t id = -3; id <= 3; ++id) criteria.PassCriteria(id);

  // Field ids from the input's first bytes, read for records 1 to 3.
  char value[kValueBufferSize];
  for (std::size_t i = 0; i + 1 < size && i < 16; i += 2) {
    auto const field = static_cast<std::int16_t>(codec::load_be16(data + i));
    for (std::int32_t id = 1; id <= 3; ++id) criteria.GetFieldReader().RWGetField(id, field, value);
  }
  require(access.HeldCount() == 0);
  return 0;
}
