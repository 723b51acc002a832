// The sort order of a list request: a sort file and a sequence of sort keys,
// each naming a list field by its field id. ListSorter travels in request
// 117 and back in its reply; builders add keys of their own.
//
// Wire form (message elements, type in brackets):
//   int (7)    n, the key count
//   short (4)  the sort file id, present only when n >= 1
//   n times: three long (9): fieldId, area0, area1
// A count of 0 or below ends the form after its first element.
#pragma once

#include <cstdint>
#include <vector>

class CMessage;

// One key as the client sends it; area0 and area1 are carried and returned,
// never read by the sort.
struct SortInfo {
  std::int32_t fieldId = 0;
  std::int32_t area0 = 0;
  std::int32_t area1 = 0;
};

// One key as the sort uses it.
struct SortType {
  // A leading key by which the list is already grouped: not sorted, but it
  // divides the runs that later keys sort.
  static constexpr std::uint16_t kGrouped = 0x800;
  static constexpr std::uint16_t kDescending = 0x1000;
  // What GetSort keeps of the flags given: neither of the two above.
  static constexpr std::uint16_t kSorterFlags = 0x7FF;

  std::int32_t fieldId = 0;
  std::int32_t area0 = 0;
  std::int32_t area1 = 0;
  std::uint16_t flags = 0;
};

class ListSorter {
 public:
  explicit ListSorter(short file_id = 0);
  virtual ~ListSorter() = default;
  ListSorter(ListSorter const&) = delete;
  ListSorter& operator=(ListSorter const&) = delete;

  // Removes every key; the sort file id stays.
  void Empty() { mKeys.clear(); }
  int SortCount() const { return static_cast<int>(mKeys.size()); }
  void SetFileId(short file_id) { mFileId = file_id; }
  short GetFileId() const { return mFileId; }

  // Appends a key (area0 and area1 -1 unless given). False, nothing
  // appended, when memory runs out.
  bool AddSort(std::int32_t field_id);
  bool AddSort(std::int32_t field_id, std::int32_t area0, std::int32_t area1);

  // For an index below the count: fieldId, area0 and area1 of the key, and
  // the flags masked to kSorterFlags; true. Otherwise false, nothing written.
  bool GetSort(int index, SortType& sort) const;
  bool GetSort(int index, std::int32_t& field_id, std::int32_t& area0, std::int32_t& area1) const;

  // Reads the wire form at the message's cursor and appends the keys read.
  // Reading ends at the message's last element whatever n says; a key whose
  // three elements are not all there is not added.
  void InitWithMessage(CMessage& message);
  // Appends the wire form. False when memory runs out.
  bool EncodeWithMessage(CMessage& message) const;

 private:
  short mFileId;
  std::vector<SortInfo> mKeys;
};
