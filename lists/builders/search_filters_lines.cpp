// Search filters over transaction lines, job allocations and invoices: the
// tests of the advanced transaction inquiry. Each reads what it needs
// through the request's FileAccess and gives every record back before it
// answers.
#include <array>
#include <cstdint>
#include <string_view>

#include "codec/byte_order.h"
#include "foundation/text_utilities.h"
#include "lists/access/file_access.h"
#include "lists/builders/list_builder.h"
#include "lists/records/held_record.h"
#include "lists/records/member_file_numbers.h"
#include "lists/records/transaction_line_fields.h"
#include "lists/request/disjoint_lists.h"
#include "lists/request/list_ui_data.h"

namespace {

using namespace transaction_lines;

// Kinds of line whose memo's second text holds the electronic payment's
// own reference, not the user's words.
constexpr std::int16_t kPaymentKinds[] = {22, 113, 31};

// Where a memo's texts begin.
constexpr std::int32_t kMemoTextsAt = 22;

constexpr int kAllocationLineKeyLength = 6;
constexpr int kAllocationJobInKey = 6;
constexpr std::uint16_t kKeyModeValue = kFAKeyValueIn | kFAKeyValueOut;

bool IsPaymentKind(std::int16_t kind) {
  for (std::int16_t k : kPaymentKinds) {
    if (k == kind) return true;
  }
  return false;
}

// Whether `search` stands in `text`, both upper-cased, each up to its first
// zero byte as a C string stops; an empty text holds nothing, not even an
// empty search. The bytes are folded as they are compared: a line's texts
// are tried for every line a walk reads, and copies of them would cost
// more than the search.
bool Contains(std::string_view text, std::string_view search) {
  if (text.empty()) return false;
  text = text.substr(0, text.find('\0'));
  search = search.substr(0, search.find('\0'));
  if (search.size() > text.size()) return false;
  std::array<unsigned char, 256> const& upper = UppercaseMap();
  auto const folded = [&upper](char c) { return upper[static_cast<unsigned char>(c)]; };
  for (std::size_t at = 0; at + search.size() <= text.size(); ++at) {
    std::size_t i = 0;
    while (i < search.size() && folded(text[at + i]) == folded(search[i])) ++i;
    if (i == search.size()) return true;
  }
  return false;
}

std::string_view ViewOf(CKVString const& text) {
  return {static_cast<char const*>(text), static_cast<std::size_t>(text.GetSizeOfString())};
}

// The cash line that an allocation allocates; false when the allocation
// cannot be read.
bool AllocatedLine(FileAccess const& access, std::int32_t allocation_id, std::int32_t& line_id) {
  HeldRecord const allocation(access, kJobLineFile, allocation_id);
  if (!allocation.IsValid()) return false;
  line_id = allocation.GetLong(kAllocatedLineAt);
  return true;
}

}  // namespace

bool ListBuilder::AdvancedInquiryFiltersMemoFilter(std::int32_t line_id, CKVString const& memo) const {
  if (memo.IsEmpty()) return true;
  HeldRecord const line(mAccess, kCashFile, line_id);
  return AdvancedInquiryFiltersMemoFilter(line, memo);
}

bool ListBuilder::AdvancedInquiryFiltersMemoFilter(HeldRecord const& line, CKVString const& memo) const {
  if (memo.IsEmpty()) return true;
  // A line that cannot be read names memo 0, which has no texts.
  std::int16_t const kind = line.GetShort(kKindAt);
  std::int32_t const line_id = line.GetRecordId();
  std::string_view const search = ViewOf(memo);
  // Texts 1 and 2 come from one read of the memo.
  HeldRecord const memo_record(mAccess, kMemoFile, line.GetLong(kMemoAt));
  if (Contains(memo_record.GetNthTextView(kMemoTextsAt, 1), search)) return true;

  bool search_second_text = true;
  if (IsPaymentKind(kind) && mParameters->IsIPaymentsSupported()) {
    // The look-ups walk the line's set on index 2, which a caller may be
    // walking itself.
    std::int32_t const position = mAccess.GetCurrentIndexPosition(kCashFile, kSetIndex);
    search_second_text =
        mAccess.GetFirstCashInSetsAccountRecordId(line_id) != mAccess.GetElectronicPaymentsLinkedAccount();
    mAccess.SetCurrentIndexPosition(kCashFile, kSetIndex, position);
  }
  if (search_second_text && Contains(memo_record.GetNthTextView(kMemoTextsAt, 2), search)) return true;
  return Contains(ViewOf(mAccess.GetMemo(line.GetLong(kSecondMemoAt), 1)), search);
}

