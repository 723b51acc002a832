/*
 * Reads variable-length record headers into a map keyed by position, then checks space-index keys,
 * tree nodes and resources against that map. The walk comes first, since the other checks look up
 * its result and never reread the headers' common fields. Keys gathered from one or more space
 * indexes go into a single vector before they are matched. Problems become findings and nothing is
 * thrown, so one run can report several.
 */
#include "testing/disk_var_records.h"

#include <set>

namespace testing_support {

namespace {

bool is_free(std::uint16_t marker) { return marker == kDiskFree || marker == kDiskGivenBack; }

// The data bytes a record of this marker carries beyond its header.
std::uint64_t header_and_used(const DiskVarRecord& r, std::uint32_t header_size) {
  // A resource counts its own longer header: with used 100 it needs 122 bytes, where an 18-byte
  // header would give 118.
  if (r.marker == kDiskResourceMark) return std::uint64_t{kDiskResourceHeaderProper} + r.used;
  return std::uint64_t{header_size} + r.used;
}

}  // namespace

DiskVarRecords walk_disk_var_records(DiskBytes file, std::uint32_t header_size, std::uint64_t begin,
                                     std::uint64_t end, const std::string& where, DiskFindings& findings) {
  DiskVarRecords records;
  if (end > file.size()) end = file.size();  // the header check reports a logical end past the file
  std::uint64_t at = begin;
  // Only the previous total says where the next header is, so a header that cannot be trusted ends
  // the walk and the records read so far are returned.
  while (at < end) {
    const std::string here = where + ", record " + disk_hex(at);
    // The second test matters when the logical end lies before the file's end: at 90 with an
    // 18-byte header and end 100, the bytes may exist but the header would reach 108.
    if (!disk_holds(file, at, header_size) || at + header_size > end) {
      findings.add(here, "header runs past the logical end");
      return records;
    }
    const std::uint8_t* p = file.data() + at;
    DiskVarRecord r;
    r.position = static_cast<std::uint32_t>(at);
    r.marker = codec::load_le16(p);
    r.total = codec::load_le32(p + 2);
    r.used = codec::load_le32(p + 6);
    // In the 10-byte form ordinal and link stay 0, and 0 is what later comparisons see.
    if (header_size == kDiskLongVarHeader) {
      r.ordinal = codec::load_le32(p + 10);
      r.link = codec::load_le32(p + 14);
    }
    if (r.marker != kDiskInUse && !is_free(r.marker) && r.marker != kDiskSpaceNode && r.marker != kDiskResourceMark) {
      findings.add(here, "marker " + disk_hex(r.marker) + " is no record marker");
      return records;
    }
    // A total below the header size, zero included, must stop here, or the position might never
    // advance.
    if (r.total < header_size || at + r.total > end) {
      findings.add(here, "total " + disk_hex(r.total) + " does not tile the file up to " + disk_hex(end));
      return records;
    }
    // A bad used length is reported but the walk goes on, because the step to the next record
    // needs only the total.
    if (is_free(r.marker) ? r.used != 0 : header_and_used(r, header_size) > r.total)
      findings.add(here, "used length " + disk_hex(r.used) + " in a space of " + disk_hex(r.total));
    records.emplace(r.position, r);
    at += r.total;
  }
  return records;
}

void append_disk_space_keys(const std::vector<DiskNodeEntry>& leaf_entries, const std::string& index,
                            std::vector<DiskSpaceKey>& keys) {
  for (const DiskNodeEntry& e : leaf_entries) {
    if (e.key.size() != 12) continue;  // the header check reports a space index of another key length
    // Keys are big-endian while record headers are little-endian; the three words fill
    // DiskSpaceKey in its field order.
    keys.push_back({codec::load_be32(e.key.data()), codec::load_be32(e.key.data() + 4),
                    codec::load_be32(e.key.data() + 8), index});
  }
}

void match_disk_free_space(const DiskVarRecords& records, const std::vector<DiskSpaceKey>& keys,
                           std::uint32_t page, DiskBytes file, const std::string& where, DiskFindings& findings) {
  std::set<std::uint32_t> named;
  for (const DiskSpaceKey& k : keys) {
    const std::string here = k.index + ", key for " + disk_hex(k.position);
    // Only the first key for a position is compared with the record; a repeat adds one finding and
    // is skipped.
    if (!named.insert(k.position).second) {
      findings.add(here, "free space named twice");
      continue;
    }
    const auto found = records.find(k.position);
    if (found == records.end()) {
      findings.add(here, "no record starts there");
      continue;
    }
    const DiskVarRecord& r = found->second;
    if (!is_free(r.marker)) findings.add(here, "names a record with marker " + disk_hex(r.marker));
    if (r.total != k.total)
      findings.add(here, "key total " + disk_hex(k.total) + ", record total " + disk_hex(r.total));
    if (r.ordinal != k.ordinal)
      findings.add(here, "key ordinal " + std::to_string(k.ordinal) + ", record owned by " + std::to_string(r.ordinal));
  }
  for (const auto& [position, r] : records) {
    // A record named by a key with the wrong total or owner still counts as named, so it is not
    // reported again as unindexed.
    if (!is_free(r.marker) || named.count(position)) continue;
    const std::uint64_t end = std::uint64_t{position} + r.total;
    // A gap too short for an 18-byte header has to extend through the next page. With page 512, a
    // pad at 1014 has total 522 and ends at 1536; 522 is below 530, so it is accepted.
    const bool alignment_pad = page != 0 && r.marker == kDiskFree && end % page == 0 && r.total < page + kDiskLongVarHeader;
    std::uint32_t next = 0, previous = 0;
    // Both links must be readable and zero; a failed read leaves the record reported.
    const bool given_back_resource = page != 0 && r.marker == kDiskGivenBack && disk_le32(file, position + 14, next) &&
                                     disk_le32(file, position + 18, previous) && next == 0 && previous == 0;
    if (!alignment_pad && !given_back_resource)
      findings.add(where + ", record " + disk_hex(position), "free space of total " + disk_hex(r.total) +
                                                                 " is in no space index");
  }
}


DiskNodePlacement disk_record_node_placement(const DiskVarRecords& records, std::uint32_t header_size,
                                             std::uint32_t node_size, std::uint32_t ordinal, std::uint32_t link,
                                             std::uint32_t page) {
  // The returned check holds the map by reference, so the map must outlive it.
  return [&records, header_size, node_size, ordinal, link, page](std::uint32_t position, const std::string& where,
                                                                 DiskFindings& findings) {
    // The comparison keeps the unsigned subtraction from wrapping for a position inside the first
    // header_size bytes.
    const auto found = position >= header_size ? records.find(position - header_size) : records.end();
    if (found == records.end()) {
      findings.add(where, "no record header stands " + std::to_string(header_size) + " bytes before it");
      return false;
    }
    const DiskVarRecord& r = found->second;
    const std::uint16_t marker = header_size == kDiskLongVarHeader ? kDiskInUse : kDiskSpaceNode;
    // For a 512-byte node behind an 18-byte header, this expects total 530 and used 512.
    if (r.marker != marker || r.total != header_size + node_size || r.used != node_size) {
      findings.add(where, "its record has marker " + disk_hex(r.marker) + ", total " + disk_hex(r.total) +
                              ", used " + disk_hex(r.used) + "; a node's is " + disk_hex(marker) + ", " +
                              disk_hex(header_size + node_size) + ", " + disk_hex(node_size));
      return false;
    }
    // A wrong owner, link or page position is only a finding; false is kept for a missing or
    // misshapen record.
    if (header_size == kDiskLongVarHeader && (r.ordinal != ordinal || r.link != link))
      findings.add(where, "its record is owned by " + std::to_string(r.ordinal) + " with link " + disk_hex(r.link) +
                              ", index is " + std::to_string(ordinal) + " with " + disk_hex(link));
    if (page != 0 && r.position % page != 0) findings.add(where, "its record is off a page boundary");
    return true;
  };
}

// The map is again held by reference. Unlike a node, a resource is looked up at its own position,
// with no header subtracted.
DiskResourcePlacement disk_record_resource_placement(const DiskVarRecords& records) {
  return [&records](const DiskResource& resource, const std::string& where, DiskFindings& findings) {
    const auto found = records.find(resource.position);
    if (found == records.end()) {
      findings.add(where, "no record starts there");
      return false;
    }
    if (found->second.total != resource.space)
      findings.add(where, "space " + disk_hex(resource.space) + ", its record's total " + disk_hex(found->second.total));
    return true;
  };
}

}  // namespace testing_support
