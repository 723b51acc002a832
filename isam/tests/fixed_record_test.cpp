#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "isam/control/file_control.h"
#include "isam/core/errors.h"
#include "isam/core/operations.h"
#include "isam/core/registry.h"
#include "isam/file/file_create.h"
#include "isam/file/file_open_close.h"
#include "isam/file/initialise.h"
#include "isam/format/file_header.h"
#include "isam/platform/fault_injection.h"
#include "isam/record/data_header.h"
#include "isam/record/record_chain.h"
#include "isam/record/record_convert.h"
#include "isam/record/record_io.h"
#include "isam/record/record_lock.h"
#include "isam/record/record_position.h"
#include "isam/tests/support/file_fixture.h"
#include "isam/tests/support/layout_fixture.h"

namespace isam::testing {
namespace {

constexpr int kFile = 1;

// A fixed-length file of 100-byte records without resources: the header
// takes 0-199, so records lie at 200, 300, 400, ...
class FixedRecordTest : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    name_ = path("fixed.dat");
    ASSERT_EQ(CREDAT(kFile, name_.c_str(), 100, 0, IX_FM_NO_RESOURCES), 0);
  }

  // Allocates a record and fills it with `fill`.
  uint32_t add(uint8_t fill) {
    const uint32_t at = NEWREC(kFile);
    EXPECT_NE(at, 0u) << "error " << ixWNGV->uerr_cod;
    Bytes record(100, fill);
    EXPECT_EQ(WRTREC(kFile, at, record.data()), 0);
    return at;
  }

  wfils& file() { return *tstfnm(kFile); }
  Bytes disk() { return file_bytes(name_); }
  FileHeader disk_header() {
    const Bytes bytes = disk();
    return decode(std::span<const uint8_t, kFileHeaderSize>(bytes.data(), kFileHeaderSize));
  }

  std::string name_;
};

TEST_F(FixedRecordTest, DeletedRecordsAreChainedAndReusedBeforeTheFileGrows) {
  ASSERT_EQ(add(0x11), 200u);
  ASSERT_EQ(add(0x22), 300u);
  ASSERT_EQ(add(0x33), 400u);
  EXPECT_EQ(ixWNGV->new_serial, 3u);

  ASSERT_EQ(RETREC(kFile, 200), 0);
  ASSERT_EQ(RETREC(kFile, 300), 0);
  Bytes bytes = disk();
  EXPECT_EQ(slice(bytes, 4, 4), hex("2c010000"));     // chain head 300
  EXPECT_EQ(slice(bytes, 20, 8), hex("03000000 01000000"));   // serial 3, one record active
  EXPECT_EQ(slice(bytes, 300, 6), hex("ff c8000000 22"));     // link to 200, the rest as it was
  EXPECT_EQ(slice(bytes, 200, 6), hex("ff 00000000 11"));     // end of the chain
  EXPECT_EQ(DATENT(kFile), 1u);

  EXPECT_EQ(NEWREC(kFile), 300u);
  EXPECT_EQ(NEWREC(kFile), 200u);
  EXPECT_EQ(slice(disk(), 4, 4), hex("00000000"));
  EXPECT_EQ(NEWREC(kFile), 500u);
  EXPECT_EQ(ixWNGV->new_serial, 6u);
  EXPECT_EQ(file().hdr.logical_end, 599u);
  EXPECT_EQ(DATENT(kFile), 4u);
  EXPECT_EQ(disk_header(), file().hdr);
}

TEST_F(FixedRecordTest, DeletingADeletedRecordIsRefusedWhereverItIsInTheChain) {
  for (uint8_t fill : {0x11, 0x22, 0x33, 0x44}) add(fill);
  ASSERT_EQ(RETREC(kFile, 200), 0);
  ASSERT_EQ(RETREC(kFile, 300), 0);
  ASSERT_EQ(RETREC(kFile, 400), 0);   // chain 400 -> 300 -> 200
  const Bytes before = disk();

  for (uint32_t at : {400u, 300u, 200u}) {
    EXPECT_EQ(RETREC(kFile, at), IX_ALREADY_DELETED) << at;
    EXPECT_EQ(iretrec(kFile, at, false), IX_ALREADY_DELETED) << at;
  }
  EXPECT_EQ(disk(), before);
  EXPECT_EQ(DATENT(kFile), 1u);

  // Every record is handed out once, then the file grows.
  EXPECT_EQ(NEWREC(kFile), 400u);
  EXPECT_EQ(NEWREC(kFile), 300u);
  EXPECT_EQ(NEWREC(kFile), 200u);
  EXPECT_EQ(NEWREC(kFile), 600u);
}

