/*
 * Keeps one borrowed pointer to the builders in force; installing swaps it and returns the former
 * for restoring.
 */
#include "datamanager/interface/dm_list_builds.h"

namespace {

DMListBuilds const* gListBuilds = nullptr;

}  // namespace

DMListBuilds const* DMInstallListBuilds(DMListBuilds const* builds) {
  DMListBuilds const* const previous = gListBuilds;
  gListBuilds = builds;
  return previous;
}

DMListBuilds const* DMGetListBuilds() { return gListBuilds; }
