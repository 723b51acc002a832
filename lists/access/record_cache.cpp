#include "lists/access/record_cache.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>

#include "codec/byte_order.h"
#include "schema/member_files.h"

namespace {

constexpr std::size_t kFirstSlots = 64;
constexpr unsigned kBlockBits = 4;
// Larger than any record, so a record always fits a fresh chunk.
constexpr std::size_t kChunkSize = std::size_t{1} << 20;
// Chunks a build gave back, kept for the next one: memory the process has
// touched already costs no page faults. At most one build's limit of them.
constexpr std::size_t kPooledChunks = RecordCache::kDefaultLimit / kChunkSize;

class ChunkPool {
 public:
  // A chunk of kChunkSize bytes, pooled or new; null when none can be had.
  std::unique_ptr<std::uint8_t[]> Take() {
    {
      std::lock_guard<std::mutex> const lock(mMutex);
      if (mCount > 0) return std::move(mChunks[--mCount]);
    }
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[kChunkSize]);
  }
  // Keeps the chunk for a later Take while there is room, else frees it.
  void Give(std::unique_ptr<std::uint8_t[]> chunk) {
    std::lock_guard<std::mutex> const lock(mMutex);
    if (mCount < kPooledChunks) mChunks[mCount++] = std::move(chunk);
  }

 private:
  std::mutex mMutex;
  std::unique_ptr<std::uint8_t[]> mChunks[kPooledChunks];
  std::size_t mCount = 0;
};

// Never destroyed: a cache that outlives the statics (one of a static
// object) still gives its chunks back at its end. Null when memory ran out
// at the first use: chunks are then taken new and freed.
ChunkPool* Pool() {
  static ChunkPool* const pool = new (std::nothrow) ChunkPool;
  return pool;
}

std::unique_ptr<std::uint8_t[]> TakeChunk() {
  ChunkPool* const pool = Pool();
  if (pool != nullptr) return pool->Take();
  return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[kChunkSize]);
}

void GiveChunk(std::unique_ptr<std::uint8_t[]> chunk) {
  if (ChunkPool* const pool = Pool(); pool != nullptr) pool->Give(std::move(chunk));
}

}  // namespace

RecordCache::~RecordCache() { Forget(); }

void RecordCache::Begin(bool keepWalks) {
  mKeepWalks = (mDepth > 0 && mKeepWalks) || keepWalks;
  ++mDepth;
}

void RecordCache::End() {
  if (mDepth == 0) return;
  if (--mDepth == 0) {
    mKeepWalks = false;
    Forget();
  }
}

void RecordCache::Forget() {
  ++mGeneration;
  mLast = {};
  mCount = 0;
  mKept = 0;
  std::fill(std::begin(mCountOf), std::end(mCountOf), 0);
  std::fill(std::begin(mBytesOf), std::end(mBytesOf), 0);
  std::vector<Slot>().swap(mSlots);
  for (std::unique_ptr<std::uint8_t[]>& chunk : mChunks) GiveChunk(std::move(chunk));
  std::vector<std::unique_ptr<std::uint8_t[]>>().swap(mChunks);
  mChunkUsed = 0;
}

std::uint64_t RecordCache::KeyOf(std::int16_t file, std::int32_t id) {
  // Never 0: the file's bits carry a marker bit.
  return (std::uint64_t{static_cast<std::uint16_t>(file)} | 0x10000u) << 32 | static_cast<std::uint32_t>(id);
}

std::size_t RecordCache::HomeOf(std::uint64_t key) const {
  // Fibonacci hashing spreads blocks of 16 identifiers over the table and
  // keeps each block's slots side by side: walks and sorts read records in
  // (nearly) ascending identifiers, which then touch a few cache lines per
  // block instead of one per record, and sparse identifiers still spread.
  std::uint64_t const block = key >> kBlockBits;
  return (static_cast<std::size_t>((block * 0x9E3779B97F4A7C15ull) >> 32) << kBlockBits |
          static_cast<std::size_t>(key & ((1u << kBlockBits) - 1))) &
         (mSlots.size() - 1);
}

std::size_t RecordCache::Probe(std::uint64_t key) const {
  std::size_t const mask = mSlots.size() - 1;
  std::size_t at = HomeOf(key);
  while (mSlots[at].key != 0 && mSlots[at].key != key) at = (at + 1) & mask;
  return at;
}

