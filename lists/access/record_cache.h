// The records one list build has read, by member file and identifier. A
// build writes nothing and the server serves one request at a time, so a
// record a build reads again (a sort's keys of the lines its walk read, a
// card every line names) has the bytes it had at the first read: the cache
// hands those out instead of a second read through the Data Manager.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class RecordCache {
 public:
  // Record bytes kept at most in one build; reads beyond it are not kept.
  static constexpr std::size_t kDefaultLimit = std::size_t{64} << 20;

  explicit RecordCache(std::size_t limit = kDefaultLimit) : mLimit(limit) {}
  // The memory of what was kept goes back to a pool the process keeps (up
  // to kDefaultLimit bytes, shared by every cache) for the next build to
  // fill, which then costs no first touches; a Forget does the same.
  ~RecordCache();
  RecordCache(RecordCache const&) = delete;
  RecordCache& operator=(RecordCache const&) = delete;

  // A build begins and ends; builds inside a build share its records. The
  // outermost end forgets them all (and gives their memory back).
  // `keepWalks`: the records a walk steps through are read again later (a
  // sort follows), so they are worth a copy; a build that reads them only
  // once keeps just the records it looks up by identifier. A scope inside
  // one that keeps its walks keeps them too.
  void Begin(bool keepWalks = true);
  void End();
  bool Active() const { return mDepth > 0; }
  bool KeepsWalks() const { return mDepth > 0 && mKeepWalks; }
  // Forgets every record kept, the build going on (after a write).
  void Forget();

  // Keeps the record image of member `file` (its identifier from the
  // header at byte 8) while a build is active; nothing for identifier 0,
  // an image too short to hold it, one already kept, or past the limit.
  void Keep(std::int16_t file, std::uint8_t const* bytes, std::int32_t length);
  // Room in the table for `more` records beyond those kept, made at once:
  // a walk that is about to keep many records then rehashes nothing as it
  // goes. Kept records and what Find answers do not change; nothing when
  // memory runs out (Keep then grows the table as it needs).
  void Reserve(std::size_t more);
  // The kept image of (file, id): its bytes (valid until the next Forget
  // or the outermost End) and length. False when none is kept or no build
  // is active.
  bool Find(std::int16_t file, std::int32_t id, std::uint8_t const*& bytes, std::int32_t& length) const;
  // Asks the processor for the slot a Find of (file, id) looks at first,
  // for a caller that knows the records it will ask for a few finds ahead:
  // the table is far larger than the processor's caches and each find of a
  // scattered identifier otherwise waits for memory. Changes nothing.
  void Prefetch(std::int16_t file, std::int32_t id) const;

  std::size_t Count() const { return mCount; }
  // The records of member `file` kept, and their bytes.
  std::size_t CountOf(std::int16_t file) const;
  std::size_t BytesOf(std::int16_t file) const;
  // The record bytes Keep takes yet before the limit.
  std::size_t Room() const { return mLimit - std::min(mKept, mLimit); }
  // Changes at every Forget (and so at the outermost End): what was kept
  // beside the cache under an older generation is stale.
  std::uint64_t Generation() const { return mGeneration; }

 private:
  struct Slot {
    std::uint64_t key = 0;  // 0: empty
    std::uint8_t const* bytes = nullptr;
    std::uint32_t length = 0;
  };
  static std::uint64_t KeyOf(std::int16_t file, std::int32_t id);
  // The slot where key's probe begins.
  std::size_t HomeOf(std::uint64_t key) const;
  // The slot of key, or the empty slot where it would go.
  std::size_t Probe(std::uint64_t key) const;
  // Rehashes into a table of `slots` (a power of two, above twice the
  // count); false, the table unchanged, when memory runs out.
  bool Rehash(std::size_t slots);
  bool Grow();
  // Room for `length` bytes in the last chunk, a new chunk taken if needed;
  // null when none can be had.
  std::uint8_t* Room(std::size_t length);

  std::size_t mLimit;
  int mDepth = 0;
  bool mKeepWalks = false;
  std::uint64_t mGeneration = 0;
  std::size_t mCount = 0;
  std::size_t mKept = 0;     // record bytes kept
  // Per member file (numbers below kFiles; others are not counted).
  static constexpr std::size_t kFiles = 64;
  std::size_t mCountOf[kFiles] = {};
  std::size_t mBytesOf[kFiles] = {};
  std::vector<Slot> mSlots;  // a power of two long, at most half full
  // The slot Find found last: kept records never move or change, so it
  // stays right until Forget.
  mutable Slot mLast;
  // The bytes in chunks that never move, so growing copies nothing.
  std::vector<std::unique_ptr<std::uint8_t[]>> mChunks;
  std::size_t mChunkUsed = 0;  // of the last chunk
};
