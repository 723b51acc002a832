// The workload on SQLite: one table whose integer primary key is the record
// identifier (the table's own B-tree), a unique index on the name and an
// index on the day number, all reached through prepared statements.
//
// Durability: every statement commits on its own (autocommit) into a
// write-ahead log with synchronous=OFF, so each operation is written to the
// operating system when it commits and nothing is ever fsynced. That matches
// the engine, whose record operations pwrite through without an fsync.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "bench/backend.h"
#include "codec/byte_order.h"

namespace bench {

namespace {

// The record bytes that no key column holds, in record order, so that a row
// keeps each byte once and the record comes back exactly.
constexpr std::size_t kBodyLength = kRecordLength - kIndexes[0].length - kIndexes[1].length - kIndexes[2].length;
static_assert(kIndexes[0].offset < kIndexes[1].offset && kIndexes[1].offset < kIndexes[2].offset,
              "pack_body walks the key segments in record order");

void pack_body(const Record& record, std::uint8_t* body) {
  std::size_t from = 0;
  for (const IndexShape& shape : kIndexes) {
    std::memcpy(body, record.data() + from, shape.offset - from);
    body += shape.offset - from;
    from = shape.offset + shape.length;
  }
  std::memcpy(body, record.data() + from, kRecordLength - from);
}

void unpack_body(const std::uint8_t* body, Record& record) {
  std::size_t from = 0;
  for (const IndexShape& shape : kIndexes) {
    std::memcpy(record.data() + from, body, shape.offset - from);
    body += shape.offset - from;
    from = shape.offset + shape.length;
  }
  std::memcpy(record.data() + from, body, kRecordLength - from);
}

struct StatementCloser {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

// Resets a statement after use so that its read lock on the snapshot ends.
class StatementUse {
 public:
  explicit StatementUse(sqlite3_stmt* s) : s_(s) {}
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;
  ~StatementUse() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }

 private:
  sqlite3_stmt* s_;
};

// Columns of every SELECT: id, name, date, body.
constexpr const char* kFindSql[kIndexCount] = {
    "SELECT id, name, date, body FROM rec WHERE id = ?1",
    "SELECT id, name, date, body FROM rec WHERE name = ?1",
    "SELECT id, name, date, body FROM rec WHERE date = ?1 ORDER BY date, id LIMIT 1",
};
constexpr const char* kScanSql[kIndexCount] = {
    "SELECT id, name, date, body FROM rec WHERE id >= ?1 ORDER BY id LIMIT ?2",
    "SELECT id, name, date, body FROM rec WHERE name >= ?1 ORDER BY name LIMIT ?2",
    "SELECT id, name, date, body FROM rec WHERE date >= ?1 ORDER BY date, id LIMIT ?2",
};

class SqliteBackend final : public BenchBackend {
 public:
  ~SqliteBackend() override { close(); }

  const char* name() const override { return "sqlite"; }

  bool create(const std::string& folder) override {
    close();
    const std::string path = folder + "/records.sqlite";
    // Made here so that an existing file is never reused and the database
    // gets owner and group access; SQLite takes an empty file as a new
    // database and gives its log the same mode.
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0660);
    if (fd < 0) return fail_text("create " + path + ": " + std::strerror(errno));
    ::close(fd);
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    db_ = db;
    if (rc != SQLITE_OK) return fail("open " + path);
    static constexpr const char* kSchema =
        "PRAGMA journal_mode = WAL;"
        "PRAGMA synchronous = OFF;"
        "CREATE TABLE rec (id INTEGER PRIMARY KEY, name BLOB NOT NULL, date INTEGER NOT NULL,"
        " body BLOB NOT NULL);"
        "CREATE UNIQUE INDEX rec_name ON rec (name);"
        "CREATE INDEX rec_date ON rec (date);";
    if (sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) return fail("schema");
    if (!prepare("INSERT INTO rec (id, name, date, body) VALUES (?1, ?2, ?3, ?4)", insert_) ||
        !prepare("UPDATE rec SET name = ?2, date = ?3, body = ?4 WHERE id = ?1", rewrite_) ||
        !prepare("DELETE FROM rec WHERE id = ?1", remove_))
      return false;
    for (int k = 0; k < kIndexCount; ++k)
      if (!prepare(kFindSql[k], find_[k]) || !prepare(kScanSql[k], scan_[k])) return false;
    return true;
  }

  bool insert(const Record& record) override { return write_row(insert_.get(), record, "insert"); }

  bool find(int index, KeyView key, Record& out) override {
    error_.clear();
    sqlite3_stmt* s = find_[index].get();
    StatementUse use(s);
    if (!bind_key(s, index, key)) return fail("bind");
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) return false;
    if (rc != SQLITE_ROW) return fail("find");
    return read_row(s, out);
  }

