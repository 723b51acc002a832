/*
 * Stores named, typed values for a list request in one vector sorted by type tag and name, with
 * the names packed into a single string that entries refer to by offset and length. AddData and
 * the setters go through Store, which keeps the order and replaces an equal key; the getters find
 * values by binary search. InitWithMessage instead appends everything and sorts once at the end,
 * before anything is looked up. The disjoint lists are held alongside and travel after the entries
 * in a message. Running out of memory while storing an entry is logged and not thrown to the
 * caller.
 */
#include "lists/request/list_ui_data.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <iterator>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

#include "foundation/app_debug.h"
#include "foundation/c_pointer.h"
#include "foundation/date.h"
#include "foundation/system_log.h"
#include "message/message.h"

namespace {

// The tag of each alternative of ListUIData::Value, in its order, with the
// element type that carries it and the type's name in the debug line.
struct TagRow {
  char const* tag;
  MessageElementType element;
  char const* type_name;
};
// A row's position is used as the variant's alternative index, through IndexIn and kTagRanks.
// Adding or moving an alternative therefore means the same change here, or values get the wrong
// rank.
constexpr TagRow kTags[] = {
    {"bool:", MessageElementType::kBool, "bool"},
    {"char:", MessageElementType::kChar, "char"},
    {"unsigned char:", MessageElementType::kUnsignedChar, "unsigned char"},
    {"short:", MessageElementType::kShort, "short"},
    {"unsigned short:", MessageElementType::kUnsignedShort, "unsigned short"},
    {"int:", MessageElementType::kInt, "int"},
    {"unsigned int:", MessageElementType::kUnsignedInt, "unsigned int"},
    {"long:", MessageElementType::kLong, "long"},
    {"unsigned long:", MessageElementType::kUnsignedLong, "unsigned long"},
    {"float:", MessageElementType::kFloat, "float"},
    {"double:", MessageElementType::kDouble, "double"},
    {"string:", MessageElementType::kString, "string"},
    {"data:", MessageElementType::kRaw, "NSData*"},
};

// Entries order as their texts "tag:name" do. No tag begins another (each
// ends in its colon), so that is the order of the tags' texts, then of the
// names: an entry's key holds its tag's rank in that order.
constexpr bool TextBefore(char const* a, char const* b) {
  // Stops at the first difference or at the end of a. Equal texts compare as false, so a tag is
  // not counted as before itself when the ranks are built.
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return static_cast<unsigned char>(*a) < static_cast<unsigned char>(*b);
}
// Each rank is the number of tags whose text sorts before this one. "bool:" gets 0, "char:" 1,
// "data:" 2, "int:" 5 and "long:" 6, although "data:" is the last row of the table.
constexpr auto kTagRanks = [] {
  std::array<std::uint8_t, std::size(kTags)> ranks{};
  for (std::size_t i = 0; i < std::size(kTags); ++i) {
    for (TagRow const& other : kTags) ranks[i] = static_cast<std::uint8_t>(ranks[i] + TextBefore(other.tag, kTags[i].tag));
  }
  return ranks;
}();

// The view does not own its characters, so text must outlive it.
std::string_view NameOf(CKVString const& text) {
  return {static_cast<char const*>(text), static_cast<std::size_t>(text.GetSizeOfString())};
}

// These spellings are the lookup keys and also go out in messages as the entry names, so changing
// one changes what the other side receives.
constexpr char kActiveOnly[] = "activeOnly";
constexpr char kIncludedType[] = "includedType";
constexpr char kIncludeZeroAmounts[] = "includeZeroAmounts";
constexpr char kSortBy[] = "sortBy";
constexpr char kTimeBilling[] = "isTimeBillingSupported";
constexpr char kIPayments[] = "isIPaymentsSupported";
constexpr char kSearchByType[] = "searchByType";
constexpr char kSearchHow[] = "searchHow";
constexpr char kUserId[] = "userId";
constexpr char kCurrencyRecordId[] = "currencyRecordId";

constexpr std::int32_t kNoRecordID = 0;

// Room for the base entries and a kind's first few, and for their names,
// taken at once rather than as each is stored.
constexpr std::size_t kRoomForEntries = 16;
constexpr std::size_t kRoomForNames = 256;

// The pointer serves to deduce the alternatives and is not dereferenced, so callers pass null.
// Types must match exactly: bool gives 0 and int gives 5, with no conversion between them. Where
// the result is a constant expression, as in Get, a type outside the variant fails to compile.
template <typename T, typename... Alternatives>
constexpr std::size_t IndexIn(std::variant<Alternatives...> const*) {
  constexpr bool same[] = {std::is_same_v<T, Alternatives>...};
  std::size_t i = 0;
  while (!same[i]) ++i;
  return i;
}

// The name is a view that need not end in a null, hence the explicit length in the format.
void LogNoRoomFor(std::string_view name) {
  SystemLog("ListUIData::AddData: no memory for the entry %.*s", static_cast<int>(name.size()), name.data());
}

}  // namespace

