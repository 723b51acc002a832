// The sort of a built list by the request's sort order, over the field
// catalogue of the request's selection criteria: what the list builder
// calls when the sorter has keys and the list is not empty.
#pragma once

class ComparisonCriteria;
class ListSorter;
class ListUIData;

// Sorts list (a Handle of 32-bit record identifiers) in place by the
// sorter's keys (every one ascending: the sorter's own flags carry neither
// grouping nor direction), reading values through the criteria's catalogue,
// computed fields that see the list parameters, and the records of the
// sorter's file; values compare as the criteria's CompareData does. False,
// the list unchanged, when the sort work cannot be allocated; see
// SortRecordList (list_sort.h).
bool SortList(ComparisonCriteria& criteria, char** list, ListUIData const& data, ListSorter const& sorter);