bool RecordCache::Rehash(std::size_t slots) {
  std::vector<Slot> old;
  try {
    old.swap(mSlots);
    mSlots.resize(slots);
  } catch (std::bad_alloc const&) {
    mSlots.swap(old);
    return false;
  }
  for (Slot const& slot : old) {
    if (slot.key != 0) mSlots[Probe(slot.key)] = slot;
  }
  return true;
}

bool RecordCache::Grow() { return Rehash(mSlots.empty() ? kFirstSlots : mSlots.size() * 2); }

void RecordCache::Reserve(std::size_t more) {
  if (mDepth == 0) return;
  // No more records than the bytes left below the limit hold at the
  // smallest image Keep takes: the table stays bounded whatever is asked.
  std::size_t const room = (mLimit - std::min(mKept, mLimit)) / (schema::kRecordIdOffset + 4);
  std::size_t const most = mCount + std::min(more, room);
  std::size_t slots = mSlots.empty() ? kFirstSlots : mSlots.size();
  while (most * 2 > slots) slots *= 2;
  if (slots != mSlots.size()) Rehash(slots);
}

std::uint8_t* RecordCache::Room(std::size_t length) {
  if (length > kChunkSize) return nullptr;
  if (mChunks.empty() || mChunkUsed + length > kChunkSize) {
    std::unique_ptr<std::uint8_t[]> chunk = TakeChunk();
    if (chunk == nullptr) return nullptr;
    try {
      mChunks.push_back(std::move(chunk));
    } catch (std::bad_alloc const&) {
      GiveChunk(std::move(chunk));
      return nullptr;
    }
    mChunkUsed = 0;
  }
  std::uint8_t* const at = mChunks.back().get() + mChunkUsed;
  mChunkUsed += length;
  return at;
}

void RecordCache::Keep(std::int16_t file, std::uint8_t const* bytes, std::int32_t length) {
  if (mDepth == 0 || bytes == nullptr || length < schema::kRecordIdOffset + 4) return;
  auto const id = static_cast<std::int32_t>(codec::load_be32(bytes + schema::kRecordIdOffset));
  if (id == 0) return;
  auto const size = static_cast<std::size_t>(length);
  if (mKept + size > mLimit) return;
  if ((mCount + 1) * 2 > mSlots.size() && !Grow()) return;
  std::uint64_t const key = KeyOf(file, id);
  std::size_t const at = Probe(key);
  if (mSlots[at].key == key) return;
  std::uint8_t* const room = Room(size);
  if (room == nullptr) return;
  std::memcpy(room, bytes, size);
  mSlots[at] = {key, room, static_cast<std::uint32_t>(size)};
  mKept += size;
  ++mCount;
  if (auto const f = static_cast<std::size_t>(static_cast<std::uint16_t>(file)); f < kFiles) {
    ++mCountOf[f];
    mBytesOf[f] += size;
  }
}

std::size_t RecordCache::CountOf(std::int16_t file) const {
  auto const f = static_cast<std::size_t>(static_cast<std::uint16_t>(file));
  return f < kFiles ? mCountOf[f] : 0;
}

std::size_t RecordCache::BytesOf(std::int16_t file) const {
  auto const f = static_cast<std::size_t>(static_cast<std::uint16_t>(file));
  return f < kFiles ? mBytesOf[f] : 0;
}

bool RecordCache::Find(std::int16_t file, std::int32_t id, std::uint8_t const*& bytes, std::int32_t& length) const {
  if (mDepth == 0 || mCount == 0 || id == 0) return false;
  std::uint64_t const key = KeyOf(file, id);
  // A sort asks for each element's record several times in a row.
  if (mLast.key != key) {
    Slot const& slot = mSlots[Probe(key)];
    if (slot.key == 0) return false;
    mLast = slot;
  }
  bytes = mLast.bytes;
  length = static_cast<std::int32_t>(mLast.length);
  return true;
}

void RecordCache::Prefetch(std::int16_t file, std::int32_t id) const {
  if (mDepth == 0 || mCount == 0) return;
  // A slot may straddle two cache lines; the probe reads its key first.
  __builtin_prefetch(&mSlots[HomeOf(KeyOf(file, id))].key);
}
