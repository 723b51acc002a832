// The list benchmark's oracle at a small size: every list built through the
// Data Manager equals SQLite's over the same generated rows.
#include <gtest/gtest.h>

#include "bench/company_file_session.h"
#include "bench/data_manager_session.h"
#include "bench/list_bench_data.h"
#include "lists/access/file_access.h"
#include "lists/builders/list_builds.h"

namespace bench {
namespace {

TEST(ListOracle, EveryListAgreesWithSqliteAtASmallSize) {
  TemporaryDataRoot root;
  ASSERT_TRUE(root.ok());
  DataManagerSession session;
  ASSERT_NE(session.handle(), 0u);
  CompanyFileSession companyFile(session.handle());
  ASSERT_TRUE(companyFile.ok());
  InstallListBuilds();
  ListBenchRows rows = GenerateListBenchRows(7, ListBenchSize{300, 3000});
  ASSERT_TRUE(WriteCompanyFile(session.handle(), rows));
  FileAccess access(session.handle());
  SqliteLists peer;
  ASSERT_TRUE(peer.Open(root.path() + "/peer.sqlite", access, rows, false)) << peer.error();
  EXPECT_EQ(CompareListCases(access, peer.db(), rows, "300 cards/3000 lines"), "");

  // A kept company file is used with rows made again from the seed and
  // numbered from its stamp's first identifiers: the lists are the same.
  ListBenchRows again = GenerateListBenchRows(7, ListBenchSize{300, 3000});
  NumberListBenchRows(again, rows.firstIds);
  ASSERT_EQ(again.lines.size(), rows.lines.size());
  EXPECT_EQ(again.lines.back().id, rows.lines.back().id);
  EXPECT_EQ(again.cards.back().addressId, rows.cards.back().addressId);
  EXPECT_EQ(CompareListCases(access, peer.db(), again, "300 cards/3000 lines, numbered again"), "");
}

}  // namespace
}  // namespace bench
