/*
 * Carries a list request from start to finish for the Data Manager. Both entry points call DMSync,
 * set up a ListBuilder over the request's objects, build once and pass the outcome through
 * TakeList, which turns it into a list or an error. The link variant makes its own sorter and
 * parameters, while the plain one works on the caller's.
 */
#include "lists/builders/list_builds.h"

#include "datamanager/interface/dm_entry.h"
#include "datamanager/interface/dm_list_builds.h"
#include "lists/access/file_access.h"
#include "lists/builders/list_builder.h"
#include "lists/records/list_errors.h"
#include "lists/request/list_sorter.h"
#include "lists/request/list_ui_data.h"

namespace {

// The builder's list handed over, or null with the reason. A list that was
// built but cannot be handed over is a failed build, not an empty answer.
char** TakeList(ListBuilder& builder, bool built, int& error) {
  // On success `error` keeps the value the caller passed in.
  if (!built) {
    error = builder.GetError();
    return nullptr;
  }
  char** const list = builder.TakeList();
  if (list == nullptr) error = kListErrorMemory;
  return list;
}

// Static storage keeps the address given to DMInstallListBuilds valid after that call returns.
constexpr DMListBuilds kListBuilds{&ListBuildRun, &LinkListBuildRun};

}  // namespace

void InstallListBuilds() { DMInstallListBuilds(&kListBuilds); }

char** ListBuildRun(FileAccess& access, std::int32_t list_id, ComparisonCriteria& criteria,
                    ListUIData& parameters, ListSorter& sorter, int& error) {
  DMSync(access.GetPDMG());
  char** list = nullptr;
  {
    // The inner scope ends the builder, which was given a pointer to the parameters, before they
    // are emptied.
    ListBuilder builder(access, list_id, criteria, &parameters, sorter);
    list = TakeList(builder, builder.BuildList(), error);
  }
  parameters.Empty();
  return list;
}

char** LinkListBuildRun(FileAccess& access, std::int32_t list_id, std::int16_t file, int index, void* key,
                        int length, bool ascending, bool restrict, ComparisonCriteria& criteria, int& error) {
  DMSync(access.GetPDMG());
  ListSorter sorter;
  ListUIData parameters(access);
  char** list = nullptr;
  {
    ListBuilder builder(access, list_id, criteria, &parameters, sorter);
    list = TakeList(builder, builder.BuildList(file, index, key, length, ascending, restrict), error);
  }
  parameters.Empty();
  sorter.Empty();
  return list;
}
