// The workload on LMDB: the records keyed by their big-endian identifier in
// one database, and the two secondary indexes as databases of their own that
// map a key to the identifier (name: unique; day number: sorted duplicates,
// so equal days come in identifier order).
//
// Durability: one write transaction per operation, opened with MDB_NOSYNC, so
// each commit writes its pages to the operating system and never fsyncs.
// That matches the engine, whose record operations pwrite through without
// an fsync.
#include <lmdb.h>

#include <cstring>
#include <memory>
#include <string>

#include "bench/backend.h"
#include "codec/byte_order.h"

namespace bench {

namespace {

constexpr std::size_t kIdLength = 4;

MDB_val value_of(const std::uint8_t* data, std::size_t length) {
  return MDB_val{length, const_cast<std::uint8_t*>(data)};
}

// A transaction that aborts unless committed.
class Txn {
 public:
  Txn() = default;
  Txn(const Txn&) = delete;
  Txn& operator=(const Txn&) = delete;
  ~Txn() {
    if (txn_ != nullptr) mdb_txn_abort(txn_);
  }
  int begin(MDB_env* env, unsigned flags) { return mdb_txn_begin(env, nullptr, flags, &txn_); }
  int commit() {
    const int rc = mdb_txn_commit(txn_);
    txn_ = nullptr;
    return rc;
  }
  MDB_txn* get() const { return txn_; }

 private:
  MDB_txn* txn_ = nullptr;
};

// One read transaction kept for the backend's life and renewed for each
// read, which is how LMDB is meant to serve many short reads.
class ReadScope {
 public:
  explicit ReadScope(MDB_txn* txn) : txn_(txn) {}
  ReadScope(const ReadScope&) = delete;
  ReadScope& operator=(const ReadScope&) = delete;
  ~ReadScope() { mdb_txn_reset(txn_); }
  int renew() { return mdb_txn_renew(txn_); }
  MDB_txn* get() const { return txn_; }

 private:
  MDB_txn* txn_;
};

struct CursorCloser {
  void operator()(MDB_cursor* c) const { mdb_cursor_close(c); }
};
using Cursor = std::unique_ptr<MDB_cursor, CursorCloser>;

class LmdbBackend final : public BenchBackend {
 public:
  explicit LmdbBackend(std::uint32_t max_records) : max_records_(max_records) {}
  ~LmdbBackend() override { close(); }

  const char* name() const override { return "lmdb"; }

  bool create(const std::string& folder) override {
    close();
    if (int rc = mdb_env_create(&env_); rc != 0) return fail("env", rc);
    // The map only reserves address space; 2 KiB a record covers the record,
    // both index entries and the free pages of a copy-on-write tree.
    const std::size_t map_size = (std::size_t{64} << 20) + std::size_t{max_records_} * 2048;
    if (int rc = mdb_env_set_maxdbs(env_, kIndexCount); rc != 0) return fail("maxdbs", rc);
    if (int rc = mdb_env_set_mapsize(env_, map_size); rc != 0) return fail("mapsize", rc);
    if (int rc = mdb_env_open(env_, folder.c_str(), MDB_NOSYNC, 0660); rc != 0) return fail("open " + folder, rc);
    Txn txn;
    if (int rc = txn.begin(env_, 0); rc != 0) return fail("begin", rc);
    static constexpr unsigned kFlags[kIndexCount] = {MDB_CREATE, MDB_CREATE, MDB_CREATE | MDB_DUPSORT | MDB_DUPFIXED};
    for (int k = 0; k < kIndexCount; ++k)
      if (int rc = mdb_dbi_open(txn.get(), kIndexes[k].name, kFlags[k], &dbi_[k]); rc != 0) return fail("dbi", rc);
    if (int rc = txn.commit(); rc != 0) return fail("commit", rc);
    if (int rc = mdb_txn_begin(env_, nullptr, MDB_RDONLY, &read_txn_); rc != 0) return fail("begin", rc);
    mdb_txn_reset(read_txn_);
    return true;
  }

  bool insert(const Record& record) override {
    Txn txn;
    if (int rc = txn.begin(env_, 0); rc != 0) return fail("begin", rc);
    MDB_val id = id_value(record);
    MDB_val data = value_of(record.data(), kRecordLength);
    if (int rc = mdb_put(txn.get(), dbi_[kIdIndex], &id, &data, MDB_NOOVERWRITE); rc != 0) return fail("insert", rc);
    if (!put_secondary(txn.get(), record)) return false;
    if (int rc = txn.commit(); rc != 0) return fail("commit", rc);
    return true;
  }

  bool find(int index, KeyView key, Record& out) override {
    error_.clear();
    ReadScope txn(read_txn_);
    if (int rc = txn.renew(); rc != 0) return fail("renew", rc);
    MDB_val k = value_of(key.data(), key.size());
    MDB_val id = k;
    if (index != kIdIndex) {
      // mdb_get on a sorted-duplicates database yields the first duplicate.
      const int rc = mdb_get(txn.get(), dbi_[index], &k, &id);
      if (rc == MDB_NOTFOUND) return false;
      if (rc != 0) return fail("find", rc);
    }
    const int rc = read_record(txn.get(), id, out);
    if (rc == MDB_NOTFOUND && index == kIdIndex) return false;
    return rc == 0 || fail("find", rc);
  }