ListUIData::ListUIData(ListFileReads const& file_access) : ListUIData(file_access, kNoRecordID, false, false, false) {}

ListUIData::ListUIData(ListFileReads const& file_access, std::int32_t user_id, bool active_only,
                       bool time_billing_supported, bool i_payments_supported)
    : ListUIData(file_access, user_id, active_only, time_billing_supported, i_payments_supported, 0, 0, 0) {}

// The other constructors end here. The disjoint lists are created before anything else because
// other methods use the pointer without a null check. Reserving room only saves later allocations,
// so its failure is ignored.
ListUIData::ListUIData(ListFileReads const& file_access, std::int32_t user_id, bool active_only,
                       bool time_billing_supported, bool i_payments_supported, int included_type,
                       int search_by_type, int sort_by)
    : mFileAccess(&file_access), mDisjointLists(std::make_unique<DisjointLists>()) {
  try {
    mEntries.reserve(kRoomForEntries);
    mNames.reserve(kRoomForNames);
  } catch (std::bad_alloc const&) {
    // The entries grow as they are stored.
  }
  SetBaseDefaults(user_id, active_only, time_billing_supported, i_payments_supported, included_type,
                  search_by_type, sort_by);
}

ListUIData::~ListUIData() = default;

// The order is bools (rank 0), then ints (rank 5), then longs (rank 6), with names ascending
// inside each group. Starting from no entries, each Store then takes its append path. A new
// default belongs at its sorted place; elsewhere it would still be stored correctly, at the cost
// of a search and of moving entries.
void ListUIData::SetBaseDefaults(std::int32_t user_id, bool active_only, bool time_billing_supported,
                                 bool i_payments_supported, int included_type, int search_by_type,
                                 int sort_by) {
  // In the entries' order, so that each goes after the last.
  SetActiveOnly(active_only);
  SetIncludeZeroAmounts(true);
  SetIsIPaymentsSupported(i_payments_supported);
  SetIsTimeBillingSupported(time_billing_supported);
  SetIncludedType(included_type);
  SetSearchByType(search_by_type);
  SetSearchHow(0);
  SetSortBy(sort_by);
  SetCurrencyRecordId(kNoRecordID);
  SetUserId(user_id);
}

// The base entries go too, so GetActiveOnly then gives false and GetSortBy 0 until they are set
// again. Entries and names are cleared together, since an entry's offset means nothing without the
// text it points into.
void ListUIData::Empty() {
  mDisjointLists->Empty();
  mEntries.clear();
  mNames.clear();
}

// A null argument empties the present object instead of replacing it, which keeps mDisjointLists
// non-null for the methods that dereference it.
void ListUIData::SetDisjointLists(std::unique_ptr<DisjointLists> lists) {
  if (!lists) {
    mDisjointLists->Empty();
    return;
  }
  mDisjointLists = std::move(lists);
}

// ---- typed store ------------------------------------------------------------

template <typename T>
ListUIData::KeyView ListUIData::KeyFor(std::string_view name) {
  // The type is part of the key, so the same name stored as an int and as a long makes two
  // separate entries.
  return {kTagRanks[IndexIn<T>(static_cast<Value const*>(nullptr))], name};
}

