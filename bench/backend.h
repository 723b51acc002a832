// What the benchmark asks of each storage system. One object holds one open
// database with a data set of workload records and its three indexes
// (bench/workload.h). Every operation is its own unit of durability: it is
// written through to the operating system before the call returns, but never
// forced to the disk, because that is what the engine does for each record
// operation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/workload.h"

namespace bench {

class BenchBackend {
 public:
  BenchBackend() = default;
  BenchBackend(const BenchBackend&) = delete;
  BenchBackend& operator=(const BenchBackend&) = delete;
  virtual ~BenchBackend() = default;

  // Short name used in benchmark names and the report ("sqlite").
  virtual const char* name() const = 0;

  // Creates a new, empty database in `folder`, an existing folder that the
  // backend may fill as it likes. False with error() set on failure.
  virtual bool create(const std::string& folder) = 0;

  // Adds a record; fails when its identifier or name is already present.
  virtual bool insert(const Record& record) = 0;

  // Reads the record whose key in `index` equals `key`; for the index with
  // duplicates, the first of them in index order. False when there is none
  // (error() empty) or on failure (error() set).
  virtual bool find(int index, KeyView key, Record& out) = 0;

  // Reads up to `count` records in the order of `index`, starting at the
  // first key not below `from`, into `out` (cleared first). Records of equal
  // keys of the duplicates index come in the system's own order: identifier
  // order in the peers, record position in the engine. False on failure.
  virtual bool scan(int index, KeyView from, std::uint32_t count, std::vector<Record>& out) = 0;

  // Replaces the record that has the identifier of `record`, updating every
  // index whose key changed. Fails when there is no such record or the new
  // name belongs to another record.
  virtual bool rewrite(const Record& record) = 0;

  // Deletes the record with identifier `id` and its keys. Fails when absent.
  virtual bool remove(std::uint32_t id) = 0;

  // Closes the database; the files stay. Safe to call twice.
  virtual void close() = 0;

  // What the last failing call reported; empty after a plain "not found".
  const std::string& error() const { return error_; }

 protected:
  std::string error_;
};

std::unique_ptr<BenchBackend> make_sqlite_backend();
std::unique_ptr<BenchBackend> make_lmdb_backend(std::uint32_t max_records);

}  // namespace bench