TEST_F(FixedRecordTest, ALiveRecordThatStartsWithTheMarkerCanBeDeleted) {
  add(0x11);
  const uint32_t at = add(0xFF);
  ASSERT_EQ(RETREC(kFile, 200), 0);
  EXPECT_EQ(RETREC(kFile, at), 0);
  EXPECT_EQ(slice(disk(), 4, 4), hex("2c010000"));
  EXPECT_EQ(slice(disk(), 300, 5), hex("ff c8000000"));
}

TEST_F(FixedRecordTest, PositionsThatAreNotRecordsAreRefusedBeforeAnyTransfer) {
  add(0x11);
  add(0x22);   // records at 200 and 300; logical end 399
  const Bytes before = disk();
  Bytes buffer(100, 0xAB);
  struct Case {
    uint32_t position;
    int expected;
  };
  const Case cases[] = {
      {0, IX_POS_ZERO},
      {1, IX_POS_OUTSIDE},      // inside the header
      {100, IX_POS_OUTSIDE},    // on the grid, but the header's space
      {199, IX_POS_OUTSIDE},
      {250, IX_POS_OUTSIDE},    // between two records
      {301, IX_POS_OUTSIDE},
      {400, IX_POS_PAST_END},
      {0xFFFFFFA0, IX_POS_PAST_END},   // on the grid, ending past 4 GB
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tstrec(file(), c.position), c.expected) << c.position;
    EXPECT_EQ(REDREC(kFile, c.position, buffer.data()), c.expected) << c.position;
    EXPECT_EQ(WRTREC(kFile, c.position, buffer.data()), c.expected) << c.position;
    EXPECT_EQ(RETREC(kFile, c.position), c.expected) << c.position;
  }
  EXPECT_EQ(disk(), before);
  EXPECT_EQ(buffer, Bytes(100, 0xAB));
  EXPECT_EQ(tstrec(file(), 300), 0);
}

TEST_F(FixedRecordTest, RecordsAreWrittenAndReadByPosition) {
  add(0x11);
  Bytes record(100);
  for (int i = 0; i < 100; ++i) record[i] = static_cast<uint8_t>(i);
  ASSERT_EQ(WRTREC(kFile, 200, record.data()), 0);
  EXPECT_EQ(slice(disk(), 200, 100), record);
  Bytes back(100, 0);
  ASSERT_EQ(REDREC(kFile, 200, back.data()), 0);
  EXPECT_EQ(back, record);
  EXPECT_EQ(REDREC(kFile, 200, nullptr), IX_NO_REC_BUFFER);
  EXPECT_EQ(WRTREC(kFile, 200, nullptr), IX_NO_REC_BUFFER);
}

TEST_F(FixedRecordTest, RecordOperationsFitOnlyFixedLengthDataFiles) {
  const std::string index = path("key4.idx");
  ASSERT_EQ(CREIDX(3, index.c_str(), 4, 0, 0, 0, 0, IX_FM_NO_RESOURCES), 0);
  EXPECT_EQ(NEWREC(3), 0u);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_WRONG_FILE_TYPE);
  EXPECT_EQ(RETREC(3, 2048), IX_WRONG_FILE_TYPE);
  EXPECT_EQ(DATENT(3), static_cast<uint32_t>(IX_WRONG_FILE_TYPE));
  EXPECT_EQ(ixWNGV->uerr_cod, IX_WRONG_FILE_TYPE);
  EXPECT_EQ(NEWREC(9), 0u);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_FILNO_NOT_OPEN);

  const std::string variable = path("var.dat");
  ASSERT_EQ(CREDAT(4, variable.c_str(), 20, 0, 0x0004 | IX_FM_NO_RESOURCES), 0);
  EXPECT_EQ(NEWREC(4), 0u);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_WRONG_FILE_TYPE);
  // A variable-length file's records are written as variable-length
  // records: nothing lies at its end yet.
  Bytes record(20, 0);
  EXPECT_EQ(WRTREC(4, 512, record.data()), IX_POS_PAST_END);
}

