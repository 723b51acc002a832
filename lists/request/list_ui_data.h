// ListUIData: the list parameters of a list request, an open bag of named,
// typed values beside the selection criteria. The client may send any name;
// each builder asks for the names it knows through the typed getters, and
// the kinds of list_ui_data_kinds.h add their own names and defaults.
//
// Every entry is stored under its type tag followed by its name, the tag one
// of thirteen texts ending in a colon ("bool:", "char:", ... "string:",
// "data:"), so one name may exist under several types at once: "sortBy" sent
// as a short does not change GetSortBy, which reads "int:sortBy".
//
// A missing entry reads as the type's neutral value (0, false, 0.0, empty
// bytes) and the getter answers false; a text getter then leaves the
// caller's text as it was. "long" and "unsigned long" are the 32-bit values
// of the wire's types 9 and 8, so their accessors carry the width in their
// names (int32_t is int here).
//
// Wire form (message elements, type in brackets), inside request 117:
//   unsigned long (8)  N, the number of entries
//   N times: string (12) the name, then the value element, whose type
//     gives the tag: 1 "unsigned char:", 2 "char:", 3 "unsigned short:",
//     4 "short:", 5 "bool:", 6 "unsigned int:", 7 "int:",
//     8 "unsigned long:", 9 "long:", 10 "float:", 11 "double:",
//     12 "string:", 15 "data:" (the raw bytes)
//   the disjoint lists (disjoint_lists.h).
//
// The store never fails a request: when memory runs out an entry is not
// stored and reads as missing.
//
// The object keeps the request's record reads (its FileAccess) for the
// builders and computed fields that it is handed to; it reads nothing
// itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/kv_string.h"
#include "lists/records/list_file_reads.h"
#include "lists/request/disjoint_lists.h"

class CMessage;

class ListUIData {
 public:
  // The base defaults: "activeOnly" false, "includedType" 0,
  // "includeZeroAmounts" true, "sortBy" 0, "isTimeBillingSupported" false,
  // "isIPaymentsSupported" false, "searchByType" 0, "searchHow" 0,
  // "userId" 0, "currencyRecordId" 0; the arguments given replace theirs.
  explicit ListUIData(ListFileReads const& file_access);
  ListUIData(ListFileReads const& file_access, std::int32_t user_id, bool active_only,
             bool time_billing_supported, bool i_payments_supported);
  ListUIData(ListFileReads const& file_access, std::int32_t user_id, bool active_only,
             bool time_billing_supported, bool i_payments_supported, int included_type,
             int search_by_type, int sort_by);
  virtual ~ListUIData();
  ListUIData(ListUIData const&) = delete;
  ListUIData& operator=(ListUIData const&) = delete;

  // Frees every disjoint list and removes every entry, the defaults too:
  // afterwards every getter reads its neutral value.
  void Empty();

  ListFileReads const& GetFileAccess() const { return *mFileAccess; }
  DisjointLists& GetDisjointLists() { return *mDisjointLists; }
  DisjointLists const& GetDisjointLists() const { return *mDisjointLists; }
  // Takes ownership of lists (null: an empty one) and frees the present one.
  void SetDisjointLists(std::unique_ptr<DisjointLists> lists);

  // ---- typed store ------------------------------------------------------------
  // Each sets the entry of the name under its type's tag, replacing an
  // earlier value of that key.
  void AddData(std::string_view name, bool value);
  void AddData(std::string_view name, char value);
  void AddData(std::string_view name, unsigned char value);
  void AddData(std::string_view name, short value);
  void AddData(std::string_view name, unsigned short value);
  void AddData(std::string_view name, int value);
  void AddData(std::string_view name, unsigned int value);
  void AddDataLong(std::string_view name, std::int32_t value);
  void AddDataULong(std::string_view name, std::uint32_t value);
  void AddData(std::string_view name, float value);
  void AddData(std::string_view name, double value);
  void AddData(std::string_view name, CKVString const& value);  // "string:"
  void AddData(std::string_view name, std::vector<std::uint8_t> value);  // "data:"
  // A text must not turn into a bool entry silently.
  void AddData(std::string_view name, char const* value) = delete;

  // Each looks the name up under its type's tag: true and the value when
  // present; false and the neutral value when missing (a text stays as the
  // caller passed it).
  bool GetData(std::string_view name, bool& value) const;
  bool GetData(std::string_view name, char& value) const;
  bool GetData(std::string_view name, unsigned char& value) const;
  bool GetData(std::string_view name, short& value) const;
  bool GetData(std::string_view name, unsigned short& value) const;
  bool GetData(std::string_view name, int& value) const;
  bool GetData(std::string_view name, unsigned int& value) const;
  bool GetDataLong(std::string_view name, std::int32_t& value) const;
  bool GetDataULong(std::string_view name, std::uint32_t& value) const;
  bool GetData(std::string_view name, float& value) const;
  bool GetData(std::string_view name, double& value) const;
  bool GetData(std::string_view name, CKVString& value) const;
  bool GetData(std::string_view name, std::vector<std::uint8_t>& value) const;

