// Compiled only with -DZV_BENCH_ENGINE=ON (see bench/engine_backend.h).
#include "bench/engine_backend.h"

#include <cstring>
#include <string>

#include "codec/byte_order.h"
#include "datamanager/engine/engine_calls.h"
#include "isam/access/isam_find.h"
#include "isam/access/isam_lock.h"
#include "isam/access/isam_record.h"
#include "isam/access/isam_set.h"
#include "isam/core/errors.h"
#include "isam/store/isam_definition.h"

namespace bench {

namespace {

// Segment modes: 1 an unsigned integer already most significant byte first
// in the record, 0 bytes as they are.
constexpr std::int16_t kUnsignedSegment = 1;
constexpr std::int16_t kByteSegment = 0;
constexpr std::int16_t kRecordPositionLength = 4;  // suffix of a duplicates key
constexpr std::size_t kTargetSize = 64;              // room for a key and its suffix
static_assert(kIndexes[kNameIndex].length + kRecordPositionLength <= kTargetSize);

class EngineBackend final : public BenchBackend {
 public:
  EngineBackend() {
    for (int k = 0; k < kIndexCount; ++k) {
      const IndexShape& shape = kIndexes[k];
      segments_[k] = iseg{static_cast<std::int16_t>(shape.offset), static_cast<std::int16_t>(shape.length),
                          k == kNameIndex ? kByteSegment : kUnsignedSegment};
      iidx& index = indexes_[k];
      index.key_length = static_cast<std::int16_t>(shape.length + (shape.duplicates ? kRecordPositionLength : 0));
      index.duplicates = shape.duplicates ? 1 : 0;
      index.segment_count = 1;
      index.segments = &segments_[k];
    }
    definition_.record_length = static_cast<std::uint16_t>(kRecordLength);
    definition_.index_count = kIndexCount;
    definition_.indexes = indexes_;
    // The record operations never read the stored definition; keeping none
    // spares the benchmark the definition-block layer.
    definition_.data_mode = IX_DM_NO_DEFINITION;
  }
  ~EngineBackend() override { close(); }

  const char* name() const override { return "engine"; }

  bool create(const std::string& folder) override {
    close();
    // The data manager's own start sizes, so that the numbers describe the
    // engine as the server runs it.
    const DMIsamStartSizes& s = kDMIsamStart;
    if (int rc = INTISAMX(s.indexBuffers, s.fileNumbers, s.sectors, s.dataBuffers, s.userProfile); rc != 0)
      return fail("INTISAMX", rc);
    initialised_ = true;
    path_ = folder + "/records";
    definition_.file_name = path_.c_str();
    definition_.data_filno = -1;
    if (int rc = CREIFIL(&definition_); rc != 0) return fail("CREIFIL", rc);
    data_filno_ = definition_.result_filno;
    return true;
  }

  bool insert(const Record& record) override {
    Record copy = record;  // the engine may write the serial segment into it
    const LockSpan span(*this);
    return span.ok() && check("ADDREC", ADDREC(data_filno_, copy.data()));
  }

  bool find(int index, KeyView key, Record& out) override {
    error_.clear();
    // The finders transform the target in place and the duplicates form
    // needs room for the position suffix.
    std::uint8_t target[kTargetSize] = {};
    std::memcpy(target, key.data(), key.size());
    const int filno = index_filno(index);
    const int rc = kIndexes[index].duplicates ? GTEREC(filno, target, out.data()) : EQLREC(filno, target, out.data());
    if (rc == IX_NO_MORE) return false;
    if (rc != 0) return fail(kIndexes[index].duplicates ? "GTEREC" : "EQLREC", rc);
    return same_key(key_of(out, index), key);
  }

  bool scan(int index, KeyView from, std::uint32_t count, std::vector<Record>& out) override {
    out.clear();
    if (count == 0) return true;
    std::uint8_t target[kTargetSize] = {};
    std::memcpy(target, from.data(), from.size());
    const int filno = index_filno(index);
    out.emplace_back();
    int rc = GTEREC(filno, target, out.back().data());
    while (rc == 0 && out.size() < count) {
      out.emplace_back();
      rc = NXTREC(filno, out.back().data());
    }
    if (rc == IX_NO_MORE) {
      out.pop_back();
      return true;
    }
    return rc == 0 || fail("NXTREC", rc);
  }

  bool rewrite(const Record& record) override {
    const LockSpan span(*this);
    if (!span.ok() || !make_current(record_id(record))) return false;
    Record copy = record;
    return check("RWTREC", RWTREC(data_filno_, copy.data()));
  }

  bool remove(std::uint32_t id) override {
    const LockSpan span(*this);
    return span.ok() && make_current(id) && check("DELREC", DELREC(data_filno_));
  }

  void close() override {
    if (data_filno_ >= 0) CLIFIL(&definition_);
    data_filno_ = -1;
    if (initialised_) CLISAM();
    initialised_ = false;
  }

 private:
  // The data manager's lock span around each change: lock mode 2 while the
  // record is found and changed, then mode 0, which frees every record lock
  // the change took (the new record's too).
  class LockSpan {
   public:
    explicit LockSpan(EngineBackend& backend) : ok_(backend.check("LKISAM", LKISAM(kLockSpanStart))) {}
    ~LockSpan() {
      if (ok_) LKISAM(kLockSpanEnd);
    }
    LockSpan(const LockSpan&) = delete;
    LockSpan& operator=(const LockSpan&) = delete;
    bool ok() const { return ok_; }

   private:
    bool ok_;
  };

  bool fail(const char* call, int rc) {
    error_ = std::string(call) + ": ISAM error " + std::to_string(rc);
    return false;
  }
  bool check(const char* call, int rc) { return rc == 0 || fail(call, rc); }

  // Index k of a set opened under data file number d has number d + 1 + k.
  int index_filno(int index) const { return data_filno_ + 1 + index; }

  bool make_current(std::uint32_t id) {
    std::uint8_t target[4];
    codec::store_be32(target, id);
    return check("EQLREC", EQLREC(index_filno(kIdIndex), target, scratch_.data()));
  }

  iseg segments_[kIndexCount] = {};
  iidx indexes_[kIndexCount] = {};
  ifil definition_{};
  std::string path_;
  bool initialised_ = false;
  int data_filno_ = -1;
  Record scratch_{};
};

}  // namespace

std::unique_ptr<BenchBackend> make_engine_backend() { return std::make_unique<EngineBackend>(); }

}  // namespace bench