// Gives the index of the first entry not before the key, or the size when every entry is before
// it. The binary search needs sorted entries, so it must not run between Append and SortAppended.
std::size_t ListUIData::PlaceOf(KeyView const& key) const {
  auto const at = std::lower_bound(mEntries.begin(), mEntries.end(), key,
                                   [this](Entry const& entry, KeyView const& k) { return Before(KeyOf(entry), k); });
  return static_cast<std::size_t>(at - mEntries.begin());
}

// Adds the name's text first and then an entry that refers to it by offset. Offsets stay valid
// when mNames reallocates, which pointers or views would not. The caller chooses the position and
// thereby answers for the order.
template <typename T>
void ListUIData::Insert(std::vector<Entry>::iterator at, KeyView const& key, T&& value) {
  std::string_view const name = key.name;
  std::uint8_t const rank = key.rank;
  std::size_t const nameAt = mNames.size();
  // Offset and length are stored in 32 bits. Subtracting keeps the test itself from overflowing:
  // with 4294967290 characters already held, a name of 5 fits and one of 6 does not. The exception
  // type is the one that Store and Append catch.
  if (name.size() > std::numeric_limits<std::uint32_t>::max() - nameAt) throw std::bad_alloc();
  mNames.append(name);
  try {
    mEntries.emplace(at, rank, static_cast<std::uint32_t>(nameAt), static_cast<std::uint32_t>(name.size()),
                     std::forward<T>(value));
  } catch (std::bad_alloc const&) {
    // Takes the name back off when no entry was made for it, then lets Store or Append log the
    // failure.
    mNames.resize(nameAt);
    throw;
  }
}

// Inserts a value or replaces the one under the same tag and name. With int "sortBy" as the last
// entry, a long "userId" ranks higher and is appended directly. Setting "sortBy" again is not
// after the last entry, so it is searched for, found equal and overwritten in place, without
// adding its name a second time.
template <typename T>
void ListUIData::Store(std::string_view name, T&& value) {
  try {
    // A named argument makes T a reference type such as bool&, which matches no alternative until
    // the reference and const are stripped.
    KeyView const key = KeyFor<std::remove_cvref_t<T>>(name);
    // Entries come in their order (the defaults, a message's): those go
    // after the last one without a search.
    auto at = mEntries.end();
    if (!mEntries.empty() && !Before(KeyOf(mEntries.back()), key)) {
      at = mEntries.begin() + static_cast<std::ptrdiff_t>(PlaceOf(key));
      // PlaceOf gives an entry that is not before the key. If the key is not before that entry
      // either, the two are equal.
      if (at != mEntries.end() && !Before(key, KeyOf(*at))) {
        at->value = std::forward<T>(value);
        return;
      }
    }
    Insert(at, key, std::forward<T>(value));
  } catch (std::bad_alloc const&) {
    LogNoRoomFor(name);
  }
}

// Puts the entry last without looking at its key, so the vector may be left unsorted and with
// duplicates. SortAppended has to run before the next Store or Find.
template <typename T>
void ListUIData::Append(std::string_view name, T&& value) {
  try {
    Insert(mEntries.end(), KeyFor<std::remove_cvref_t<T>>(name), std::forward<T>(value));
  } catch (std::bad_alloc const&) {
    LogNoRoomFor(name);
  }
}

void ListUIData::SortAppended() {
  auto const before = [this](Entry const& a, Entry const& b) { return Before(KeyOf(a), KeyOf(b)); };
  // Looks for a neighbouring pair that is not strictly ascending, which catches equal keys as well
  // as misplaced ones. When there is none, one linear pass is all the work.
  if (std::adjacent_find(mEntries.begin(), mEntries.end(),
                         [&](Entry const& a, Entry const& b) { return !before(a, b); }) == mEntries.end()) {
    return;
  }
  // Equal keys keep the order they were stored in, so the last of each run
  // is the one that storing them one by one would have left.
  std::stable_sort(mEntries.begin(), mEntries.end(), before);
  // Moves the last entry of each run of equal keys down over the dropped ones. For ints a=1, b=2,
  // a=3 the sort gives a=1, a=3, b=2; a=1 is skipped because an equal key follows, and a=3, b=2
  // remain. The names of dropped entries stay in mNames, unused, until Empty.
  auto kept = mEntries.begin();
  for (auto it = mEntries.begin(); it != mEntries.end(); ++it) {
    if (std::next(it) != mEntries.end() && !before(*it, *std::next(it))) continue;
    // The test avoids moving an entry onto itself, which could lose its string or byte contents.
    if (kept != it) *kept = std::move(*it);
    ++kept;
  }
  mEntries.erase(kept, mEntries.end());
}

