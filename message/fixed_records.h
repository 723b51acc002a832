// The fixed records that travel in messages as raw bytes of their exact
// size: the Data Manager start-up record (DMINIT_STRUCT, 374 bytes), a
// company file's version record (VER_INFO, 24 bytes) and a registered
// user's record (IMNodeStored, 52 bytes).
//
// Each is a byte image with no padding, so that a Handle of them is an array
// of images. Its numbers are held in the host's native order: the program
// reads and writes them as numbers through Get16/Set16 and Get32/Set32. The
// conversion helpers (byte_order_helpers.h) turn exactly the fields listed
// in kNumericFields to big-endian before an image goes into a message and
// back after one is read. Texts and four-character codes are bytes and never
// change order.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "codec/byte_order.h"

// One multi-byte number of a fixed record: where it is and how wide.
struct NumericField {
  std::uint16_t offset;
  std::uint8_t width;  // 2 or 4
};

template <std::size_t N>
struct FixedRecordImage {
  static constexpr std::size_t kSize = N;

  std::uint8_t bytes[N] = {};

  // Native-order numbers at a field offset (offset + width within N).
  std::int16_t Get16(std::size_t offset) const { return static_cast<std::int16_t>(Load(offset, 2)); }
  void Set16(std::size_t offset, std::int16_t value) {
    Store(offset, 2, static_cast<std::uint16_t>(value));
  }
  std::int32_t Get32(std::size_t offset) const { return static_cast<std::int32_t>(Load(offset, 4)); }
  void Set32(std::size_t offset, std::int32_t value) {
    Store(offset, 4, static_cast<std::uint32_t>(value));
  }

  // A zero-terminated text field of width bytes: the characters before the
  // first zero (all width bytes when there is none).
  std::string_view GetText(std::size_t offset, std::size_t width) const {
    auto const* text = reinterpret_cast<char const*>(bytes + offset);
    std::size_t length = 0;
    while (length < width && text[length] != '\0') ++length;
    return {text, length};
  }
  // Writes text and zero-fills the rest of the field. A text of width
  // characters or more does not fit with its terminator: false, and the
  // field is left as it was.
  bool SetText(std::size_t offset, std::size_t width, std::string_view text) {
    if (text.size() >= width) return false;
    for (std::size_t i = 0; i < width; ++i) {
      bytes[offset + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0;
    }
    return true;
  }

 private:
  static constexpr bool kLittle = std::endian::native == std::endian::little;

  std::uint32_t Load(std::size_t offset, int width) const {
    std::uint8_t const* p = bytes + offset;
    if (width == 2) return kLittle ? codec::load_le16(p) : codec::load_be16(p);
    return kLittle ? codec::load_le32(p) : codec::load_be32(p);
  }
  void Store(std::size_t offset, int width, std::uint32_t v) {
    std::uint8_t* p = bytes + offset;
    if (width == 2) {
      auto const v16 = static_cast<std::uint16_t>(v);
      kLittle ? codec::store_le16(p, v16) : codec::store_be16(p, v16);
    } else {
      kLittle ? codec::store_le32(p, v) : codec::store_be32(p, v);
    }
  }
};

// The Data Manager start-up record, also the payload of the version reply.
struct DMINIT_STRUCT : FixedRecordImage<374> {
  static constexpr std::size_t kResult = 0;          // 16-bit: 0 or the failure code
  static constexpr std::size_t kMajorVersion = 2;    // 16-bit
  static constexpr std::size_t kMinorVersion = 4;    // 16-bit
  static constexpr std::size_t kReleaseStage = 6;    // 16-bit
  static constexpr std::size_t kThirdVersion = 8;    // 16-bit
  static constexpr std::size_t kVersionText = 10;    // 20 characters
  static constexpr std::size_t kVersionTextWidth = 20;
  static constexpr std::size_t kEngineVersion = 30;  // 3 x 16-bit
  static constexpr std::size_t kBundlePath = 36;     // 260 characters, ':' path
  static constexpr std::size_t kBundlePathWidth = 260;
  static constexpr std::size_t kFileTypes = 296;     // 3 x 4 characters
  static constexpr std::size_t kFileCreators = 308;  // 3 x 4 characters
  static constexpr std::size_t kNotifyHandle = 320;  // 32-bit
  static constexpr std::size_t kPathStyle = 324;     // 16-bit: 0, 1 or 2
  static constexpr std::size_t kUserName = 326;      // 16 characters
  static constexpr std::size_t kUserNameWidth = 16;
  static constexpr std::size_t kServerName = 342;    // 32 characters
  static constexpr std::size_t kServerNameWidth = 32;

  // Columns: offset, width.
  static constexpr NumericField kNumericFields[] = {
      {0, 2}, {2, 2}, {4, 2}, {6, 2}, {8, 2}, {30, 2}, {32, 2}, {34, 2}, {320, 4}, {324, 2},
  };

  // The four-character code i (0 company file, 1 lock file, 2 access
  // markers) of the types or creators.
  void SetFileType(int i, char const (&code)[5]) { SetCode(kFileTypes + 4 * i, code); }
  void SetFileCreator(int i, char const (&code)[5]) { SetCode(kFileCreators + 4 * i, code); }
  std::string_view GetFileType(int i) const { return CodeAt(kFileTypes + 4 * i); }
  std::string_view GetFileCreator(int i) const { return CodeAt(kFileCreators + 4 * i); }

 private:
  void SetCode(std::size_t offset, char const (&code)[5]) {
    for (int k = 0; k < 4; ++k) bytes[offset + k] = static_cast<std::uint8_t>(code[k]);
  }
  std::string_view CodeAt(std::size_t offset) const {
    return {reinterpret_cast<char const*>(bytes + offset), 4};
  }
};

// A company file's version record; only clients give its fields meaning.
struct VER_INFO : FixedRecordImage<24> {
  // Columns: offset, width. Bytes 4 to 11 are not a number.
  static constexpr NumericField kNumericFields[] = {
      {0, 2}, {2, 2}, {12, 2}, {14, 2}, {16, 4}, {20, 2}, {22, 2},
  };
};

// One registered user of a company file.
struct IMNodeStored : FixedRecordImage<52> {
  static constexpr std::size_t kRecordVersion = 0;           // 1 byte
  static constexpr std::size_t kProtocol = 1;                // 1 byte
  static constexpr std::size_t kUserID = 2;                  // 32-bit; 0: not registered
  static constexpr std::size_t kUserName = 6;                // 26 characters
  static constexpr std::size_t kUserNameWidth = 26;
  static constexpr std::size_t kNetworkID = 32;              // 16 bytes, not a number
  static constexpr std::size_t kNodeKind = 48;               // 16-bit: 1, 2 or 3
  static constexpr std::size_t kNotificationsRequested = 50; // 1 byte: 0 or 1

  // Columns: offset, width.
  static constexpr NumericField kNumericFields[] = {{2, 4}, {48, 2}};
};

static_assert(sizeof(DMINIT_STRUCT) == 374);
static_assert(sizeof(VER_INFO) == 24);
static_assert(sizeof(IMNodeStored) == 52);

// Reverses every listed number of an image in place on a little-endian host
// (nothing on a big-endian one): native order to big-endian and back.
void SwapNumericFields(std::uint8_t* image, std::span<NumericField const> fields);
