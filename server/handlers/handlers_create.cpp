// Request 31: a new company file from the client's collating sequence,
// field-name table and conditional-index table.
#include <cstring>
#include <vector>

#include "server/handlers/handler_support.h"

using namespace server_handlers;

namespace {

constexpr std::uint32_t kTableCountSize = 2;

// A table block converted from network order, with a zero byte behind it so
// that no string of it reaches past the block; Size() is the block's own.
class TableBlock {
 public:
  explicit TableBlock(CPointer& block) : fSize(block.SizeOf()) {
    CNetworkToHostByteOrderHelper::StringTable(block);
    fBytes.assign(fSize + 1, '\0');
    if (fSize > 0) std::memcpy(fBytes.data(), static_cast<const void*>(block), fSize);
  }
  std::uint32_t Size() const { return fSize; }
  const char* At(std::uint32_t offset) const { return fBytes.data() + offset; }
  std::int16_t Count() const {
    std::int16_t count = 0;
    if (fSize >= kTableCountSize) std::memcpy(&count, fBytes.data(), sizeof count);
    return count;
  }
  // The offset after the terminator of the string at offset; 0 when that
  // string does not end inside the block.
  std::uint32_t AfterString(std::uint32_t offset) const {
    for (std::uint32_t i = offset; i < fSize; ++i) {
      if (fBytes[i] == '\0') return i + 1;
    }
    return 0;
  }

 private:
  std::uint32_t fSize;
  std::vector<char> fBytes;
};

}  // namespace

void ServerDM::DMCreateDataShell(DM_GLOBAL* state, CMessage& message) {
  message.ResetCurrentIndex();
  const auto name = Next<CKVString>(message);
  auto sequenceBlock = Next<CPointer>(message);
  auto namesBlock = Next<CPointer>(message);
  auto expressionsBlock = Next<CPointer>(message);

  // A shorter sequence would be read as 256 entries past its end.
  const std::uint32_t sequenceSize = sequenceBlock.SizeOf();
  const CKVString path = CompanyFilePath(name);
  if (path.IsEmpty() || (sequenceSize != 0 && sequenceSize != kAlternateSequenceSize)) {
    AnswerBool(message, false);
    return;
  }
  std::vector<std::int16_t> sequence;
  if (sequenceSize != 0) {
    CNetworkToHostByteOrderHelper::PList(static_cast<void*>(sequenceBlock), sequenceSize, 2);
    sequence.resize(kAlternateSequenceSize / 2);
    std::memcpy(sequence.data(), static_cast<const void*>(sequenceBlock), kAlternateSequenceSize);
  }

  const TableBlock names(namesBlock);
  const TableBlock expressions(expressionsBlock);
  const std::uint32_t afterMemberTag = names.Size() > kTableCountSize ? names.AfterString(kTableCountSize) : 0;
  const std::uint32_t afterListTag = afterMemberTag != 0 ? names.AfterString(afterMemberTag) : 0;
  if (names.Count() <= 2 || afterListTag == 0 || (expressions.Size() != 0 && expressions.Size() < kTableCountSize)) {
    AnswerBool(message, false);
    return;
  }

  DMCreateInfo info;
  info.fDataFilePath = path;
  info.fAltSequence = sequence.empty() ? nullptr : sequence.data();
  info.fFieldNames = names.At(afterListTag);
  info.fFieldNamesLength = names.Size() - afterListTag;
  info.fFillerNames = 1;
  if (expressions.Size() != 0) {
    info.fCondIndexExprs = expressions.At(kTableCountSize);
    info.fCondIndexExprsLength = expressions.Size() - kTableCountSize;
  }
  info.fMemberEndTag = names.At(kTableCountSize);
  info.fListEndTag = names.At(afterMemberTag);
  AnswerBool(message, Manager().DMCreateTAVODat(HandleOf(state), &info, 2));
}
