#include "lists/sort/criteria_sort.h"

#include <new>
#include <vector>

#include "lists/fields/calc_routines.h"
#include "lists/fields/field_reader.h"
#include "lists/request/comparison_criteria.h"
#include "lists/request/list_sorter.h"
#include "lists/request/list_ui_data.h"
#include "lists/sort/catalogue_sort_source.h"
#include "lists/sort/list_sort.h"

namespace {

// The list parameter the computed fields read, looked up once: nothing
// changes the parameters while the sort reads its keys, and a computed key
// asks for it at every element.
class UIDataParameters : public ListParameterReads {
 public:
  explicit UIDataParameters(ListUIData const& data) : mIncludedType(data.GetIncludedType()) {}
  int GetIncludedType() const override { return mIncludedType; }

 private:
  int mIncludedType;
};

}  // namespace

bool SortList(ComparisonCriteria& criteria, char** list, ListUIData const& data, ListSorter const& sorter) {
  std::vector<SortType> keys;
  try {
    keys.resize(static_cast<std::size_t>(sorter.SortCount()));
  } catch (std::bad_alloc const&) {
    return false;
  }
  for (std::size_t i = 0; i < keys.size(); ++i) sorter.GetSort(static_cast<int>(i), keys[i]);
  // Computed fields may depend on the list parameters: the sort reads them
  // through routines of its own that see these.
  UIDataParameters const parameters(data);
  ListFileReads const& access = criteria.GetFileAccess();
  // Each element's record is read once for all its keys.
  KeptReads const kept(access);
  CalcRoutines const calc(&access, &parameters);
  FieldReader const reader(access, calc, criteria.GetFieldReader().GetCatalogue());
  CatalogueSortSource source(reader, access,
                             [&criteria](std::int32_t type, std::uint8_t const* a, std::uint8_t const* b) {
                               return criteria.CompareData(type, a, b);
                             },
                             [&criteria](std::int32_t type, CollatingRanks& ranks) {
                               return criteria.TextRanks(type, ranks);
                             },
                             &ComparisonCriteria::NumberOrderOf);
  return SortRecordList(list, sorter.GetFileId(), keys, source);
}
