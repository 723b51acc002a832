// The member-file control block's view of the member as a whole: its stored
// record layout (field information, byte-order conversion, field names), its
// conditional indexes, its approximate size, and opening a member by the
// definition it stores itself.
#include <algorithm>
#include <cstring>

#include "codec/byte_order.h"
#include "datamanager/engine/dm_codes.h"
#include "datamanager/members/isam_fcb.h"
#include "datamanager/engine/stored_ifil.h"
#include "foundation/mu_array_list.h"
#include "isam/access/cond_index.h"
#include "isam/core/errors.h"
#include "isam/format/field_types.h"
#include "isam/core/instance.h"
#include "isam/store/isam_definition.h"
#include "isam/core/isam_error.h"
#include "isam/access/isam_set.h"
#include "isam/store/layout_image.h"
#include "isam/access/layout_store.h"
#include "isam/tree/node_buffer.h"
#include "isam/core/registry.h"

namespace {

constexpr std::uint32_t kFieldInfoSize = 4;   // {16-bit type, 16-bit length}
constexpr std::size_t kFieldNameItem = 32;    // a field name and its zero fill in the name list

// Size estimate: a node of 2048 bytes holds 2034 bytes of entries of key
// length + 4, filled to 40 % on average; a superfile member's records and
// nodes carry 18 bytes more each.
constexpr std::uint64_t kFileBase = 2048;
constexpr std::uint32_t kNodeEntryBytes = 2034;
constexpr std::uint64_t kNodeBytes = 2048;
constexpr std::uint64_t kSuperfileNodeBytes = 2066;
constexpr std::uint64_t kSuperfileRecordExtra = 18;
// Added to the record length of a block that is variable, whether that length comes from the block
// or from the caller of CalculateApproxFileSize.
constexpr std::uint32_t kVariableRecordExtra = 10;
constexpr std::uint64_t kLayoutExtra = 236;

// All four fields must match. A row with only a null name is still a field: it counts in the
// layout, and AddLayoutNamesToList merely skips it.
bool isEndRow(const DATOBJ& row) {
  return row.name == nullptr && row.type == 0 && row.length == 0 && row.end_mark == IX_LAYOUT_END_MARK;
}

// The caller makes sure the prefix lies within the record before calling. The bytes 01 02 give 258
// when read big-endian and 513 when read little-endian.
std::uint32_t readPrefix(const std::uint8_t* bytes, std::uint8_t width, bool bigEndian) {
  switch (width) {
    case 1: return bytes[0];
    case 2: return bigEndian ? codec::load_be16(bytes) : codec::load_le16(bytes);
    default: return bigEndian ? codec::load_be32(bytes) : codec::load_le32(bytes);
  }
}

}  // namespace

// Calls `row` once with the whole array, not once per row, and returns its result. The rows and
// their names lie in a scratch buffer that is held only for this call, so the callback must copy
// whatever it wants to keep. Failures to get the buffer carry the caller's function code; failures
// of the layout itself carry kDMFnGetLayoutList.
template <typename RowFn>
DMError IsamFCB::WalkLayoutRows(std::int32_t dmFunction, RowFn row) {
  if (fOwner == nullptr) return dmError(kDMInternal, dmFunction);
  const DMScratchBuffer scratch(*fOwner);
  if (scratch.get() == nullptr) return dmError(kDMInternal, dmFunction);
  const std::int32_t size = GETLAYOUT(fFileNumber, kDMScratchSize, scratch.get(), isam::IX_LAYOUT_ROWS);
  if (size == 0) return dmEngineError(kDMFnGetLayoutList, kIxFnGETLAYOUT, LastEngineError());
  if (size < 0 || static_cast<std::uint32_t>(size) > kDMScratchSize) return dmError(kDMInternal, kDMFnGetLayoutList);
  // The rows head the buffer, the names they point to follow them.
  const auto* rows = reinterpret_cast<const DATOBJ*>(scratch.get());
  // The scan for the end row stops at the number of whole rows the returned size could hold, so a
  // layout without an end row is refused instead of being read past its data. The count handed on
  // leaves the end row out.
  const std::size_t most = static_cast<std::size_t>(size) / sizeof(DATOBJ);
  std::size_t count = 0;
  while (count < most && !isEndRow(rows[count])) ++count;
  if (count == most) return dmError(kDMInternal, kDMFnGetLayoutList);
  return row(rows, count);
}

