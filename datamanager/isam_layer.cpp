/*
 * Holds the table of engine calls in force, which begins with the engine's own and can be replaced
 * entry by entry.
 */
#include "datamanager/isam_layer.h"

#include "isam/access/isam_lock.h"
#include "isam/access/isam_set.h"

namespace {

int startIsamLevel(const char* /*serverText: this engine has no server to name*/) { return INTISAMX(6, 247, 16, 6, 0); }

void closeIsamLevel() { CLISAM(); }

int lockSpan(std::int16_t mode) { return LKISAM(mode); }

DMIsamLayer gLayer = {startIsamLevel, closeIsamLevel, lockSpan};

}  // namespace

const DMIsamLayer& dmIsamLayer() { return gLayer; }

// The old table is copied before any entry changes, so passing the answer back in restores it.
DMIsamLayer dmSetIsamLayer(const DMIsamLayer& calls) {
  const DMIsamLayer previous = gLayer;
  if (calls.start != nullptr) gLayer.start = calls.start;
  if (calls.close != nullptr) gLayer.close = calls.close;
  if (calls.lock != nullptr) gLayer.lock = calls.lock;
  return previous;
}