// PlaceOf may land on the next greater key, so the entry counts as found when the key is not
// before it. The pointer goes stale as soon as entries are added, removed or sorted.
ListUIData::Value const* ListUIData::Find(std::string_view name, std::size_t type_index) const {
  KeyView const key{kTagRanks[type_index], name};
  std::size_t const at = PlaceOf(key);
  return at == mEntries.size() || Before(key, KeyOf(mEntries[at])) ? nullptr : &mEntries[at].value;
}

// Finds a value only under the exact type it was stored with: an int entry is a miss for a bool or
// long request. On a miss value is left untouched, so the callers set their own default
// beforehand.
template <typename T>
bool ListUIData::Get(std::string_view name, T& value, char const* type_name) const {
  constexpr std::size_t index = IndexIn<T>(static_cast<Value const*>(nullptr));
  if (Value const* found = Find(name, index)) {
    // Ranks are unique to each alternative, so an entry found under this rank holds a T and
    // std::get does not throw.
    value = std::get<T>(*found);
    return true;
  }
  AppDebugMsg("ListUIData::GetData<%s> failed: attempting to get value for key %.*s", type_name,
              static_cast<int>(name.size()), name.data());
  return false;
}

// The overload chosen by the argument's C++ type decides the tag. A caller passing a plain literal
// 1 stores an int, which the bool and short getters will not find.
void ListUIData::AddData(std::string_view name, bool value) { Store(name, value); }
void ListUIData::AddData(std::string_view name, char value) { Store(name, value); }
void ListUIData::AddData(std::string_view name, unsigned char value) { Store(name, value); }
void ListUIData::AddData(std::string_view name, short value) { Store(name, value); }
void ListUIData::AddData(std::string_view name, unsigned short value) { Store(name, value); }
void ListUIData::AddData(std::string_view name, int value) { Store(name, value); }
void ListUIData::AddData(std::string_view name, unsigned int value) { Store(name, value); }
// Where std::int32_t is the same type as int, an overload could not tell the two apart. The Long
// and ULong wrappers give these values alternatives and tags of their own.
void ListUIData::AddDataLong(std::string_view name, std::int32_t value) { Store(name, Long{value}); }
void ListUIData::AddDataULong(std::string_view name, std::uint32_t value) { Store(name, ULong{value}); }
void ListUIData::AddData(std::string_view name, float value) { Store(name, value); }
void ListUIData::AddData(std::string_view name, double value) { Store(name, value); }
void ListUIData::AddData(std::string_view name, CKVString const& value) { Store(name, value); }
void ListUIData::AddData(std::string_view name, std::vector<std::uint8_t> value) {
  Store(name, std::move(value));
}