// A zero length and a null buffer make the engine answer with the size the layout needs, which is
// the length to give GetLayoutList. A layout of size 0 is an error here, not an empty success.
DMError IsamFCB::GetLayoutSize(std::uint32_t* size) {
  *size = 0;
  const std::int32_t needed = GETLAYOUT(fFileNumber, 0, nullptr, isam::IX_LAYOUT_ROWS);
  if (needed <= 0) return dmEngineError(kDMFnGetLayoutSize, kIxFnGETLAYOUT, LastEngineError());
  *size = static_cast<std::uint32_t>(needed);
  return {};
}

// The engine's answer is the size needed, which can exceed the buffer given; that case is refused,
// so success means the whole layout fitted.
DMError IsamFCB::GetLayoutList(void* buffer, std::uint32_t length) {
  const std::int32_t needed = GETLAYOUT(fFileNumber, length, buffer, isam::IX_LAYOUT_ROWS);
  if (needed <= 0) return dmEngineError(kDMFnGetLayoutList, kIxFnGETLAYOUT, LastEngineError());
  if (static_cast<std::uint32_t>(needed) > length) return dmError(kDMInternal, kDMFnGetLayoutList);
  return {};
}

DMError IsamFCB::InitLayoutFieldInfo() {
  return WalkLayoutRows(kDMFnInitLayoutFieldInfo, [this](const DATOBJ* rows, std::size_t count) -> DMError {
    // Three fields take 12 bytes. A layout without fields leaves the size at 0, which
    // FlipRecordBasedOnLayout takes as not built yet, so the layout is read again on its next
    // call.
    if (!fFieldInfo.SetSize(static_cast<std::uint32_t>(count * kFieldInfoSize))) {
      return dmError(kDMNoMemory, kDMFnInitLayoutFieldInfo);
    }
    if (count == 0) return {};
    auto* info = static_cast<std::uint8_t*>(fFieldInfo.Lock());
    if (info == nullptr) return dmError(kDMNoMemory, kDMFnInitLayoutFieldInfo);
    for (std::size_t i = 0; i < count; ++i) {
      std::memcpy(info + i * kFieldInfoSize, &rows[i].type, 2);
      std::memcpy(info + i * kFieldInfoSize + 2, &rows[i].length, 2);
    }
    fFieldInfo.Unlock();
    return {};
  });
}

