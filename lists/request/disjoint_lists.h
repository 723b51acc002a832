// DisjointLists: the record choices a client sends with its list parameters
// (several jobs, accounts or cards at once), each a Handle of 32-bit record
// identifiers in host order under a small list id. The builders ask how many
// records a choice holds and whether a record belongs to it.
//
// Every Handle held is owned here from the moment it is added, and is freed
// when its entry is replaced, removed or emptied. Membership is answered
// from a set built when the list is added, since builders ask it for every
// record they walk; a list whose set cannot be allocated is searched from
// its first identifier on.
//
// Wire form (message elements, type in brackets), at the end of the list
// parameters:
//   unsigned long (8)  n, the number of lists
//   n times: int (7) the list id, then handle (14) the identifiers, 4 bytes
//   each, most significant byte first.
#pragma once

#include <cstdint>
#include <map>
#include <unordered_set>

class CMessage;

class DisjointLists {
 public:
  DisjointLists() = default;
  virtual ~DisjointLists();
  DisjointLists(DisjointLists const&) = delete;
  DisjointLists& operator=(DisjointLists const&) = delete;

  // Disposes every Handle held and removes every entry.
  void Empty();
  bool IsEmpty() const { return mLists.empty(); }

  // The Handle held under the list id (still owned here), or null.
  char** GetList(std::int32_t list_id) const;
  // A non-null Handle is stored under the list id and owned from now on; an
  // entry held there before is freed. A null Handle removes and frees the
  // entry held under the list id. Only whole 4-byte identifiers count: a
  // Handle of 6 bytes is a list of one. False only when memory runs out, and
  // then the given Handle has been freed and the map is as it was.
  bool AddList(std::int32_t list_id, char** list);

  // The number of identifiers of the list; 0 when there is none.
  std::int32_t GetCurrentListCount(std::int32_t list_id) const;
  // The list exists and holds the record identifier.
  bool IsElementInList(std::int32_t list_id, std::int32_t record_id) const;

  // Reads the wire form at the message's cursor and adds each list read;
  // entries already held stay unless a list of the same id replaces them.
  // Reading ends at the message's last element whatever n says, a list id
  // without its handle element adds nothing, and a list element without a
  // whole identifier removes the entry of its id as an empty one does.
  void InitWithMessage(CMessage& message);
  // Appends the wire form, lists in ascending order of list id. False when
  // memory runs out (the message may then hold part of the form).
  bool EncodeWithMessage(CMessage& message) const;

 private:
  struct Entry {
    char** list = nullptr;
    std::unordered_set<std::int32_t> ids;
    bool indexed = false;  // ids holds every identifier of the list
  };
  static void Dispose(Entry& entry);

  std::map<std::int32_t, Entry> mLists;
};