  bool scan(int index, KeyView from, std::uint32_t count, std::vector<Record>& out) override {
    out.clear();
    sqlite3_stmt* s = scan_[index].get();
    StatementUse use(s);
    if (!bind_key(s, index, from) || sqlite3_bind_int64(s, 2, count) != SQLITE_OK) return fail("bind");
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      out.emplace_back();
      if (!read_row(s, out.back())) return false;
    }
    return rc == SQLITE_DONE || fail("scan");
  }

  bool rewrite(const Record& record) override { return write_row(rewrite_.get(), record, "rewrite"); }

  bool remove(std::uint32_t id) override {
    sqlite3_stmt* s = remove_.get();
    StatementUse use(s);
    if (sqlite3_bind_int64(s, 1, id) != SQLITE_OK) return fail("bind");
    if (sqlite3_step(s) != SQLITE_DONE) return fail("delete");
    return sqlite3_changes(db_) == 1 || fail_text("delete: no record " + std::to_string(id));
  }

  void close() override {
    insert_.reset();
    rewrite_.reset();
    remove_.reset();
    for (int k = 0; k < kIndexCount; ++k) {
      find_[k].reset();
      scan_[k].reset();
    }
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = nullptr;
  }

 private:
  bool fail(const std::string& what) {
    return fail_text(what + ": " + (db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory"));
  }
  bool fail_text(std::string text) {
    error_ = std::move(text);
    return false;
  }

  bool prepare(const char* sql, Statement& out) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
      return fail(std::string("prepare ") + sql);
    out.reset(s);
    return true;
  }

  // Integer segments go in as integers, so that SQLite orders them as the
  // other systems order their big-endian bytes; the name as a blob (memcmp).
  static bool bind_key(sqlite3_stmt* s, int index, KeyView key) {
    if (index == kNameIndex) return sqlite3_bind_blob(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC) == SQLITE_OK;
    return sqlite3_bind_int64(s, 1, codec::load_be32(key.data())) == SQLITE_OK;
  }

  // Binds id, name, date and body of `record` (columns 1-4) and runs `s`,
  // which must change exactly one row.
  bool write_row(sqlite3_stmt* s, const Record& record, const char* what) {
    std::uint8_t body[kBodyLength];
    pack_body(record, body);
    const KeyView name = key_of(record, kNameIndex);
    StatementUse use(s);
    if (sqlite3_bind_int64(s, 1, record_id(record)) != SQLITE_OK ||
        sqlite3_bind_blob(s, 2, name.data(), static_cast<int>(name.size()), SQLITE_STATIC) != SQLITE_OK ||
        sqlite3_bind_int64(s, 3, record_date(record)) != SQLITE_OK ||
        sqlite3_bind_blob(s, 4, body, static_cast<int>(kBodyLength), SQLITE_STATIC) != SQLITE_OK)
      return fail("bind");
    if (sqlite3_step(s) != SQLITE_DONE) return fail(what);
    return sqlite3_changes(db_) == 1 || fail_text(std::string(what) + ": no record " + std::to_string(record_id(record)));
  }

  // Rebuilds the record from a row; a row whose columns do not fit the
  // record is reported, never copied.
  bool read_row(sqlite3_stmt* s, Record& out) {
    const std::int64_t id = sqlite3_column_int64(s, 0);
    const std::int64_t date = sqlite3_column_int64(s, 2);
    const void* name = sqlite3_column_blob(s, 1);
    const int name_length = sqlite3_column_bytes(s, 1);
    const void* body = sqlite3_column_blob(s, 3);
    const int body_length = sqlite3_column_bytes(s, 3);
    if (id < 0 || id > 0xFFFFFFFF || date < 0 || date > 0xFFFFFFFF || name == nullptr ||
        name_length != kIndexes[kNameIndex].length || body == nullptr || body_length != static_cast<int>(kBodyLength))
      return fail_text("row does not hold a record");
    unpack_body(static_cast<const std::uint8_t*>(body), out);
    codec::store_be32(out.data() + kIndexes[kIdIndex].offset, static_cast<std::uint32_t>(id));
    std::memcpy(out.data() + kIndexes[kNameIndex].offset, name, kIndexes[kNameIndex].length);
    codec::store_be32(out.data() + kIndexes[kDateIndex].offset, static_cast<std::uint32_t>(date));
    return true;
  }

  sqlite3* db_ = nullptr;
  Statement insert_, rewrite_, remove_;
  Statement find_[kIndexCount], scan_[kIndexCount];
};

}  // namespace

std::unique_ptr<BenchBackend> make_sqlite_backend() { return std::make_unique<SqliteBackend>(); }

}  // namespace bench
