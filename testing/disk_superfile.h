// Check of a superfile host on disk: its records tile the file, its
// member-name index lists member headers that agree with it (kind, ordinal,
// position, the name in the host record), every member's trees, deleted
// chain, resources and record count hold, and the free records are exactly
// those the space indexes name.
#pragma once

#include "testing/disk_header.h"
#include "testing/disk_report.h"

namespace testing_support {

// host is the header at offset 0, already decoded and checked as a header.
void check_disk_superfile(DiskBytes file, const DiskHeader& host, DiskReport& report);

}  // namespace testing_support