TEST_F(FixedRecordTest, ReadOnlyFilesRefuseChanges) {
  add(0x11);
  ASSERT_EQ(CLSFIL(kFile, 0), 0);
  ASSERT_EQ(OPNFIL(kFile, name_.c_str(), IX_FM_READONLY), 0);
  Bytes record(100, 0);
  EXPECT_EQ(NEWREC(kFile), 0u);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_READ_ONLY);
  EXPECT_EQ(RETREC(kFile, 200), IX_READ_ONLY);
  EXPECT_EQ(WRTREC(kFile, 200, record.data()), IX_READ_ONLY);
  EXPECT_EQ(REDREC(kFile, 200, record.data()), 0);
  EXPECT_EQ(record, Bytes(100, 0x11));
}

// A damaged chain is reported, never followed into the header, another
// record's bytes or round a cycle.
TEST_F(FixedRecordTest, ABrokenChainIsRefused) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, const char*>> patches;   // applied to the closed file
    int newrec;        // NEWREC's error
    int delete_live;   // deleting the live record at 500, whose first byte is 0xFF
  };
  // Records 200, 300, 400 deleted in that order: chain 400 -> 300 -> 200.
  const Case cases[] = {
      {"head not marked deleted", {{400, "00"}}, IX_DELETED_CHAIN, IX_DELETED_CHAIN},
      {"head off the grid", {{4, "2d010000"}}, IX_DELETED_CHAIN, IX_DELETED_CHAIN},
      {"head in the header", {{4, "64000000"}}, IX_DELETED_CHAIN, IX_DELETED_CHAIN},
      {"head past the end", {{4, "58020000"}}, IX_DELETED_CHAIN, IX_DELETED_CHAIN},
      {"link into the header", {{401, "10000000"}}, IX_DELETED_CHAIN, IX_DELETED_CHAIN},
      {"link to itself", {{401, "90010000"}}, IX_DELETED_CHAIN, IX_DELETED_CHAIN},
      {"cycle 400 -> 300 -> 400", {{301, "90010000"}}, 0, IX_DELETED_CHAIN},
  };
  for (const Case& c : cases) {
    const std::string name = path("broken.dat");
    ASSERT_EQ(CREDAT(2, name.c_str(), 100, 0, IX_FM_NO_RESOURCES), 0);
    for (int i = 0; i < 4; ++i) ASSERT_NE(NEWREC(2), 0u);
    Bytes live(100, 0xFF);
    ASSERT_EQ(WRTREC(2, 500, live.data()), 0);
    for (uint32_t at : {200u, 300u, 400u}) ASSERT_EQ(RETREC(2, at), 0);
    ASSERT_EQ(CLSFIL(2, 0), 0);
    for (const auto& [at, bytes] : c.patches) patch(name, at, hex(bytes));
    ASSERT_EQ(OPNFIL(2, name.c_str(), 0), 0) << c.what;
    const Bytes before = file_bytes(name);

    EXPECT_EQ(RETREC(2, 500), c.delete_live) << c.what;
    const uint32_t got = NEWREC(2);
    EXPECT_EQ(ixWNGV->uerr_cod, c.newrec) << c.what;
    if (c.newrec != 0) {
      EXPECT_EQ(got, 0u) << c.what;
      EXPECT_EQ(file_bytes(name), before) << c.what;
    }
    ASSERT_EQ(CLSFIL(2, 0), 0);
    std::filesystem::remove(name);
  }
}

TEST_F(FixedRecordTest, SerialNumbersEndBeforeTheCounterWraps) {
  file().hdr.serial_number = 0xFFFFFFFE;
  EXPECT_NE(NEWREC(kFile), 0u);
  EXPECT_EQ(ixWNGV->new_serial, 0xFFFFFFFFu);
  EXPECT_EQ(NEWREC(kFile), 0u);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_SERIAL_EXHAUSTED);
  EXPECT_EQ(ixWNGV->new_serial, 0u);
  EXPECT_EQ(file().hdr.active_count, 1u);
  EXPECT_EQ(file().hdr.logical_end, 299u);
  EXPECT_EQ(disk_header(), file().hdr);
}

