#include "isam/platform/finder_info.h"

#include <cerrno>
#include <sys/xattr.h>

#include "codec/byte_order.h"

uint32_t ixMacType = ixfourcc("????");
uint32_t ixMacCreator = ixfourcc("ISAM");

int ixsetfinderinfo(int fd, uint32_t type, uint32_t creator) {
  uint8_t info[IX_FINDER_INFO_SIZE] = {};
  codec::store_be32(info, type);
  codec::store_be32(info + 4, creator);
  if (fsetxattr(fd, IX_FINDER_INFO_ATTR, info, sizeof info, 0) == 0) return 0;
  // Type and creator are advisory (nothing reads them back to decide what a
  // file is), so a file system without user attributes is no failure.
  if (errno == ENOTSUP || errno == ENOSYS) return 0;
  return -errno;
}
