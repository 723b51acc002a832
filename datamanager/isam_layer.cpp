#include "datamanager/isam_layer.h"

#include "isam/errors.h"
#include "isam/initialise.h"

namespace {

int startAtTreeLevel(const char* /*serverText: only the ISAM start takes it*/) {
  return INTREEX(6, 247, 16, 6, 0);
}

// The stop's only failure is an instance that was never started, which is
// what an instance whose start failed looks like: nothing is left to close.
void closeAtTreeLevel() { STPUSR(); }

int noLockSpan(std::int16_t /*mode*/) { return IX_ISAM_NOT_INIT; }

DMIsamLayer gLayer = {startAtTreeLevel, closeAtTreeLevel, noLockSpan};

}  // namespace

const DMIsamLayer& dmIsamLayer() { return gLayer; }

DMIsamLayer dmSetIsamLayer(const DMIsamLayer& calls) {
  const DMIsamLayer previous = gLayer;
  if (calls.start != nullptr) gLayer.start = calls.start;
  if (calls.close != nullptr) gLayer.close = calls.close;
  if (calls.lock != nullptr) gLayer.lock = calls.lock;
  return previous;
}
