#include "isam/file/initialise.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "isam/control/file_control.h"
#include "isam/core/errors.h"
#include "isam/core/instance.h"
#include "isam/core/pool.h"
#include "isam/core/registry.h"
#include "isam/file/file_open_close.h"
#include "isam/platform/byte_routines.h"
#include "isam/platform/clock.h"
#include "isam/platform/file_open.h"
#include "isam/platform/setting.h"
#include "isam/tree/node_buffer.h"

namespace {

constexpr int kMemberNameShort = 128;
constexpr int kMemberNameLong = 255;
constexpr int kLongNamesAbove = 1023;   // node sizes above this allow 255-byte member names
constexpr uint32_t kPoolBlockSize = 2048;
constexpr uint32_t kPoolLimit2 = 16000;
constexpr uint32_t kNodeBufferSlack = 260;   // superfile record header and one overfilling entry

// The node cache's size. The callers' counts (the data manager asks for 6)
// date from machines with a few megabytes; every node an exclusive file keeps
// in memory is a read saved, so the cache takes what the setting gives it
// and the caller's count is the floor. Shared files keep no node between
// calls whatever the size, so a bigger cache changes nothing they see.
// The default holds the indexes of a member file of a million records (the
// three of the record benchmark take 87 MB) with room for its neighbours; a
// buffer's node memory is taken only when the buffer is first read into.
constexpr long kDefaultNodeCacheMiB = 256;
constexpr long kMaxNodeCacheMiB = 1024;
constexpr int32_t kMaxNodeBuffers = 1 << 20;

int32_t node_buffer_count(int16_t asked, int32_t node_size) {
  const long mib = ixsetting(IX_NODE_CACHE_SETTING, kDefaultNodeCacheMiB, kMaxNodeCacheMiB);
  const long long fit = (static_cast<long long>(mib) << 20) / node_size;
  return static_cast<int32_t>(std::clamp<long long>(fit, asked, std::max<int32_t>(asked, kMaxNodeBuffers)));
}

// Frees the working memory made by initialisation (not the registration).
void free_working_memory(ixinstblk& inst) {
  ixfcbfree(inst);
  ixnodfree(inst);
  ixpoolfree();
  inst.file_table.reset();
  inst.scratch.reset();
  inst.scratch_size = 0;
  inst.node_buffers = nullptr;
  inst.lru_anchor = nullptr;
  ixrelease(inst, IX_RELEASE_CONDITIONS);
  ixrelease(inst, IX_RELEASE_ISAM);
  inst.dat_open = inst.fils_open = inst.filnos_used = inst.filnos_high = 0;
  inst.plat.open_count = 0;
}

// Allocates the scratch buffer, halving its size while memory is short.
bool make_scratch(ixinstblk& inst) {
  for (uint32_t size = IX_SCRATCH_SIZE; size >= IX_SCRATCH_MIN; size /= 2) {
    inst.scratch.reset(new (std::nothrow) uint8_t[size]);
    if (inst.scratch) {
      std::memset(inst.scratch.get(), 0xFF, size);
      inst.scratch_size = size;
      return true;
    }
  }
  return false;
}

}  // namespace

int INTREEX(int16_t index_buffers, int16_t file_numbers, int16_t sectors, int16_t data_buffers,
            int16_t user_profile) {
  if (ixWNGV == nullptr) {
    if (int rc = REGISAM(IX_DEFAULT_INSTANCE); rc != 0) return rc;
  }
  ixinstblk& inst = *ixWNGV;

  if (user_profile & IX_PROFILE_UNSUPPORTED) return uerr(IX_NOT_SUPPORTED);
  if (inst.initialised()) return uerr(IX_ALREADY_INIT);
  // Negative buffer counts would size the tables below from garbage.
  if (sectors < 1 || file_numbers < 0 || index_buffers < 0) return uerr(IX_INIT_BAD_PARAM);

  inst.user_profile = user_profile;
  inst.layout_defaults[0] = 2;
  inst.layout_defaults[1] = 2;
  inst.layout_defaults[2] = 4;
  inst.plat.open_limit = IX_OPEN_LIMIT;
  inst.isam_contexts.reset(new (std::nothrow) ixisamctx*[IX_ISAM_CONTEXTS]());
  if (!inst.isam_contexts) return uerr(IX_NO_MEMORY);
  std::fill(inst.lock_lists.begin(), inst.lock_lists.end(), nullptr);
  inst.lock_entries = 0;
  inst.lock_grow_at = 0;
  inst.format_version = IX_FORMAT_VERSION;

  inst.sectors = sectors;
  inst.node_size = int32_t{sectors} * 128;
  inst.member_name_len = static_cast<int16_t>(inst.node_size > kLongNamesAbove ? kMemberNameLong
                                                                               : kMemberNameShort);
  inst.member_sep = IX_MEMBER_SEPARATOR;
  std::strcpy(inst.dat_ext, ".dat");
  std::strcpy(inst.idx_ext, ".idx");
  if (inst.pool_block_size == 0) inst.pool_block_size = kPoolBlockSize;
  if (inst.pool_limit2 == 0) inst.pool_limit2 = kPoolLimit2;
  inst.data_buffers = 0;
  inst.index_buffers = node_buffer_count(index_buffers, inst.node_size);
  inst.nfils = file_numbers;

  ixsetlst(static_cast<uint32_t>(inst.node_size) + kNodeBufferSlack,
           static_cast<uint32_t>(inst.node_size), inst.index_buffers, data_buffers);

  inst.temp_seed = ixtime();

  // Slot 0 of the file table is the spare; file number f lives in slot f + 1.
  inst.file_table.reset(new (std::nothrow) wfils*[static_cast<std::size_t>(file_numbers) + 1]());
  if (!inst.file_table || !make_scratch(inst) || ixnodinit(inst) != 0) {
    free_working_memory(inst);
    return uerr(IX_INIT_NO_MEMORY);
  }

  inst.node_hash_shift = static_cast<int16_t>(7 + ixfloor_log2(static_cast<uint32_t>(sectors)));
  inst.node_hash_shift2 = static_cast<int16_t>(7 + ixfloor_log2(static_cast<uint32_t>(inst.node_size / 128)));
  inst.plat.open_count = 0;
  ixvtclose_hook = vtclose;
  return uerr(0);
}

int INTREE(int16_t index_buffers, int16_t file_numbers, int16_t sectors) {
  return INTREEX(index_buffers, file_numbers, sectors, index_buffers, 33);
}

int STPUSR() {
  if (ixWNGV == nullptr || !ixWNGV->initialised()) return IX_NO_INSTANCE_STOP;
  ixinstblk& inst = *ixWNGV;
  ixclsall();
  ixfilok();
  ixrelease(inst, IX_RELEASE_ISAM);
  inst.isam_contexts.reset();
  free_working_memory(inst);
  if (std::strcmp(inst.name, IX_DEFAULT_INSTANCE) == 0) UNRISAM(IX_DEFAULT_INSTANCE);
  return 0;
}