// Converts a record in place, field by field, by reversing the leading `reversed` bytes of each.
// The field information is built on first use and kept for later calls.
DMError IsamFCB::FlipRecordBasedOnLayout(void* record, std::uint32_t length, bool toFile) {
  if (fFieldInfo.GetSize() == 0) {
    if (const DMError built = InitLayoutFieldInfo(); built.fErrorCode != 0) return built;
  }
  const DMError refused = dmError(kDMBadRecordImage, kDMFnFlipRecordBasedOnLayout);
  if (record == nullptr || length == 0) return refused;
  const auto* info = static_cast<const std::uint8_t*>(fFieldInfo.Lock());
  if (info == nullptr) return dmError(kDMNoMemory, kDMFnFlipRecordBasedOnLayout);
  const std::uint32_t fields = fFieldInfo.GetSize() / kFieldInfoSize;
  auto* bytes = static_cast<std::uint8_t*>(record);

  // One walk checks, the second converts: an image the layout does not fit
  // is handed back exactly as it came. A prefix's value is read in host
  // order, so before its reversal on the way to file order and after it on
  // the way back; the checking walk reads it in the order the image is in.
  auto walk = [&](bool apply) -> bool {
    std::uint32_t at = 0;
    for (std::uint32_t i = 0; i < fields; ++i) {
      std::uint16_t type = 0;
      std::uint16_t fieldLength = 0;
      std::memcpy(&type, info + i * kFieldInfoSize, 2);
      std::memcpy(&fieldLength, info + i * kFieldInfoSize + 2, 2);
      const isam::FieldType* t = isam::find_field_type(type);
      // Running out of bytes while fields remain means the image does not fit, just as an unknown
      // field type does.
      if (t == nullptr || at >= length) return false;
      const std::uint32_t room = length - at;
      std::uint32_t size = 0;
      switch (t->rule) {
        case isam::FieldWidth::fixed:
          size = t->width;
          break;
        case isam::FieldWidth::row_length:
          size = static_cast<std::uint32_t>(fieldLength) + t->prefix;
          break;
        // The closing zero belongs to the field: the bytes 41 42 00 make a size of 3, and the next
        // field starts after the zero.
        case isam::FieldWidth::delimited: {
          const void* zero = std::memchr(bytes + at, 0, room);
          if (zero == nullptr) return false;
          size = static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(zero) - (bytes + at)) + 1;
          break;
        }
        case isam::FieldWidth::prefixed:
          if (t->prefix > room) return false;
          // With toFile set the image is still big-endian, otherwise little-endian. For a two-byte
          // prefix 00 05 on the way to the file, the size is 2 + 5 = 7. It has to be worked out
          // before the reversal below, which could turn the prefix into 05 00 and its value into
          // 1280.
          size = t->prefix + readPrefix(bytes + at, t->prefix, toFile);
          break;
      }
      // A field must take at least one byte and end within the record, and the bytes to reverse
      // must lie inside the field, or the reversal would disturb its neighbour.
      if (size == 0 || size > room || t->reversed > size) return false;
      if (apply) std::reverse(bytes + at, bytes + at + t->reversed);
      at += size;
    }
    // Bytes left over after the last field also count as a misfit; the fields must cover the
    // record exactly.
    return at == length;
  };
  // The block stays locked through both walks because `info` points into it, and it is unlocked
  // whether or not the image fits.
  const bool fits = walk(false);
  if (fits) walk(true);
  fFieldInfo.Unlock();
  return fits ? DMError{} : refused;
}

// Appends the named fields in layout order, then one closing item: the marker, or an empty name
// when it is null. Nameless rows are skipped, so an item's place in the list need not equal its
// field number. On failure the names already added stay in the list.
DMError IsamFCB::AddLayoutNamesToList(MUArrayList& list, const char* marker) {
  if (list.GetDataSize() != static_cast<short>(kFieldNameItem)) return dmError(kDMInternal, kDMFnAddLayoutNamesToList);
  auto add = [&list](const char* name) -> DMError {
    const std::size_t n = strnlen(name, kFieldNameItem);
    // A name may have at most 31 bytes, so that a zero always ends the item. A longer one is
    // refused, not cut short.
    if (n >= kFieldNameItem) return dmError(kDMInternal, kDMFnAddLayoutNamesToList);
    char item[kFieldNameItem] = {};
    std::memcpy(item, name, n);
    if (list.Add(-1, item) < 0) return dmError(kDMNoMemory, kDMFnAddLayoutNamesToList);
    return {};
  };
  return WalkLayoutRows(kDMFnAddLayoutNamesToList, [&](const DATOBJ* rows, std::size_t count) -> DMError {
    for (std::size_t i = 0; i < count; ++i) {
      if (rows[i].name == nullptr) continue;
      if (const DMError e = add(rows[i].name); e.fErrorCode != 0) return e;
    }
    return add(marker != nullptr ? marker : "");
  });
}

