/*
 * Finds an unused file name, either by adding generated suffixes to a folder prefix in the
 * caller's buffer or by handing that buffer to the platform service. Each generated name is probed
 * by creating the file and deleting it, so the name is not held on return and the caller still has
 * to create the file. The generator's seed lives in the instance, so later calls continue its
 * sequence.
 */
#include "isam/control/temp_name.h"

#include <cstdio>
#include <cstring>

#include "isam/core/errors.h"
#include "isam/core/instance.h"
#include "isam/core/registry.h"
#include "isam/platform/clock.h"
#include "isam/platform/file_open.h"
#include "isam/platform/finder_info.h"
#include "isam/platform/temp_name.h"

namespace {

constexpr int kTries = 5;
constexpr std::size_t kSuffixLength = 8;   // "T" and seven digits
constexpr uint32_t kSeedFactor = 11737;
constexpr uint32_t kSeedStep = 3731;
constexpr uint32_t kSevenDigits = 0x0FFFFFFF;

int profile_name(ixinstblk& inst, char* buffer, int length) {
  const std::size_t room = length > 0 ? static_cast<std::size_t>(length) : 0;
  const std::size_t prefix = ::strnlen(buffer, room);
  // With length 20 the prefix may have at most 11 characters: 11 + 8 + the terminator fill the
  // buffer. An unterminated buffer also ends here.
  if (room <= kSuffixLength || prefix >= room - kSuffixLength) return IX_NAME_TOO_SHORT;
  uint32_t value = ixtime();
  for (int i = 0; i < kTries; ++i) {
    inst.temp_seed = inst.temp_seed * kSeedFactor + kSeedStep;
    value += inst.temp_seed;
    std::snprintf(buffer + prefix, kSuffixLength + 1, "T%07X", static_cast<unsigned>(value & kSevenDigits));
    if (ixfilexists(buffer) == 0) return 0;
  }
  // Gives the caller the bare prefix back.
  buffer[prefix] = '\0';
  return IX_DAT_CREATE_FAILED;
}

}  // namespace

int ixfilexists(const char* name) {
  // Clears the old code, so that an earlier IX_DAT_EXISTS is not taken for this open's result.
  uerr(0);
  const int fd = sopenWithType(name, IX_OFLAG_CREATE | IX_OFLAG_RDWR, 0, ixMacType, ixMacCreator);
  if (fd < 0) return ixWNGV != nullptr && ixWNGV->uerr_cod == IX_DAT_EXISTS ? 1 : -1;
  ixrefclos(fd, IX_MODE_PERMANENT);
  dltfil(name);
  return 0;
}

int iTMPNAME(char* buffer, int length) {
  if (ixWNGV == nullptr || !ixWNGV->initialised()) return uerr(IX_NOT_INITIALISED);
  ixinstblk& inst = *ixWNGV;
  if ((inst.user_profile & IX_PROFILE_TEMP_NAMES) && buffer != nullptr) return uerr(profile_name(inst, buffer, length));
  if (buffer == nullptr) return uerr(IX_NO_BUFFER);
  return uerr(ixsystmpnam(buffer, length > 0 ? static_cast<std::size_t>(length) : 0));
}

int TMPNAME(char* buffer, int length) { return iTMPNAME(buffer, length); }