// A transfer that fails at any step of an allocation or a deletion leaves
// the file and the header copy as they were, and the next call works.
TEST_F(FixedRecordTest, AFailedWriteLeavesChainAndHeaderConsistent) {
  for (uint8_t fill : {0x11, 0x22, 0x33}) add(fill);
  ASSERT_EQ(RETREC(kFile, 200), 0);   // chain: 200

  struct Case {
    const char* what;
    int (*operation)();
    ixfault_kind kind;
    unsigned nth;
  };
  const Case cases[] = {
      {"reuse: reading the head's mark", [] { return NEWREC(kFile) == 0 ? int{ixWNGV->uerr_cod} : 0; },
       ixfault_kind::read, 1},
      {"reuse: writing the header", [] { return NEWREC(kFile) == 0 ? int{ixWNGV->uerr_cod} : 0; },
       ixfault_kind::write, 1},
      {"delete: reading the record", [] { return RETREC(kFile, 300); }, ixfault_kind::read, 1},
      {"delete: writing the mark", [] { return RETREC(kFile, 300); }, ixfault_kind::write, 1},
      {"delete: writing the header", [] { return RETREC(kFile, 300); }, ixfault_kind::write, 2},
  };
  for (const Case& c : cases) {
    const Bytes before = disk();
    const FileHeader header = file().hdr;
    ixfault_arm(c.kind, c.nth, EIO);
    EXPECT_NE(c.operation(), 0) << c.what;
    ixfault_clear();
    EXPECT_EQ(disk(), before) << c.what;
    EXPECT_EQ(file().hdr, header) << c.what;
    EXPECT_EQ(ixufind(file(), 200), nullptr) << c.what;
  }
  EXPECT_EQ(RETREC(kFile, 300), 0);
  EXPECT_EQ(NEWREC(kFile), 300u);
  EXPECT_EQ(NEWREC(kFile), 200u);
  EXPECT_EQ(DATENT(kFile), 3u);
}

// An add whose first write fails frees a record that has no bytes on disk yet.
TEST_F(FixedRecordTest, ARecordNeverWrittenCanBeFreed) {
  add(0x11);
  const uint32_t at = NEWREC(kFile);
  ASSERT_EQ(at, 300u);
  ASSERT_EQ(disk().size(), 300u);
  ASSERT_EQ(RETREC(kFile, at), 0);
  EXPECT_EQ(slice(disk(), 300, 5), hex("ff 00000000"));
  EXPECT_EQ(NEWREC(kFile), 300u);
  EXPECT_EQ(DATENT(kFile), 2u);
}

TEST_F(FixedRecordTest, AFailedGrowthLeavesTheEndWhereItWas) {
  add(0x11);
  const FileHeader header = file().hdr;
  ixfault_arm(ixfault_kind::write, 1, ENOSPC);   // the header write after the growth
  EXPECT_EQ(NEWREC(kFile), 0u);
  EXPECT_NE(ixWNGV->uerr_cod, 0);
  ixfault_clear();
  EXPECT_EQ(file().hdr, header);
  EXPECT_EQ(disk_header(), header);
  EXPECT_EQ(NEWREC(kFile), 300u);
}

