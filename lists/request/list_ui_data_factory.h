// The factories of list parameters: ListUIDataFactory picks the kind of a
// list's parameters by its list identifier; ServerListUIDataFactory fills
// the chosen object from a build-list request.
#pragma once

#include <cstdint>
#include <memory>

#include "lists/request/list_ui_data.h"

class CMessage;

// The family whose parameters a list identifier gets.
enum class ListUIDataFamily { kNone, kItem, kAccount, kCard, kTransaction, kPlain };

// The family of list identifier list_id: one of the 79 identifiers the list
// builder can build, or kNone for any other.
ListUIDataFamily ListUIDataFamilyOf(std::int32_t list_id);

class ListUIDataFactory {
 public:
  ListUIDataFactory() = default;
  virtual ~ListUIDataFactory() = default;
  ListUIDataFactory(ListUIDataFactory const&) = delete;
  ListUIDataFactory& operator=(ListUIDataFactory const&) = delete;

  // The one factory of the process, made on first use, freed at exit.
  static ListUIDataFactory& GetListUIDataFactory();

  // Each makes a new object of its kind with the FileAccess& constructor;
  // null when memory runs out.
  virtual std::unique_ptr<ListUIData> CreateAccountListUIData(ListFileReads const& file_access);
  virtual std::unique_ptr<ListUIData> CreateCardListUIData(ListFileReads const& file_access);
  virtual std::unique_ptr<ListUIData> CreateItemListUIData(ListFileReads const& file_access);
  virtual std::unique_ptr<ListUIData> CreateListUIData(ListFileReads const& file_access);
  virtual std::unique_ptr<ListUIData> CreateTransactionListUIData(ListFileReads const& file_access);

  // Remembers the list id, then makes the object of the id's family; null
  // for an id of no family.
  std::unique_ptr<ListUIData> CreateListUIData(std::int32_t list_id, ListFileReads const& file_access);

  std::int32_t GetLastListId() const { return mListId; }

 private:
  std::int32_t mListId = 0;
};

class ServerListUIDataFactory {
 public:
  // The process factory's object for the list id, filled from the message's
  // cursor with ListUIData::InitWithMessage; null, the list parameters left
  // unread, for an id of no family (or when memory runs out).
  static std::unique_ptr<ListUIData> GetListUIData(std::int32_t list_id, ListFileReads const& file_access,
                                                   CMessage& message);
};