  bool scan(int index, KeyView from, std::uint32_t count, std::vector<Record>& out) override {
    out.clear();
    ReadScope txn(read_txn_);
    if (int rc = txn.renew(); rc != 0) return fail("renew", rc);
    MDB_cursor* opened = nullptr;
    if (int rc = mdb_cursor_open(txn.get(), dbi_[index], &opened); rc != 0) return fail("cursor", rc);
    const Cursor cursor(opened);  // closed before the read transaction is reset
    MDB_val k = value_of(from.data(), from.size());
    MDB_val v;
    int rc = mdb_cursor_get(cursor.get(), &k, &v, MDB_SET_RANGE);
    while (rc == 0 && out.size() < count) {
      out.emplace_back();
      if (index == kIdIndex) {
        if (!copy_record(v, out.back())) return false;
      } else if (int read = read_record(txn.get(), v, out.back()); read != 0) {
        return fail("scan: index entry without a record", read);
      }
      rc = mdb_cursor_get(cursor.get(), &k, &v, MDB_NEXT);
    }
    return rc == 0 || rc == MDB_NOTFOUND || fail("scan", rc);
  }

  bool rewrite(const Record& record) override {
    Txn txn;
    if (int rc = txn.begin(env_, 0); rc != 0) return fail("begin", rc);
    Record old;
    MDB_val id = id_value(record);
    if (int rc = read_record(txn.get(), id, old); rc != 0) return fail("rewrite", rc);
    // Only the index entries whose key changed are touched, as the engine's
    // rewrite does.
    for (int k = kNameIndex; k < kIndexCount; ++k) {
      if (same_key(key_of(old, k), key_of(record, k))) continue;
      if (!del_secondary(txn.get(), k, old) || !put_secondary_one(txn.get(), k, record)) return false;
    }
    MDB_val data = value_of(record.data(), kRecordLength);
    if (int rc = mdb_put(txn.get(), dbi_[kIdIndex], &id, &data, 0); rc != 0) return fail("rewrite", rc);
    if (int rc = txn.commit(); rc != 0) return fail("commit", rc);
    return true;
  }

  bool remove(std::uint32_t id_number) override {
    Txn txn;
    if (int rc = txn.begin(env_, 0); rc != 0) return fail("begin", rc);
    std::uint8_t id_bytes[kIdLength];
    codec::store_be32(id_bytes, id_number);
    MDB_val id = value_of(id_bytes, kIdLength);
    Record old;
    if (int rc = read_record(txn.get(), id, old); rc != 0) return fail("delete", rc);
    for (int k = kNameIndex; k < kIndexCount; ++k)
      if (!del_secondary(txn.get(), k, old)) return false;
    if (int rc = mdb_del(txn.get(), dbi_[kIdIndex], &id, nullptr); rc != 0) return fail("delete", rc);
    if (int rc = txn.commit(); rc != 0) return fail("commit", rc);
    return true;
  }

  void close() override {
    if (env_ == nullptr) return;
    if (read_txn_ != nullptr) mdb_txn_abort(read_txn_);
    read_txn_ = nullptr;
    mdb_env_close(env_);  // also closes the database handles
    env_ = nullptr;
  }

 private:
  bool fail(const std::string& what, int rc) {
    error_ = what + ": " + mdb_strerror(rc);
    return false;
  }

  static MDB_val id_value(const Record& record) {
    return value_of(record.data() + kIndexes[kIdIndex].offset, kIdLength);
  }

  bool copy_record(const MDB_val& data, Record& out) {
    if (data.mv_size != kRecordLength) {
      error_ = "stored value is not a record";
      return false;
    }
    std::memcpy(out.data(), data.mv_data, kRecordLength);
    return true;
  }

  // The record stored under `id`: 0, MDB_NOTFOUND, another LMDB error, or
  // MDB_CORRUPTED for a value that is not a record.
  int read_record(MDB_txn* txn, MDB_val id, Record& out) {
    MDB_val data;
    if (int rc = mdb_get(txn, dbi_[kIdIndex], &id, &data); rc != 0) return rc;
    return copy_record(data, out) ? 0 : MDB_CORRUPTED;
  }

  bool put_secondary_one(MDB_txn* txn, int index, const Record& record) {
    const KeyView key = key_of(record, index);
    MDB_val k = value_of(key.data(), key.size());
    MDB_val id = id_value(record);
    // NOOVERWRITE refuses a second record of the same name; on the sorted
    // duplicates database NODUPDATA refuses only the same (day, id) pair.
    const unsigned flags = kIndexes[index].duplicates ? MDB_NODUPDATA : MDB_NOOVERWRITE;
    if (int rc = mdb_put(txn, dbi_[index], &k, &id, flags); rc != 0)
      return fail(std::string("index ") + kIndexes[index].name, rc);
    return true;
  }

  bool put_secondary(MDB_txn* txn, const Record& record) {
    for (int k = kNameIndex; k < kIndexCount; ++k)
      if (!put_secondary_one(txn, k, record)) return false;
    return true;
  }

  bool del_secondary(MDB_txn* txn, int index, const Record& old) {
    const KeyView key = key_of(old, index);
    MDB_val k = value_of(key.data(), key.size());
    MDB_val id = id_value(old);
    // With duplicates the pair names the one entry; without, the key does.
    if (int rc = mdb_del(txn, dbi_[index], &k, kIndexes[index].duplicates ? &id : nullptr); rc != 0)
      return fail(std::string("index ") + kIndexes[index].name, rc);
    return true;
  }

  std::uint32_t max_records_;
  MDB_env* env_ = nullptr;
  MDB_txn* read_txn_ = nullptr;  // reset between reads
  MDB_dbi dbi_[kIndexCount] = {};
};

}  // namespace

std::unique_ptr<BenchBackend> make_lmdb_backend(std::uint32_t max_records) {
  return std::make_unique<LmdbBackend>(max_records);
}

}  // namespace bench