// The result is cleared before the lookup, so a caller that ignores the return value sees false,
// or 0 in the numeric overloads.
bool ListUIData::GetData(std::string_view name, bool& value) const {
  value = false;
  return Get(name, value, "bool");
}
bool ListUIData::GetData(std::string_view name, char& value) const {
  value = 0;
  return Get(name, value, "char");
}
bool ListUIData::GetData(std::string_view name, unsigned char& value) const {
  value = 0;
  return Get(name, value, "unsigned char");
}
bool ListUIData::GetData(std::string_view name, short& value) const {
  value = 0;
  return Get(name, value, "short");
}
bool ListUIData::GetData(std::string_view name, unsigned short& value) const {
  value = 0;
  return Get(name, value, "unsigned short");
}
bool ListUIData::GetData(std::string_view name, int& value) const {
  value = 0;
  return Get(name, value, "int");
}
bool ListUIData::GetData(std::string_view name, unsigned int& value) const {
  value = 0;
  return Get(name, value, "unsigned int");
}
bool ListUIData::GetDataLong(std::string_view name, std::int32_t& value) const {
  Long stored{0};
  bool const found = Get(name, stored, "long");
  value = stored.value;
  return found;
}
bool ListUIData::GetDataULong(std::string_view name, std::uint32_t& value) const {
  ULong stored{0};
  bool const found = Get(name, stored, "unsigned long");
  value = stored.value;
  return found;
}
bool ListUIData::GetData(std::string_view name, float& value) const {
  value = 0;
  return Get(name, value, "float");
}
bool ListUIData::GetData(std::string_view name, double& value) const {
  value = 0;
  return Get(name, value, "double");
}
// Unlike the numeric overloads this one sets no default: on a miss the caller's string keeps its
// contents.
bool ListUIData::GetData(std::string_view name, CKVString& value) const {
  return Get(name, value, "string");
}
bool ListUIData::GetData(std::string_view name, std::vector<std::uint8_t>& value) const {
  value.clear();
  // Copying the stored bytes may need memory. Failure is reported like a missing entry, with value
  // empty.
  try {
    return Get(name, value, "NSData*");
  } catch (std::bad_alloc const&) {
    value.clear();
    return false;
  }
}

// ---- the base names ---------------------------------------------------------

namespace {
// T selects the GetData overload and with it the tag. The found flag is dropped because a missing
// entry leaves T's zero value, false or 0.
template <typename T>
T Read(ListUIData const& data, char const* name) {
  T value{};
  data.GetData(name, value);
  return value;
}
}  // namespace

// In each pair below, getter and setter must use the same type as well as the same name, since a
// value stored under another type is not found.
bool ListUIData::GetActiveOnly() const { return Read<bool>(*this, kActiveOnly); }
void ListUIData::SetActiveOnly(bool value) { AddData(kActiveOnly, value); }
int ListUIData::GetIncludedType() const { return Read<int>(*this, kIncludedType); }
void ListUIData::SetIncludedType(int value) { AddData(kIncludedType, value); }
bool ListUIData::GetIncludeZeroAmounts() const { return Read<bool>(*this, kIncludeZeroAmounts); }
void ListUIData::SetIncludeZeroAmounts(bool value) { AddData(kIncludeZeroAmounts, value); }
int ListUIData::GetSortBy() const { return Read<int>(*this, kSortBy); }
void ListUIData::SetSortBy(int value) { AddData(kSortBy, value); }
bool ListUIData::IsTimeBillingSupported() const { return Read<bool>(*this, kTimeBilling); }
void ListUIData::SetIsTimeBillingSupported(bool value) { AddData(kTimeBilling, value); }
bool ListUIData::IsIPaymentsSupported() const { return Read<bool>(*this, kIPayments); }
void ListUIData::SetIsIPaymentsSupported(bool value) { AddData(kIPayments, value); }
int ListUIData::GetSearchByType() const { return Read<int>(*this, kSearchByType); }
void ListUIData::SetSearchByType(int value) { AddData(kSearchByType, value); }
int ListUIData::GetSearchHow() const { return Read<int>(*this, kSearchHow); }
void ListUIData::SetSearchHow(int value) { AddData(kSearchHow, value); }
// Read<std::int32_t> would look under the "int:" tag where std::int32_t is int, so the long
// entries are read through GetDataLong.
std::int32_t ListUIData::GetUserId() const {
  std::int32_t value = 0;
  GetDataLong(kUserId, value);
  return value;
}
void ListUIData::SetUserId(std::int32_t value) { AddDataLong(kUserId, value); }
std::int32_t ListUIData::GetCurrencyRecordId() const {
  std::int32_t value = 0;
  GetDataLong(kCurrencyRecordId, value);
  return value;
}
void ListUIData::SetCurrencyRecordId(std::int32_t value) { AddDataLong(kCurrencyRecordId, value); }