  // ---- the base names ---------------------------------------------------------
  bool GetActiveOnly() const;
  void SetActiveOnly(bool value);
  int GetIncludedType() const;
  void SetIncludedType(int value);
  bool GetIncludeZeroAmounts() const;
  void SetIncludeZeroAmounts(bool value);
  int GetSortBy() const;
  void SetSortBy(int value);
  bool IsTimeBillingSupported() const;
  void SetIsTimeBillingSupported(bool value);
  bool IsIPaymentsSupported() const;
  void SetIsIPaymentsSupported(bool value);
  int GetSearchByType() const;
  void SetSearchByType(int value);
  int GetSearchHow() const;
  void SetSearchHow(int value);
  std::int32_t GetUserId() const;
  void SetUserId(std::int32_t value);
  std::int32_t GetCurrencyRecordId() const;
  void SetCurrencyRecordId(std::int32_t value);

  // Splits a stored key after its first colon: the tag with its colon, and
  // the name. A key without a colon gives an empty tag and the whole key.
  static void GetTypeAndIdentifier(std::string_view key, std::string& type, std::string& identifier);

  // ---- wire -------------------------------------------------------------------
  // Reads the wire form at the message's cursor, each entry over any entry
  // of the same key (defaults included), then the disjoint lists. The entry
  // loop ends at the message's last element whatever N says. A value element
  // of another type (13, 14 or an unknown code) is not read: the line
  // "ListUIData::InitWithMessage: value type not handled" is logged and the
  // next entry's name is read from that same element.
  void InitWithMessage(CMessage& message);
  // Appends the wire form, entries in ascending order of their stored keys.
  // False when memory runs out (the message may then hold part of it).
  bool EncodeWithMessage(CMessage& message) const;

  // A readable dump for debugging: when there are entries, a first line
  // "***** User Interface data follows **", one "name = value" line each
  // (texts in double quotes, an "unsigned long:" value whose name holds
  // "Date" followed by its date as "month/day/year" in double quotes), and
  // "**** User Interface data Ended **". Empty when there are none.
  std::string ToText() const;

 private:
  // A value of each tag, in the order of the tag table of the source file.
  struct Long {
    std::int32_t value;
  };
  struct ULong {
    std::uint32_t value;
  };
  using Value = std::variant<bool, char, unsigned char, short, unsigned short, int, unsigned int, Long,
                             ULong, float, double, CKVString, std::vector<std::uint8_t>>;

  void SetBaseDefaults(std::int32_t user_id, bool active_only, bool time_billing_supported,
                       bool i_payments_supported, int included_type, int search_by_type, int sort_by);
  // Sets the entry of the name under the tag of T, an alternative of Value
  // (a const or moved one), replacing an earlier value of that key.
  template <typename T>
  void Store(std::string_view name, T&& value);
  Value const* Find(std::string_view name, std::size_t type_index) const;
  template <typename T>
  bool Get(std::string_view name, T& value, char const* type_name) const;

  // An entry's key: the rank of its value's tag (see the source file) and
  // its name, in the order of the texts "tag:name".
  struct KeyView {
    std::uint8_t rank;
    std::string_view name;
  };
  // The name lies in mNames, so that an entry costs no allocation of its
  // own. A CString copy never throws (it shares the text), so an entry's
  // move is declared so: the vector then moves entries as it grows, where
  // it would otherwise copy every value, the bytes of data entries too.
  struct Entry {
    std::uint8_t rank;
    std::uint32_t nameAt;
    std::uint32_t nameLength;
    Value value;

    template <typename T>
    Entry(std::uint8_t r, std::uint32_t at, std::uint32_t length, T&& v)
        : rank(r), nameAt(at), nameLength(length), value(std::in_place_type<std::remove_cvref_t<T>>, std::forward<T>(v)) {}
    Entry(Entry&&) noexcept = default;
    Entry& operator=(Entry&&) noexcept = default;
  };
  static bool Before(KeyView const& a, KeyView const& b) {
    return a.rank != b.rank ? a.rank < b.rank : a.name < b.name;
  }
  KeyView KeyOf(Entry const& entry) const {
    return {entry.rank, std::string_view(mNames.data() + entry.nameAt, entry.nameLength)};
  }
  // The key of the name under the tag of T, an alternative of Value.
  template <typename T>
  static KeyView KeyFor(std::string_view name);
  // The place of the first entry whose key is not before `key`.
  std::size_t PlaceOf(KeyView const& key) const;
  // Adds the entry at `at` with a copy of its name; throws std::bad_alloc
  // (nothing changed) when memory runs out.
  template <typename T>
  void Insert(std::vector<Entry>::iterator at, KeyView const& key, T&& value);
  // Adds the entry after the last, whatever its key: SortAppended then
  // puts the entries in order.
  template <typename T>
  void Append(std::string_view name, T&& value);
  // After entries appended in any order: stable by key, the last one stored
  // of each key kept, as storing them one by one would leave them.
  void SortAppended();

  ListFileReads const* mFileAccess;
  std::unique_ptr<DisjointLists> mDisjointLists;
  // The entries in the order of their keys, no key twice.
  std::vector<Entry> mEntries;
  // The names of the entries, one after another (those of entries replaced
  // while a message was read stay unused until Empty).
  std::string mNames;
};
