/*
 * Reports the engine's version, counters and settings by copying them into arrays the caller owns.
 * No call takes an array length, so the caller must provide IX_IO_COUNTERS, IX_PERFX_WORDS or
 * IX_SYSCFG_WORDS words, depending on the call. Errors are only returned, not recorded in the
 * instance.
 */
#include "isam/core/engine_info.h"

#include <algorithm>
#include <cstring>

#include "isam/core/errors.h"
#include "isam/core/instance.h"
#include "isam/core/pool_state.h"
#include "isam/platform/clock.h"

int IxTAVOGetVersionInfo(int16_t* major, int16_t* minor, int16_t* patch) {
  // Here 1 means success and 0 a null pointer, the reverse of the other calls, where 0 is success.
  // Nothing is stored unless all three pointers are given.
  if (major == nullptr || minor == nullptr || patch == nullptr) return 0;
  *major = 1;
  *minor = 2;
  *patch = 0;
  return 1;
}

int IOPERFORMANCE(uint32_t* counters) {
  if (counters == nullptr) return IX_NO_BUFFER;
  if (ixWNGV == nullptr) return IX_NOT_INITIALISED;
  std::copy_n(ixWNGV->plat.io_counters, IX_IO_COUNTERS, counters);
  return 0;
}

int IOPERFORMANCEX(uint32_t* report) {
  if (report == nullptr) return IX_NO_BUFFER;
  if (ixWNGV == nullptr) return IX_NOT_INITIALISED;
  std::fill_n(report, IX_PERFX_WORDS, 0u);
  std::copy_n(ixWNGV->plat.io_counters, IX_IO_COUNTERS, report);
  std::copy_n(ixWNGV->perf_counters, IX_PERF_COUNTERS, report + IX_IO_COUNTERS);
  // report[17] stays zero.
  report[IX_IO_COUNTERS + IX_PERF_COUNTERS + 1] = ixtime();
  return 0;
}

int SYSCFG(uint32_t* report) {
  if (report == nullptr) return IX_NO_BUFFER;
  std::fill_n(report, IX_SYSCFG_WORDS, 0u);
  report[IX_CFG_FORMAT_VERSION] = static_cast<uint32_t>(IX_FORMAT_VERSION);
  report[IX_CFG_VERSION_MAJOR] = 1;
  report[IX_CFG_VERSION_MINOR] = 2;
  report[IX_CFG_VERSION_PATCH] = 0;
  report[IX_CFG_OPEN_LIMIT] = IX_OPEN_LIMIT;
  report[IX_CFG_POOL_CLASSES] = IX_POOL_CLASSES;
  // A missing instance is not an error here: the fixed words above are already filled, the
  // instance word carries the code, and the remaining words stay zero.
  if (ixWNGV == nullptr) {
    report[IX_CFG_INSTANCE] = IX_NOT_INITIALISED;
    return 0;
  }
  const ixinstblk& inst = *ixWNGV;
  // A negative count shows as 0; cast directly, -1 would read as 4294967295.
  auto word = [](int16_t v) { return static_cast<uint32_t>(v < 0 ? 0 : v); };
  report[IX_CFG_FILE_NUMBERS] = word(inst.nfils);
  report[IX_CFG_FILES_OPEN] = word(inst.fils_open);
  report[IX_CFG_DATA_FILES_OPEN] = word(inst.dat_open);
  report[IX_CFG_FILNOS_USED] = word(inst.filnos_used);
  report[IX_CFG_OPEN_PHYSICAL] = word(inst.plat.open_count);
  report[IX_CFG_NODE_SIZE] = static_cast<uint32_t>(inst.node_size);
  report[IX_CFG_INDEX_BUFFERS] = static_cast<uint32_t>(inst.index_buffers < 0 ? 0 : inst.index_buffers);
  report[IX_CFG_DATA_BUFFERS] = word(inst.data_buffers);
  report[IX_CFG_MEMBER_NAME_LEN] = word(inst.member_name_len);
  report[IX_CFG_MIRRORS] = static_cast<uint32_t>(inst.mirror_support);
  report[IX_CFG_LOGGING] = static_cast<uint32_t>(inst.logging_support);
  report[IX_CFG_INSTANCE] = 1;
  return 0;
}
