// Test-only structural check of an index as it lies on disk.
//
// Reads the index file's bytes directly, decodes the header of the chosen
// index member and walks its tree with the on-disk checker's walk
// (testing/disk_index_walk.h, which lists the invariants of the tree). The
// first broken invariant is reported. On top of that walk every node must
// lie inside the file on a node boundary, be accepted by the engine's own
// accept_node and not be a released node.
// An index kept elsewhere than at the start of an index file (the space
// index of a variable-length data file, an index member of a superfile) has
// its nodes stored as variable-length records: each node must then sit
// just after a record header that marks it and whose lengths are those of
// the node, instead of on a node boundary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "isam/format/file_header.h"

namespace isam::testing {

struct index_walk {
  std::string error;  // empty when every invariant holds
  FileHeader header;
  // Leaf entries in key order: the complete key (with the record-position
  // suffix for an index with duplicates) and its record position.
  std::vector<std::vector<std::uint8_t>> keys;
  std::vector<std::uint32_t> positions;
  int levels = 0;
  int leaves = 0;
  int empty_leaves = 0;
  int nonleaf_nodes = 0;
  // Entries of the leaves, for fill-factor checks.
  std::vector<int> leaf_fill;
};

// Checks index member `member` (0 = the host index) of the index file at
// path, whose headers lie at member x 128.
index_walk check_index_file(const std::string& path, int member = 0);

// The same over bytes already read.
index_walk check_index_bytes(const std::vector<std::uint8_t>& file, int member = 0);

// Where an index lies in its physical file and how its nodes are stored.
struct index_location {
  std::uint32_t header_position = 0;
  // Bytes of the record header in front of every node: 0 for a plain index
  // file, 10 in a standalone variable-length file, 18 in a superfile.
  int record_header = 0;
};

// Checks the index whose header lies at where.header_position: an index
// (header offset 64 = 1) or a variable-length data file's space index (2).
index_walk check_index_at(const std::vector<std::uint8_t>& file, const index_location& where);
index_walk check_index_file_at(const std::string& path, const index_location& where);

}  // namespace isam::testing