// A superfile member's records are variable-length records of its host
// carrying the member's ordinal. A member's control block is set up here by
// hand over a variable-length file that stands in for the host.
TEST_F(FixedRecordTest, AMemberReadsOnlyItsOwnRecords) {
  const std::string host_name = path("host.dat");
  ASSERT_EQ(CREDAT(2, host_name.c_str(), 20, 0, 0x0004 | IX_FM_NO_RESOURCES), 0);
  wfils& host = *tstfnm(2);
  ASSERT_EQ(host.hdr.logical_end, 511u);
  // Host records of 40 bytes from 512: {marker, total, used, ordinal, link}.
  patch(host_name, 512,
        hex("fafa 28000000 14000000 03000000 00000000 4142434445464748494a4b4c4d4e4f5051525354 0000"
            "fafa 28000000 14000000 04000000 00000000 6162636465666768696a6b6c6d6e6f7071727374 0000"
            "fefe 28000000 14000000 03000000 00000000 0000000000000000000000000000000000000000 0000"
            "fafa 1e000000 0a000000 03000000 00000000 000000000000000000000000 "
            "fdfd 28000000 00000000 03000000 00000000 0000000000000000000000000000000000000000 0000"));
  host.hdr.logical_end = 512 + 4 * 40 + 30 - 1;

  wfils& member = *ixgetfcb(5);
  member.state = IX_FCB_OPEN;
  member.host = &member;
  member.super = &host;
  member.hdr.superfile_kind = IX_KIND_MEMBER;
  member.hdr.file_type = IX_TYPE_FIXED;
  member.hdr.record_length = 20;
  member.hdr.member_ordinal = 3;

  struct Case {
    const char* what;
    uint32_t position;
    int expected;
  };
  const Case cases[] = {
      {"its own record", 512, 0},
      {"another member's record", 552, IX_POS_OUTSIDE},
      {"a resource", 592, IX_POS_OUTSIDE},
      {"a space too small for the record", 632, IX_POS_OUTSIDE},
      {"its own free space", 662, 0},
      {"inside a record", 530, IX_POS_OUTSIDE},
      {"past the host's end", 700, IX_POS_PAST_END},
      {"position 0", 0, IX_POS_ZERO},
  };
  for (const Case& c : cases) EXPECT_EQ(tstrec(member, c.position), c.expected) << c.what;
  // A read takes the header with the record in one transfer and answers as the check does.
  for (const Case& c : cases) {
    Bytes read(20, 0x55);
    EXPECT_EQ(REDREC(5, c.position, read.data()), c.expected) << c.what;
    if (c.expected != 0) {
      EXPECT_EQ(read, Bytes(20, 0x55)) << c.what;
    }
  }
  EXPECT_EQ(REDREC(5, 512, nullptr), IX_NO_REC_BUFFER);

  Bytes record(20, 0);
  ASSERT_EQ(REDREC(5, 512, record.data()), 0);
  EXPECT_EQ(record, text("ABCDEFGHIJKLMNOPQRST"));
  const Bytes before = file_bytes(host_name);
  EXPECT_EQ(RETREC(5, 552), IX_POS_OUTSIDE);
  EXPECT_EQ(REDREC(5, 552, record.data()), IX_POS_OUTSIDE);
  // A chain that leads into another member's record is broken, not followed.
  member.hdr.deleted_head = 552;
  EXPECT_EQ(NEWREC(5), 0u);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_DELETED_CHAIN);
  EXPECT_EQ(file_bytes(host_name), before);
  ixfcbreset(member);
}

// Two instances sharing a file behave as two processes would: each change
// works on the header as the other left it.
class SharedChainTest : public EngineTest {
 protected:
  void open_in(const char* instance) {
    ASSERT_EQ(REGISAM(instance), 0);
    ASSERT_EQ(INTREEX(6, 247, 16, 6, 0), 0);
    ASSERT_EQ(OPNFIL(kFile, name_.c_str(), IX_FM_SHARED), 0);
  }
  std::string name_;
};

TEST_F(SharedChainTest, EachChangeSeesTheOtherInstancesHeader) {
  ASSERT_EQ(REGISAM("maker"), 0);
  ASSERT_EQ(INTREEX(6, 247, 16, 6, 0), 0);
  name_ = path("shared.dat");
  ASSERT_EQ(CREDAT(kFile, name_.c_str(), 100, 0, IX_FM_NO_RESOURCES), 0);
  ASSERT_EQ(CLSFIL(kFile, 0), 0);
  open_in("a");
  open_in("b");

  ASSERT_EQ(SWTISAM("a"), 0);
  Bytes record(100, 0x11);
  for (uint32_t at : {200u, 300u, 400u}) {
    ASSERT_EQ(NEWREC(kFile), at);
    ASSERT_EQ(WRTREC(kFile, at, record.data()), 0);
  }
  ASSERT_EQ(RETREC(kFile, 300), 0);

  // b's header copy still says the chain is empty and the file ends at 199.
  ASSERT_EQ(SWTISAM("b"), 0);
  EXPECT_EQ(DATENT(kFile), 2u);
  EXPECT_EQ(NEWREC(kFile), 300u);   // the record the other instance freed
  EXPECT_EQ(ixWNGV->new_serial, 4u);

  ASSERT_EQ(SWTISAM("a"), 0);
  EXPECT_EQ(NEWREC(kFile), 500u);   // not 300 again
  EXPECT_EQ(ixsrlstep(*tstfnm(kFile)), 6u);
  ASSERT_EQ(SWTISAM("b"), 0);
  EXPECT_EQ(ixsrlstep(*tstfnm(kFile)), 7u);
  EXPECT_EQ(DATENT(kFile), 4u);
  // Record 300 is locked by instance b, which took it.
  EXPECT_EQ(SWTISAM("a"), 0);
  EXPECT_EQ(LOKREC(kFile, IX_LOKREC_WRITE, 300), IX_LOCKED);
}