// Packs one text per index, in index order, followed by the marker and its zero. `length` brings
// in the room and takes out the bytes used; it changes only on success, though the buffer may be
// partly written by then. Two indexes without a condition and a null marker give three zero bytes
// and a length of 3.
DMError IsamFCB::AddConditionalIndexsToList(char* buffer, std::uint32_t& length, const char* marker) {
  const DMError noRoom = dmError(kDMInternal, kDMFnAddConditionalIndexsToList);
  if (buffer == nullptr) return noRoom;
  const std::uint32_t room = length;
  std::uint32_t used = 0;
  for (int n = 1; n <= fIndexCount; ++n) {
    // The engine answers a text's length or its error alike: the errors it
    // leaves behind tell them apart.
    uerr(0);
    ierr(0, 0);
    const std::int32_t got = GETCIDX(fFileNumber + n, room - used, buffer + used);
    const int e = ixWNGV->isam_err != 0 ? ixWNGV->isam_err : ixWNGV->uerr_cod;
    if (e != 0) return dmEngineError(kDMFnAddConditionalIndexsToList, kIxFnGETCIDX, e);
    if (got == 0) {
      if (used >= room) return noRoom;
      // An index without a condition still gets an empty text, so that a text's position tells
      // which index it belongs to.
      buffer[used++] = '\0';
    } else {
      // A negative answer becomes a very large unsigned number and is refused here too.
      if (static_cast<std::uint32_t>(got) > room - used) return noRoom;
      used += static_cast<std::uint32_t>(got);
    }
  }
  const std::size_t markerLength = marker != nullptr ? std::strlen(marker) : 0;
  if (markerLength + 1 > room - used) return noRoom;
  if (markerLength > 0) std::memcpy(buffer + used, marker, markerLength);
  buffer[used + markerLength] = '\0';
  length = used + static_cast<std::uint32_t>(markerLength) + 1;
  return {};
}

// Adds up records, index nodes and layout for a block that must be open. A count of -1 uses the
// member's present records and index entries, and a length of -1 the block's own; other negative
// values count as 0. For 1000 fixed records of 100 bytes outside a superfile, the records take 100
// * 1000 + 2048 = 102048 bytes.
DMError IsamFCB::CalculateApproxFileSize(std::uint32_t* size, bool superfileMember, std::int16_t recordLength,
                                         std::int32_t recordCount) {
  *size = 0;
  if (fFileNumber == -1) return dmError(kDMFileNotOpen, kDMFnCalculateApproxFileSize);
  std::uint32_t count = 0;
  if (recordCount == -1) {
    if (const DMError counted = GetNumRecords(&count); counted.fErrorCode != 0) return counted;
  } else {
    count = static_cast<std::uint32_t>(std::max<std::int32_t>(recordCount, 0));
  }
  std::uint64_t length = recordLength == -1 ? (IsVariable() ? fTypicalLength : fRecordLength)
                                            : static_cast<std::uint64_t>(std::max<std::int16_t>(recordLength, 0));
  if (IsVariable()) length += kVariableRecordExtra;
  std::uint64_t total = (length + (superfileMember ? kSuperfileRecordExtra : 0)) * count + kFileBase;

  StoredIFIL definition;
  switch (dmReadStoredIFIL(fFileNumber, definition)) {
    case StoredIFILRead::kRead:
      break;
    case StoredIFILRead::kNoMemory:
      return dmError(kDMNoMemory, kDMFnCalculateApproxFileSize);
    case StoredIFILRead::kEngineFailed:
      return dmEngineError(kDMFnCalculateApproxFileSize, kIxFnGETIFIL, LastEngineError());
  }
  const ifil& stored = definition.view.def;
  for (int i = 0; i < stored.index_count; ++i) {
    std::uint32_t entries = 0;
    if (recordCount == -1) {
      entries = IDXENT(fFileNumber + 1 + i);
      // Zero entries is also a valid answer for an empty index, so only the engine's error tells a
      // failure apart.
      if (entries == 0 && LastEngineError() != 0) {
        return dmEngineError(kDMFnCalculateApproxFileSize, kIxFnIDXENT, LastEngineError());
      }
    } else {
      entries = count;
    }
    // A key length of 10 gives 2034 / 14 = 145 entries per node, 58 of them counted as filled.
    // 1000 entries then need (1000 + 57) / 58 = 18 nodes, or 36864 bytes outside a superfile.
    const std::uint32_t perNode = kNodeEntryBytes / (static_cast<std::uint32_t>(std::max<std::int16_t>(stored.indexes[i].key_length, 0)) + 4);
    // A damaged stored key length must not divide by zero.
    const std::uint32_t usable = std::max<std::uint32_t>(perNode * 4 / 10, 1);
    // An empty index still counts as one node.
    const std::uint32_t counted = std::max<std::uint32_t>(entries, 1);
    const std::uint64_t nodes = (counted + usable - 1) / usable;
    total += nodes * (superfileMember ? kSuperfileNodeBytes : kNodeBytes);
  }
  std::uint32_t layout = 0;
  // A member whose layout cannot be sized gets no estimate at all: the error is returned and
  // `size` stays 0.
  if (const DMError sized = GetLayoutSize(&layout); sized.fErrorCode != 0) return sized;
  total += layout + kLayoutExtra;
  *size = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, UINT32_MAX));
  return {};
}

