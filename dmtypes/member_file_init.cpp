/*
 * Packs file definitions into fixed-size images. The member image starts with the plain file image
 * and appends the zero-record block, so both forms agree on their first 38 bytes.
 */
#include "dmtypes/member_file_init.h"

#include <cstring>

#include "codec/byte_order.h"

void encodeKeyBlock(std::uint8_t fileMode, std::uint8_t indexCount,
                    const std::uint8_t (&keyLengths)[kMaxIndexesPerFile], std::uint8_t spare,
                    std::uint8_t* out) {
  out[0] = fileMode;
  out[1] = indexCount;
  // All 21 lengths are copied whatever indexCount says, which keeps the spare byte at offset 23.
  // The caller must provide 24 bytes at out.
  std::memcpy(out + 2, keyLengths, kMaxIndexesPerFile);
  out[2 + kMaxIndexesPerFile] = spare;
}

void encodeZeroRecBlock(std::int16_t memberFileNumber, std::uint16_t zeroRecSize,
                        const char (&zeroRecName)[kZeroRecNameSize], std::uint8_t* out) {
  codec::store_le16(out + 0, static_cast<std::uint16_t>(memberFileNumber));
  codec::store_le16(out + 2, zeroRecSize);
  std::memcpy(out + 4, zeroRecName, kZeroRecNameSize);
}

void encodeIsamFCBInit(const IsamFCBInit& init, std::span<std::uint8_t, kIsamFCBInitSize> out) {
  std::uint8_t* p = out.data();
  std::memcpy(p, init.fName, kMemberNameSize);
  codec::store_le32(p + 6, init.fRecordLength);
  codec::store_le32(p + 10, init.fTypicalLength);
  // The name and two lengths take 6 + 4 + 4 = 14 bytes; the 24-byte key block then ends the image
  // at 38.
  encodeKeyBlock(init.fFileMode, init.fIndexCount, init.fKeyLengths, init.fSpare, p + 14);
}

void encodeMEMFCBInit(const MEMFCBInit& init, std::span<std::uint8_t, kMEMFCBInitSize> out) {
  encodeIsamFCBInit(init, out.first<kIsamFCBInitSize>());
  encodeZeroRecBlock(init.fMemberFileNumber, init.fZeroRecSize, init.fZeroRecName,
                     out.data() + kIsamFCBInitSize);
}
