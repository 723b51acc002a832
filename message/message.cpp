/*
 * Keeps the header words in step with mID and mCount. Bytes from outside come in through Assign:
 * TakeHeader loads the fields from them, then Init builds a header if the store is empty and
 * rewinds the cursor. The setters and Empty go the other way, from the fields into the header.
 * Assign accepts bytes as they are, so a caller must ask IsMessageBuffered or IsValid before
 * relying on them.
 */
#include "message/message.h"

#include <cstring>

namespace {

// Writes {id, count, length} at the start of header.
void WriteHeader(std::uint8_t* header, std::int32_t id, std::int32_t count, std::uint32_t length) {
  StreamInfo info(header);
  info.SetId(id);
  info.SetCount(count);
  info.SetLength(length);
}

}  // namespace

CMessage::CMessage(std::int32_t id) : mID(id) {
  std::uint8_t header[kHeaderSize];
  WriteHeader(header, id, 0, kHeaderSize);
  AppendBytes(header, kHeaderSize);
  // Index and count keep their initial 0, so only the byte offset is set: element 0 starts right
  // behind the header.
  mExtractionOffset = kHeaderSize;
}

CMessage::CMessage(std::uint8_t const* bytes, std::size_t n) { Assign(bytes, n); }

// The remembered lookup position is not copied: mFoundIndex stays -1, so the first lookup in the
// copy walks from the first element.
CMessage::CMessage(CMessage const& other)
    : CDynamicBuffer(other), mID(other.mID), mCurrentIndex(other.mCurrentIndex), mCount(other.mCount) {
  ReseatCursor();
}

CMessage& CMessage::operator=(CMessage const& other) {
  if (this != &other) {
    CDynamicBuffer::operator=(other);
    mID = other.mID;
    mCount = other.mCount;
    mCurrentIndex = other.mCurrentIndex;
    mFoundIndex = -1;
    ReseatCursor();
  }
  return *this;
}

bool CMessage::Assign(std::uint8_t const* bytes, std::size_t n) {
  bool const copied = CDynamicBuffer::Assign(bytes, n);
  // Emptying first lets TakeHeader set ID and count to 0 and Init try to build a fresh header.
  if (!copied) CDynamicBuffer::Empty();
  TakeHeader();
  Init();
  return copied;
}

void CMessage::TakeHeader() {
  if (GetLength() < kHeaderSize) {
    mID = 0;
    mCount = 0;
    return;
  }
  StreamInfo info(Bytes());
  mID = info.GetId();
  mCount = info.GetCount();
}

void CMessage::Init() {
  if (GetLength() == 0) {
    mID = 0;
    mCount = 0;
    EnsureHeader();
  }
  ResetCurrentIndex();
}

bool CMessage::EnsureHeader() {
  if (GetLength() >= kHeaderSize) return true;
  // One to eleven bytes are dropped, because elements appended behind a partial header would not
  // start at offset 12.
  CDynamicBuffer::Empty();
  mCount = 0;
  std::uint8_t* header = AppendSpace(kHeaderSize);
  if (header == nullptr) return false;
  WriteHeader(header, mID, 0, kHeaderSize);
  return true;
}

void CMessage::SetID(std::int32_t id) {
  mID = id;
  if (GetLength() == 0) {
    EnsureHeader();
  } else if (GetLength() >= kHeaderSize) {
    StreamInfo(Bytes()).SetId(id);
  }
}

void CMessage::SetElements(std::int32_t count) {
  mCount = count;
  if (GetLength() >= kHeaderSize) StreamInfo(Bytes()).SetCount(count);
}

void CMessage::SetStreamSize() {
  if (GetLength() >= kHeaderSize) StreamInfo(Bytes()).SetLength(GetLength());
}

void CMessage::WriteHeaderCount() {
  StreamInfo info(Bytes());
  info.SetCount(mCount);
  info.SetLength(GetLength());
}

void CMessage::Empty() {
  if (GetLength() >= kHeaderSize) {
    // The ID is the field's: the header may hold another one after a
    // receive that failed half-way.
    Truncate(kHeaderSize);
    mCount = 0;
    WriteHeader(Bytes(), mID, 0, kHeaderSize);
  } else {
    EnsureHeader();
  }
  ResetCurrentIndex();
}

std::uint8_t const* CMessage::GetDataBuffer() const {
  return GetLength() >= kHeaderSize ? Bytes() + kHeaderSize : nullptr;
}

bool CMessage::IsMessageBuffered() const {
  return GetLength() >= kHeaderSize &&
         codec::load_be32(Bytes() + StreamInfo::GetLengthRange().location) == GetLength();
}

// An element takes at least its type byte: 15 bytes, 3 of them body, can hold 3 elements but not
// 4.
bool CMessage::CountFitsBytes(std::int32_t count, std::uint32_t length) {
  if (count < 0) return false;
  // A header alone passes whatever positive count it claims: every read
  // from it finds no element, and no byte is there to step over.
  return length <= kHeaderSize || static_cast<std::uint32_t>(count) <= length - kHeaderSize;
}

bool CMessage::IsValid() const {
  if (mID == 0) return false;
  if (GetLength() <= kHeaderSize) {
    if (GetLength() != kHeaderSize) return false;
  } else if (mCount < 1) {
    return false;
  }
  return CountFitsBytes(mCount, GetLength()) && IsMessageBuffered();
}
