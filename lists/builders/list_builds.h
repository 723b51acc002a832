// The list builds that the Data Manager runs for operations 102 and 103
// (DMBuildList, DMBuildLinkList): one ListBuilder per request, built once,
// its list copied for the caller.
#pragma once

#include <cstdint>

class ComparisonCriteria;
class FileAccess;
class ListSorter;
class ListUIData;

// Installs the two builds below as the Data Manager's (dm_list_builds.h).
// The server's start calls it before the first request; tests call it
// before a list request. Idempotent.
void InstallListBuilds();

// The list of `list_id` over the request's objects; the sorter gets the
// keys the builder added and is emptied after a sort. A new Handle owned by
// the caller, or null with the builder's error in `error`: the file
// access's error for an id that cannot be built (0 when it has none), or
// kListErrorMemory when the list, its sort or its copy cannot be
// allocated. `parameters` is emptied in every case.
char** ListBuildRun(FileAccess& access, std::int32_t list_id, ComparisonCriteria& criteria,
                    ListUIData& parameters, ListSorter& sorter, int& error);
// The link list (ListBuilder::BuildList with the six link arguments), over
// plain list parameters of user 0 and an empty sorter of its own; `key`
// holds at least `length` bytes in host layout. Result and `error` as for
// ListBuildRun.
char** LinkListBuildRun(FileAccess& access, std::int32_t list_id, std::int16_t file, int index, void* key,
                        int length, bool ascending, bool restrict, ComparisonCriteria& criteria, int& error);