TEST_F(FixedRecordTest, TheSerialStepStopsBeforeTheCounterWraps) {
  EXPECT_EQ(ixsrlstep(file()), 1u);
  EXPECT_EQ(slice(disk(), 20, 4), hex("01000000"));
  file().hdr.serial_number = 0xFFFFFFFF;
  EXPECT_EQ(ixsrlstep(file()), 0u);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_SERIAL_EXHAUSTED);
  EXPECT_EQ(file().hdr.serial_number, 0xFFFFFFFFu);
  EXPECT_EQ(slice(disk(), 20, 4), hex("01000000"));
}

// Records are kept in host layout (numbers most significant byte first) and
// stored little-endian, by the layout cached for the file.
using RecordLayoutTest = FixedRecordTest;

TEST_F(RecordLayoutTest, RecordsAreStoredInFileOrderAndReadInHostLayout) {
  add(0x00);
  ASSERT_EQ(ixsetlayout(file(), layout_image()), 0);
  Bytes record = host_record();
  ASSERT_EQ(WRTREC(kFile, 200, record.data()), 0);
  EXPECT_EQ(record, host_record());   // the caller's buffer is given back as it was
  EXPECT_EQ(slice(disk(), 200, 100), disk_record());
  Bytes back(100, 0);
  ASSERT_EQ(REDREC(kFile, 200, back.data()), 0);
  EXPECT_EQ(back, host_record());

  ASSERT_EQ(ixsetlayout(file(), {}), 0);   // without a layout the bytes go as they are
  ASSERT_EQ(REDREC(kFile, 200, back.data()), 0);
  EXPECT_EQ(back, disk_record());
}

TEST_F(RecordLayoutTest, ALayoutThatDoesNotFitTheRecordWritesNothing) {
  add(0x00);
  Bytes image = layout_image();
  image[24] = 0xFF;   // the text block is 255 bytes long: past the 100-byte record
  ASSERT_EQ(ixsetlayout(file(), image), 0);
  const Bytes before = disk();
  Bytes record = host_record();
  EXPECT_EQ(WRTREC(kFile, 200, record.data()), IX_SEG_BEYOND_RECORD);
  EXPECT_EQ(record, host_record());
  EXPECT_EQ(disk(), before);
  EXPECT_EQ(ixsetlayout(file(), Bytes(12, 0)), IX_DEF_TOO_LARGE);   // shorter than a map head
}

using RecordLayoutProfileTest = EngineTest;

TEST_F(RecordLayoutProfileTest, TheProfileBitTurnsConversionOff) {
  ASSERT_EQ(INTREEX(6, 247, 16, 6, IX_PROFILE_NO_CONVERSION), 0);
  const std::string name = path("plain.dat");
  ASSERT_EQ(CREDAT(kFile, name.c_str(), 100, 0, IX_FM_NO_RESOURCES), 0);
  ASSERT_EQ(NEWREC(kFile), 200u);
  ASSERT_EQ(ixsetlayout(*tstfnm(kFile), layout_image()), 0);
  Bytes record = host_record();
  ASSERT_EQ(WRTREC(kFile, 200, record.data()), 0);
  EXPECT_EQ(slice(file_bytes(name), 200, 100), host_record());
  Bytes back(100, 0);
  ASSERT_EQ(REDREC(kFile, 200, back.data()), 0);
  EXPECT_EQ(back, host_record());
}

TEST_F(FixedRecordTest, APendingLockIsTakenByTheNextReadAndDroppedWhenItFails) {
  add(0x11);
  Bytes record(100);
  ASSERT_EQ(SETOPS(0x04, 2), 0x04);
  ASSERT_EQ(REDREC(kFile, 200, record.data()), 0);
  EXPECT_EQ(ixWNGV->opsflags & 0x24u, 0u);
  const ixlokent* lock = ixufind(file(), 200);
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(lock->type, IX_LOCK_TYPE_WRITE);
  ASSERT_EQ(LOKREC(kFile, IX_LOKREC_FREE, 200), 0);

  ASSERT_EQ(SETOPS(0x20, 2), 0x20);
  EXPECT_EQ(REDREC(kFile, 300, record.data()), IX_POS_PAST_END);
  EXPECT_EQ(ixWNGV->opsflags & 0x24u, 0u);
  EXPECT_EQ(ixufind(file(), 300), nullptr);
}

}  // namespace
}  // namespace isam::testing
