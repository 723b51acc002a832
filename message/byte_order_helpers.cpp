/*
 * Reverses, in place, the bytes of the numbers inside blocks of host data. Each public conversion
 * reduces its argument to a byte address, with a size where the block's length varies, and hands
 * it to a local swap helper or to SwapNumericFields with the record type's own field table.
 * Nothing marks a block as converted, so a second call on it undoes the first.
 */
#include "message/byte_order_helpers.h"

#include <bit>

#include "codec/byte_order.h"
#include "foundation/handles.h"

namespace {

constexpr bool kHostIsNetworkOrder = std::endian::native == std::endian::big;

// The skip test comes before the unsigned subtraction, which would otherwise wrap, and the item
// size test keeps the division from a zero divisor. With size 11, item_size 4 and skip 2, count is
// 9 / 4 = 2: bytes 2 to 9 are reversed and byte 10 stays.
void SwapItems(std::uint8_t* bytes, std::uint32_t size, std::uint32_t item_size, std::uint32_t skip) {
  if (kHostIsNetworkOrder || bytes == nullptr || item_size < 2 || skip >= size) return;
  std::uint32_t const count = (size - skip) / item_size;
  std::uint8_t* item = bytes + skip;
  for (std::uint32_t i = 0; i < count; ++i, item += item_size) codec::reverse_bytes(item, item_size);
}

void SwapStringTableCount(std::uint8_t* table, std::uint32_t size) {
  if (kHostIsNetworkOrder || table == nullptr || size < 2) return;
  codec::reverse_bytes(table, 2);
}

std::uint8_t* HandleBytes(char** h) {
  return h != nullptr ? reinterpret_cast<std::uint8_t*>(*h) : nullptr;
}

}  // namespace

void ByteOrderConversion::HList(char** list, std::uint32_t item_size, std::uint32_t skip) {
  SwapItems(HandleBytes(list), CMemory::SizeOf(list), item_size, skip);
}

void ByteOrderConversion::PList(void* block, std::uint32_t size, std::uint32_t item_size,
                                std::uint32_t skip) {
  SwapItems(static_cast<std::uint8_t*>(block), size, item_size, skip);
}

void ByteOrderConversion::VersionInfo(VER_INFO& record) {
  SwapNumericFields(record.bytes, VER_INFO::kNumericFields);
}

void ByteOrderConversion::DMConfig(DMINIT_STRUCT& record) {
  SwapNumericFields(record.bytes, DMINIT_STRUCT::kNumericFields);
}

void ByteOrderConversion::NodeStored(IMNodeStored* record) {
  if (record != nullptr) SwapNumericFields(record->bytes, IMNodeStored::kNumericFields);
}

void ByteOrderConversion::NodeStoredList(char** records) {
  std::uint8_t* bytes = HandleBytes(records);
  if (bytes == nullptr) return;
  // The division drops a partial record at the end: 120 bytes give 2 records and leave 16 bytes
  // untouched.
  std::uint32_t const count = CMemory::SizeOf(records) / IMNodeStored::kSize;
  for (std::uint32_t i = 0; i < count; ++i) {
    SwapNumericFields(bytes + i * IMNodeStored::kSize, IMNodeStored::kNumericFields);
  }
}

void ByteOrderConversion::StringTable(char** table) {
  SwapStringTableCount(HandleBytes(table), CMemory::SizeOf(table));
}

void ByteOrderConversion::StringTable(CPointer& table) {
  SwapStringTableCount(static_cast<std::uint8_t*>(table.GetData()), table.SizeOf());
}
