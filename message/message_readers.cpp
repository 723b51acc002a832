#include "message/message.h"

// ---- cursor ------------------------------------------------------------------

void CMessage::ResetCurrentIndex() {
  mCurrentIndex = 0;
  mExtractionOffset = kHeaderSize < GetLength() ? kHeaderSize : GetLength();
}

CMessage::CElement CMessage::GetCurrentElement() const {
  if (!CanGetNext()) return CElement();
  return CElement(Bytes(), mExtractionOffset, GetLength());
}

std::uint8_t CMessage::GetCurrentElementType() const { return GetCurrentElement().GetType(); }

void CMessage::AdvancePast(CElement const& element) {
  if (!CanGetNext()) return;
  if (element.IsInside()) {
    ++mCurrentIndex;
    mExtractionOffset += static_cast<std::uint32_t>(element.GetSize());
  } else {
    // Out of bytes: nothing further can be read, whatever the count says.
    mCurrentIndex = mCount;
    mExtractionOffset = GetLength();
  }
}

void CMessage::IncrementCurrentIndex() { AdvancePast(GetCurrentElement()); }

void CMessage::ReseatCursor() {
  std::int32_t const index = mCurrentIndex;
  ResetCurrentIndex();
  // As if the cursor had read its way there: it stops at the count, or at
  // the end of the bytes when an element before it does not fit.
  std::int32_t const stop = index < mCount ? index : mCount;
  if (stop > 0) {
    std::uint64_t offset = 0;
    if (LocateElement(stop, offset)) {
      mCurrentIndex = stop;
      mExtractionOffset = static_cast<std::uint32_t>(offset);
    } else {
      mCurrentIndex = mCount;
      mExtractionOffset = GetLength();
    }
  }
  if (mCurrentIndex < index) mCurrentIndex = index;
}

void CMessage::GetNextULong(std::uint32_t& value) {
  CElement const element = GetCurrentElement();
  element.GetDataULong(value);
  AdvancePast(element);
}

void CMessage::GetNextLong(std::int32_t& value) {
  CElement const element = GetCurrentElement();
  element.GetDataLong(value);
  AdvancePast(element);
}

void CMessage::GetNext(void* destination, std::uint32_t size) {
  CElement const element = GetCurrentElement();
  element.GetData(destination, size);
  AdvancePast(element);
}

void CMessage::GetNext(FileSpec& spec) {
  CKVString path;
  ReadNext(path);
  spec.Set(path);
}