// Splits after the first colon and leaves the colon with the type: "int:sortBy" gives "int:" and
// "sortBy", and "a:b:c" gives "a:" and "b:c". Without a colon the type is empty and the whole key
// is the identifier.
void ListUIData::GetTypeAndIdentifier(std::string_view key, std::string& type, std::string& identifier) {
  std::size_t const colon = key.find(':');
  std::size_t const split = colon == std::string_view::npos ? 0 : colon + 1;
  type.assign(key.substr(0, split));
  identifier.assign(key.substr(split));
}

// ---- wire -------------------------------------------------------------------

void ListUIData::InitWithMessage(CMessage& message) {
  // Each entry goes after the last, whatever its key; one sort then puts
  // them in order, however the client ordered them.
  std::uint32_t n = 0;
  // Entries already held are kept. Those read are appended after them, so on an equal tag and name
  // the message's value wins in SortAppended, and the last one wins if the message repeats a key.
  message.GetNextULong(n);
  for (std::uint32_t i = 0; i < n && message.CanGetNext(); ++i) {
    CKVString text;
    message.GetNext(text);
    std::string_view const name = NameOf(text);
    // The type of the value passed in picks both the GetNext overload and the tag. The name may be
    // a view into text, since Insert copies it before text goes out of scope.
    auto const next = [&](auto value) {
      message.GetNext(value);
      Append(name, std::move(value));
    };
    // The tag comes from the element type found at the cursor once the name has been read, not
    // from the name. An int element after "sortBy" becomes an int entry that GetSortBy can find.
    switch (static_cast<MessageElementType>(message.GetCurrentElementType())) {
      case MessageElementType::kUnsignedChar: next(static_cast<unsigned char>(0)); break;
      case MessageElementType::kChar: next(static_cast<char>(0)); break;
      case MessageElementType::kUnsignedShort: next(static_cast<unsigned short>(0)); break;
      case MessageElementType::kShort: next(static_cast<short>(0)); break;
      case MessageElementType::kBool: next(false); break;
      case MessageElementType::kUnsignedInt: next(0u); break;
      case MessageElementType::kInt: next(0); break;
      // Read by its own method and wrapped, so that the entry ranks as "unsigned long:" and not as
      // "unsigned int:".
      case MessageElementType::kUnsignedLong: {
        std::uint32_t v = 0;
        message.GetNextULong(v);
        Append(name, ULong{v});
        break;
      }
      case MessageElementType::kLong: {
        std::int32_t v = 0;
        message.GetNextLong(v);
        Append(name, Long{v});
        break;
      }
      case MessageElementType::kFloat: next(0.0f); break;
      case MessageElementType::kDouble: next(0.0); break;
      case MessageElementType::kString: next(CKVString()); break;
      case MessageElementType::kRaw: {
        CPointer block;
        message.GetNext(block);
        // The vector is built before Append is entered, so Append's own handler does not cover
        // this allocation. A failure here skips the one entry and reading goes on.
        try {
          auto const* bytes = static_cast<std::uint8_t const*>(static_cast<void const*>(block));
          Append(name, std::vector<std::uint8_t>(bytes, bytes + block.SizeOf()));
        } catch (std::bad_alloc const&) {
          SystemLog("ListUIData::InitWithMessage: no memory for the entry %.*s",
                    static_cast<int>(name.size()), name.data());
        }
        break;
      }
      default:
        SystemLog("ListUIData::InitWithMessage: value type not handled");
        break;
    }
  }
  // Must come before any lookup, since the appended entries may be out of order.
  SortAppended();
  // The cursor has to be past the entries here, as the disjoint lists come directly after them.
  mDisjointLists->InitWithMessage(message);
}

namespace {

// One value as the element of its tag's type.
struct AddValue {
  CMessage& message;
  bool operator()(bool v) const { return message.Add(v); }
  bool operator()(char v) const { return message.Add(v); }
  bool operator()(unsigned char v) const { return message.Add(v); }
  bool operator()(short v) const { return message.Add(v); }
  bool operator()(unsigned short v) const { return message.Add(v); }
  bool operator()(int v) const { return message.Add(v); }
  bool operator()(unsigned int v) const { return message.Add(v); }
  // Takes Long and ULong, whose number sits in a value member. Its signedness chooses between
  // AddLong and AddULong, so each is read back under the tag it was stored with.
  template <typename Wrapped>
    requires requires(Wrapped w) { w.value; }
  bool operator()(Wrapped const& v) const {
    if constexpr (std::is_signed_v<decltype(v.value)>) return message.AddLong(v.value);
    else return message.AddULong(v.value);
  }
  bool operator()(float v) const { return message.Add(v); }
  bool operator()(double v) const { return message.Add(v); }
  bool operator()(CKVString const& v) const { return message.Add(v); }
  bool operator()(std::vector<std::uint8_t> const& v) const {
    return message.Add(static_cast<void const*>(v.data()), static_cast<std::uint32_t>(v.size()));
  }
};

}  // namespace

