/*
 * Checks a superfile against its host's records. The host's variable area is walked first, because
 * the record map it yields is what shows where each member's header, nodes, resources and fixed
 * records may lie. The member-name index then leads to the members one by one, and each is checked
 * by its file type. Free space is matched last, when the space keys of the host and of its
 * variable-length members have been gathered.
 */
#include "testing/disk_superfile.h"

#include <algorithm>
#include <set>

#include "testing/disk_file_parts.h"
#include "testing/disk_fixed_records.h"

namespace testing_support {

namespace {

// The name index takes ordinal 1, so the members' own start at 2.
constexpr std::uint32_t kNameIndexOrdinal = 1;
constexpr std::uint32_t kVariableMemberNodeLink = 0xFFFFFFFF;

std::string member_name(const DiskKey& key) {
  std::string name(key.begin(), key.end());
  // For a name of blanks only, find_last_not_of gives npos, which plus 1 is 0, and the name
  // becomes empty.
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

class SuperfileCheck {
 public:
  SuperfileCheck(DiskBytes file, const DiskHeader& host, DiskReport& report)
      : file_(file), host_(host), report_(report), findings_(report.findings), page_(host.node_size) {}

  void run() {
    if (host_.file_type != kDiskVariableData)
      return findings_.add(kHost, "a superfile host must be a variable-length data file (offset 64)");
    DiskVariableArea area = walk_disk_variable_area(file_, host_, kHost, report_);
    records_ = std::move(area.records);
    space_keys_ = std::move(area.space_keys);
    check_members();
    match_disk_free_space(records_, space_keys_, page_, file_, kHost, findings_);
  }

 private:
  static constexpr const char* kHost = "superfile host";

  void check_members() {
    DiskHeader names;
    if (host_.first_member == 0 || !decode_disk_header(file_, host_.first_member, names))
      return findings_.add(kHost, "offset 84 (" + disk_hex(host_.first_member) + ") names no member-name index");
    const std::string where = "member-name index";
    check_disk_header(names, host_.first_member, file_, where, findings_);
    // A mismatch is reported and the walk still goes on. With duplicates set, the node decoder
    // would take the last four bytes of a name for a record position.
    if (names.kind != kDiskNameIndex || names.ordinal != kNameIndexOrdinal || names.file_type != kDiskIndex ||
        names.duplicates != 0)
      findings_.add(where, "kind " + std::to_string(names.kind) + ", ordinal " + std::to_string(names.ordinal) +
                               ", type " + std::to_string(names.file_type) + ", duplicates " +
                               std::to_string(names.duplicates) + "; must be 6, 1, 1, 0");
    if (host_.counter < kNameIndexOrdinal) findings_.add(kHost, "member counter (offset 16) is 0");
    // Needed by check_member_record, so it is set before the first call.
    name_length_ = names.key_length;
    check_member_record(host_.first_member, names, where);
    const DiskIndexWalk walk = walk_disk_tree(
        file_, names, where, disk_record_node_placement(records_, kDiskLongVarHeader, names.node_size,
                                                        kNameIndexOrdinal, 0, page_),
        report_);
    ordinals_.insert(kNameIndexOrdinal);
    for (const DiskNodeEntry& e : walk.leaf_entries) check_member(e);
  }

  // The host record that carries a member: the name, then the member's header
  // and the headers of its further index members.
  void check_member_record(std::uint32_t header_position, const DiskHeader& h, const std::string& where) {
    // The header follows the record header and the name, so the record's start is found by going
    // back over both. The comparison keeps that subtraction from going below zero.
    const std::uint64_t start = std::uint64_t{kDiskLongVarHeader} + name_length_;
    const auto found = header_position >= start ? records_.find(header_position - start) : records_.end();
    if (found == records_.end())
      return findings_.add(where, "no host record starts " + std::to_string(start) + " bytes before its header");
    const DiskVarRecord& r = found->second;
    // A 20-byte name and 2 further index members give 256 + 20 + 128 = 404 bytes. The record must
    // carry owner 0 even though it describes a member.
    const std::uint32_t used = h.further_members * kDiskHeaderSize + name_length_ + kDiskHeaderSize;
    if (r.marker != kDiskInUse || r.ordinal != 0 || r.used != used)
      findings_.add(where, "its host record has marker " + disk_hex(r.marker) + ", owner " +
                               std::to_string(r.ordinal) + ", used " + std::to_string(r.used) + "; expected 0xfafa, 0, " +
                               std::to_string(used));
  }

  void check_member(const DiskNodeEntry& entry) {
    const std::string name = member_name(entry.key);
    const std::string where = "member " + name;
    const std::uint32_t at = entry.pointer;
    DiskHeader m;
    if (!decode_disk_header(file_, at, m)) return findings_.add(where, "header " + disk_hex(at) + " past the end");
    check_disk_header(m, at, file_, where, findings_);
    // Listed before the remaining checks, so a member with a faulty header appears in the report
    // too.
    report_.members.push_back({name, m.ordinal, m.file_type, at});
    check_member_record(at, m, where);
    // The name ends right where the header begins. The raw key is compared, trailing blanks
    // included, and the first test keeps the iterator from starting before the file.
    if (at < name_length_ || !std::equal(entry.key.begin(), entry.key.end(), file_.begin() + (at - name_length_)))
      findings_.add(where, "name in its host record differs from its member-name index key");
    if (m.kind != kDiskMember) findings_.add(where, "kind " + std::to_string(m.kind) + ", a member's is 2");
    // With a host counter of 5 the range is 2 to 5. Only ordinals inside it are entered in the set
    // and tested for repeats.
    if (m.ordinal <= kNameIndexOrdinal || m.ordinal > host_.counter)
      findings_.add(where, "ordinal " + std::to_string(m.ordinal) + " outside 2.." + std::to_string(host_.counter));
    else if (!ordinals_.insert(m.ordinal).second)
      findings_.add(where, "ordinal " + std::to_string(m.ordinal) + " belongs to another member too");

    switch (m.file_type) {
      case kDiskIndex: check_index_member(m, where); break;
      case kDiskFixedData: check_fixed_member(m, where); break;
      case kDiskVariableData: {
        const DiskIndexWalk space = walk_disk_tree(
            file_, m, where + ", space index",
            disk_record_node_placement(records_, kDiskLongVarHeader, m.node_size, m.ordinal,
                                       kVariableMemberNodeLink, page_),
            report_);
        // Added to the host's own keys, so the final free-space match sees them together.
        append_disk_space_keys(space.leaf_entries, where + ", space index", space_keys_);
        break;
      }
      default: break;  // the header check reported the type
    }
    // Zero means the member has no resources; walking from it would read the start of the file as
    // one.
    if (m.resource_anchor != 0)
      walk_disk_resources(file_, m.resource_anchor, m.ordinal, disk_record_resource_placement(records_), where,
                          findings_);
  }

  void check_index_member(const DiskHeader& m, const std::string& where) {
    // Header k lies k * 128 bytes after the member's own, and k = 0 is the host index itself. The
    // cap of 31 bounds the loop whatever count the header gives.
    for (std::uint32_t k = 0; k <= m.further_members && k <= 31; ++k) {
      DiskHeader index = m;
      std::string here = where;
      if (k > 0) {
        const std::uint32_t at = m.header_position + k * kDiskHeaderSize;
        here += ", index member " + std::to_string(k);
        if (!decode_disk_header(file_, at, index)) return findings_.add(here, "header past the end");
        check_disk_header(index, at, file_, here, findings_);
        if (index.member_number != k || index.ordinal != m.ordinal || index.kind != kDiskMember ||
            index.file_type != kDiskIndex)
          findings_.add(here, "member number " + std::to_string(index.member_number) + ", ordinal " +
                                  std::to_string(index.ordinal) + ", kind " + std::to_string(index.kind) +
                                  ", type " + std::to_string(index.file_type) + " disagree with its host index");
      } else if (m.member_number != 0) {
        findings_.add(here, "member number " + std::to_string(m.member_number) + " in the host index's header");
      }
      // Nodes of every index member are expected under the shared member ordinal, not under a
      // number of their own.
      walk_disk_tree(file_, index, here,
                     disk_record_node_placement(records_, kDiskLongVarHeader, index.node_size, m.ordinal, 0, page_),
                     report_);
    }
  }

  // A fixed-length member's records are host records it owns; the deleted
  // ones keep their record and carry the deleted mark in their data.
  void check_fixed_member(const DiskHeader& m, const std::string& where) {
    const std::uint32_t ordinal = m.ordinal;
    const std::uint64_t least_total = std::uint64_t{kDiskLongVarHeader} + m.record_length;
    // A deleted record still has to be a host record in use under this member's ordinal, large
    // enough for the record header plus record_length bytes. The end test comes first because
    // found may not be dereferenced otherwise.
    const auto placement = [this, ordinal, least_total](std::uint32_t position, const std::string& here,
                                                        DiskFindings& findings) {
      const auto found = records_.find(position);
      if (found == records_.end() || found->second.marker != kDiskInUse || found->second.ordinal != ordinal ||
          found->second.total < least_total) {
        findings.add(here, "not a host record in use owned by this member");
        return false;
      }
      return true;
    };
    const auto deleted = walk_disk_deleted_chain(file_, m, kDiskLongVarHeader, placement, where, findings_);
    const auto owned = std::count_if(records_.begin(), records_.end(), [ordinal](const auto& entry) {
      return entry.second.marker == kDiskInUse && entry.second.ordinal == ordinal;
    });
    // Twelve owned and three deleted records must match an active count of 9. Should more be
    // deleted than owned, the unsigned result wraps to a value far above a 32-bit count and is
    // reported.
    const std::uint64_t active = static_cast<std::uint64_t>(owned) - deleted.size();
    if (active != m.active_count)
      findings_.add(where, std::to_string(owned) + " records owned, " + std::to_string(deleted.size()) +
                               " deleted, active count is " + std::to_string(m.active_count));
  }

  DiskBytes file_;
  const DiskHeader& host_;
  DiskReport& report_;
  DiskFindings& findings_;
  const std::uint32_t page_;  // member nodes are aligned to it and fill it with their record header
  DiskVarRecords records_;
  std::vector<DiskSpaceKey> space_keys_;
  std::uint32_t name_length_ = 0;
  std::set<std::uint32_t> ordinals_;
};

}  // namespace

void check_disk_superfile(DiskBytes file, const DiskHeader& host, DiskReport& report) {
  SuperfileCheck(file, host, report).run();
}

}  // namespace testing_support