// "data!member" gives "member", while a path without '!' gives an empty string, which
// SetIsamFCBInitFromIFIL refuses. The result points into `path` and lasts no longer than it does.
const char* IsamFCB::GetFileNameFromPath(const char* path) {
  if (path == nullptr) return "";
  const char* bang = std::strrchr(path, '!');
  return bang != nullptr ? bang + 1 : "";
}

DMError IsamFCB::SetIsamFCBInitFromIFIL(std::int16_t filno, IsamFCBInit* init) {
  if (init == nullptr) return dmError(kDMInternal, kDMFnSetIsamFCBInitFromIFIL);
  *init = IsamFCBInit{};
  StoredIFIL definition;
  if (dmReadStoredIFIL(filno, definition) != StoredIFILRead::kRead) {
    return dmError(kDMNoMemory, kDMFnSetIsamFCBInitFromIFIL);
  }
  const ifil& stored = definition.view.def;
  const char* name = GetFileNameFromPath(stored.file_name);
  if (name[0] == '\0') return dmError(kDMInternal, kDMFnSetIsamFCBInitFromIFIL);
  // A block has room for 21 indexes; a file with more is no member.
  if (stored.index_count < 0 || stored.index_count > kMaxIndexesPerFile) {
    return dmError(kDMInternal, kDMFnSetIsamFCBInitFromIFIL);
  }
  // Copies at most kMemberNameSize - 1 bytes, cutting a longer name and leaving the last byte as
  // the reset above set it. The copy is needed because `name` points at the definition's text, and
  // `definition` ends with this call.
  std::memcpy(init->fName, name, strnlen(name, kMemberNameSize - 1));
  init->fRecordLength = stored.record_length;
  init->fTypicalLength = stored.record_length;
  init->fFileMode = static_cast<std::uint8_t>(stored.data_mode & kFileModeVariable);
  init->fIndexCount = static_cast<std::uint8_t>(stored.index_count);
  for (int i = 0; i < stored.index_count; ++i) {
    init->fKeyLengths[i] = static_cast<std::uint8_t>(stored.indexes[i].key_length & 0xFF);
  }
  return {};
}

// Opens the member first, since its definition can be read only through an open file number, then
// sets the block up from that definition.
DMError IsamFCB::OpenFileByName(DMGlobalBase* owner, const char* name) {
  if (fFileNumber != -1) return dmError(kDMAlreadyOpen, kDMFnOpenFileByName);
  if (owner == nullptr || name == nullptr) return dmError(kDMInternal, kDMFnOpenFileByName);
  int e = 0;
  const int filno = OpenMemberFile(owner, name, kMemberOpenMode, e);
  if (filno < 0) return dmEngineError(kDMFnOpenFileByName, kIxFnOPNRFILX, e);
  const auto opened = static_cast<std::int16_t>(filno);
  IsamFCBInit init;
  // The definition is read first because Initialize needs the filled `init`. If either step fails,
  // the file just opened is given up by its own number and the block cleared; the caller sees
  // kDMNoMemory whatever the cause.
  if (SetIsamFCBInitFromIFIL(opened, &init).fErrorCode != 0 || !Initialize(owner, &init, opened)) {
    CLRFIL(opened);
    Clear();
    return dmError(kDMNoMemory, kDMFnOpenFileByName);
  }
  return {};
}