// Writes the entry count, then name and value pairs in key order, then the disjoint lists, which
// is the sequence InitWithMessage reads. The tag is not written, as the value's element type
// carries it. After a false return the message may hold part of this.
bool ListUIData::EncodeWithMessage(CMessage& message) const {
  if (!message.AddULong(static_cast<std::uint32_t>(mEntries.size()))) return false;
  for (Entry const& entry : mEntries) {
    std::string_view const name = KeyOf(entry).name;
    // Names lie end to end in mNames with no terminator between them, so the length has to be
    // given.
    CKVString const text(name.data(), static_cast<int>(name.size()));
    // The name is added before the value, and a failed name stops the value from being added.
    if (!message.Add(text) || !std::visit(AddValue{message}, entry.value)) return false;
  }
  return mDisjointLists->EncodeWithMessage(message);
}

namespace {

// Turns one stored value into text for ToText. The entry's name is carried along because it
// decides whether an unsigned long is also shown as a date.
struct ValueText {
  std::string_view name;
  std::string operator()(bool v) const { return v ? "1" : "0"; }
  template <typename T>
    requires std::is_arithmetic_v<T>
  std::string operator()(T v) const {
    // Floating values get six decimals, so 1.5 prints as 1.500000. Character types print as
    // numbers: 'A' gives 65 in ASCII.
    if constexpr (std::is_floating_point_v<T>) return std::to_string(v);
    else return std::to_string(static_cast<std::int64_t>(v));
  }
  template <typename Wrapped>
    requires requires(Wrapped w) { w.value; }
  std::string operator()(Wrapped const& v) const {
    std::string text = std::to_string(v.value);
    // Applies to ULong values whose name contains "Date" with a capital D, such as "startDate".
    // The number comes first, followed by month/day/year in quotes.
    if constexpr (!std::is_signed_v<decltype(v.value)>) {
      if (name.find("Date") != std::string_view::npos) {
        DateTimeRec const date = CDate::Days2Date(v.value);
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, "  \"%d/%d/%d\"", date.month, date.day, date.year);
        text += buffer;
      }
    }
    return text;
  }
  // Quotes inside the string are not escaped, so the text is for reading and cannot be parsed back
  // reliably.
  std::string operator()(CKVString const& v) const { return "\"" + std::string(NameOf(v)) + "\""; }
  std::string operator()(std::vector<std::uint8_t> const& v) const {
    std::string text = "<";
    char buffer[4];
    for (std::size_t i = 0; i < v.size(); ++i) {
      // A space goes before every fourth byte except the first: 01 02 03 04 05 prints as <01020304
      // 05>, and no bytes print as <>.
      if (i > 0 && i % 4 == 0) text += ' ';
      std::snprintf(buffer, sizeof buffer, "%02x", v[i]);
      text += buffer;
    }
    return text + ">";
  }
};

}  // namespace

// The handler covers the whole body, so running out of memory gives an empty string, the same
// result as having no entries. Tags are not shown, so one name stored under two types appears on
// two lines that look alike. The disjoint lists are left out.
std::string ListUIData::ToText() const try {
  std::string text;
  if (mEntries.empty()) return text;
  text = "***** User Interface data follows **\n";
  for (Entry const& entry : mEntries) {
    std::string_view const name = KeyOf(entry).name;
    text.append(name);
    text += " = ";
    text += std::visit(ValueText{name}, entry.value);
    text += '\n';
  }
  text += "**** User Interface data Ended **";
  return text;
} catch (std::bad_alloc const&) {
  return {};
}
