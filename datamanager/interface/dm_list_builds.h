// The Data Manager's road to the list engine. The list engine sits above
// the Data Manager and links it, never the reverse, so operations 102 and
// 103 (DMBuildList, DMBuildLinkList) run builders that the list engine
// installs here at start-up (InstallListBuilds in lists/builders/list_builds.h).
// Until something is installed neither operation makes a list.
//
// One process-wide slot, written at start-up (and by tests) on the
// server's single thread before any request is served.
#pragma once

#include <cstdint>

class ComparisonCriteria;
class FileAccess;
class ListSorter;
class ListUIData;

struct DMListBuilds {
  // The list of `listID` over the request's objects: a new Handle of 32-bit
  // record identifiers owned by the caller, or null with the builder's
  // error in `error`. Empties `parameters` afterwards.
  char** (*buildList)(FileAccess& access, std::int32_t listID, ComparisonCriteria& criteria,
                      ListUIData& parameters, ListSorter& sorter, int& error);
  // The link list of `linkFile` on index `linkIndex` whose keys begin with
  // the `linkKeyLength` bytes of `linkKey` (host layout), in index order
  // when `ascending`, filtered by `criteria` and, when `restrict`, by the
  // source windows of user 0. Result and `error` as for buildList.
  char** (*buildLinkList)(FileAccess& access, std::int32_t listID, std::int16_t linkFile, int linkIndex,
                          void* linkKey, int linkKeyLength, bool ascending, bool restrict,
                          ComparisonCriteria& criteria, int& error);
};

// Installs `builds` (which must outlive their use; null: none) and answers
// what was installed before.
DMListBuilds const* DMInstallListBuilds(DMListBuilds const* builds);
// What is installed; null for none.
DMListBuilds const* DMGetListBuilds();