bool ListBuilder::AdvancedInquiryFiltersAmountFilter(std::int32_t id, double lowest, double highest) const {
  double const amount = mAccess.GetCashAmount(id);
  return (lowest == 0.0 || lowest <= amount) && (highest == 0.0 || amount <= highest);
}

bool ListBuilder::AdvancedInquiryFiltersCardFilter(std::int32_t line_id, std::int32_t card_id) const {
  HeldRecord const line(mAccess, kCashFile, line_id);
  return !line.IsValid() || line.GetLong(kSecondCardAt) == card_id;
}

bool ListBuilder::AdvancedInquiryFiltersCategoryMemoFilter(std::int32_t allocation_id, CKVString const& memo) const {
  std::int32_t line_id = 0;
  return !AllocatedLine(mAccess, allocation_id, line_id) || AdvancedInquiryFiltersMemoFilter(line_id, memo);
}

bool ListBuilder::AdvancedInquiryFiltersCategoryAmountFilter(std::int32_t allocation_id, double lowest,
                                                             double highest) const {
  std::int32_t line_id = 0;
  return !AllocatedLine(mAccess, allocation_id, line_id) ||
         AdvancedInquiryFiltersAmountFilter(line_id, lowest, highest);
}

bool ListBuilder::FilterMultipleJobs(std::int32_t line_id) const {
  std::uint8_t search[kAllocationLineKeyLength];
  codec::store_be16(search, kPlainAllocationKind);
  codec::store_be32(search + 2, static_cast<std::uint32_t>(line_id));
  std::uint8_t key[kMaxKeyBufferLength];
  int length = kMaxKeyBufferLength;
  bool found = mAccess.FirstKeyMatch(kJobLineFile, kAllocationLineIndex, kKeyModeValue, search, sizeof search,
                                     kCmprEQ, key, &length, nullptr);
  while (found) {
    if (length >= kAllocationJobInKey + 4) {
      auto const job = static_cast<std::int32_t>(codec::load_be32(key + kAllocationJobInKey));
      if (mDisjointLists->IsElementInList(kJobsList, job)) return true;
    }
    length = kMaxKeyBufferLength;
    found = mAccess.NextKeyMatch(kJobLineFile, kAllocationLineIndex, kKeyModeValue, search, sizeof search, kCmprEQ,
                                 key, &length, nullptr);
  }
  return false;
}

bool ListBuilder::AreInvoiceNumbersInRange(std::int32_t id, CKVString const& from1, CKVString const& to1,
                                           CKVString const& from2, CKVString const& to2) const {
  HeldRecord const sale(mAccess, kSaleFile, id);
  if (!sale.IsValid()) return false;
  if ((!from1.IsEmpty() || !to1.IsEmpty()) && !mAccess.IsIdInRange(sale.GetText(kSaleFirstIdAt), from1, to1)) {
    return false;
  }
  if (from2.IsEmpty() && to2.IsEmpty()) return true;
  return mAccess.IsIdInRange(sale.GetText(kSaleSecondIdAt), from2, to2);
}

bool ListBuilder::IsDateInRange(CAccountingDate const& date, CAccountingDate const& from,
                                CAccountingDate const& to) const {
  return !mAccess.IsPreDated(date, from) && !mAccess.IsPostDated(date, to);
}
