// One list request as the Data Manager runs it: criteria, transaction list
// parameters and a sorter on the test's FileAccess, built through
// ListBuilder::BuildList() so that the dispatch table's row is used.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lists/access/file_access.h"
#include "lists/builders/list_builder.h"
#include "lists/request/comparison_criteria.h"
#include "lists/request/list_sorter.h"
#include "lists/request/list_ui_data_kinds.h"
#include "testing/captured_stderr.h"

struct TransactionListRequest {
  explicit TransactionListRequest(FileAccess& file_access)
      : access(file_access), criteria(file_access), parameters(file_access) {}

  // The list built for `list_id`; `built`, `error` (the file access's) and
  // `log` (what the build wrote to the log) tell the rest.
  std::vector<std::int32_t> Build(int list_id) {
    access.ClearError();
    ListBuilder builder(access, list_id, criteria, &parameters, sorter);
    builder.SetFileOrderMostForTesting(fileOrderMost);
    log = testing_support::captured_stderr([&] { built = builder.BuildList(); });
    error = access.GetError();
    std::vector<std::int32_t> ids;
    for (std::int32_t i = 0; i < builder.GetElementCount(); ++i) ids.push_back(builder.GetElement(i));
    return ids;
  }

  // The sorter's keys as field ids.
  std::vector<std::int32_t> SortKeys() const {
    std::vector<std::int32_t> keys;
    for (int i = 0; i < sorter.SortCount(); ++i) {
      std::int32_t field = 0, area0 = 0, area1 = 0;
      sorter.GetSort(i, field, area0, area1);
      keys.push_back(field);
    }
    return keys;
  }

  // The number of lines the build logged.
  int LogLines() const {
    int lines = 0;
    for (char c : log) lines += c == '\n' ? 1 : 0;
    return lines;
  }

  FileAccess& access;
  ComparisonCriteria criteria;
  TransactionListUIData parameters;
  ListSorter sorter;
  bool built = false;
  int error = 0;
  std::string log;
  // The walks' bound for reading records in file order (0: the record walk).
  std::size_t fileOrderMost = ListBuilder::kFileOrderMostRecords;
};
