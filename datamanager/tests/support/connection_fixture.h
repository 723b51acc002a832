// The created company file "Data:Books" served to connections as the server
// serves it: the fixture's started state stands as firstDMGVar, and each
// connection is a copy of it in the connection map under a socket number of
// its own (no socket is opened). Connections open the file through the Data
// Manager and end as the listener ends them.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "datamanager/engine/dm_codes.h"
#include "datamanager/interface/dm_entry.h"
#include "datamanager/tests/support/test_connections.h"
#include "datamanager/tests/support/trans_fixture.h"
#include "foundation/all_users_defaults.h"

class ConnectionFixture : public TransFixture {
 protected:
  static constexpr char kBooksPath[] = "Data:Books";
  static constexpr char kBooks[] = "Books";

  void SetUp() override {
    fOpenInSetUp = false;
    TransFixture::SetUp();
    if (HasFatalFailure()) return;
    fIdentifier = GetMainBundleIdentifier();
    SetMainBundleIdentifier(std::string("test.connections.") +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    firstDMGVar = &state();
    fFirstHandle = fHandle;
  }
  void TearDown() override {
    // A test may have left the fixture's handle on a connection's state.
    fHandle = fFirstHandle;
    while (!TestConnections::map().empty()) disconnect(TestConnections::map().begin()->first);
    EXPECT_EQ(DM_GLOBAL::m_databases.GetOpenDatabaseCount(), 0u) << "a registry entry outlived its connections";
    firstDMGVar = nullptr;
    GetDataManager().DMSync(fHandle);
    SetMainBundleIdentifier(fIdentifier);
    TransFixture::TearDown();
  }

  // A new connection with a copy of the first state, as an accept makes it.
  int connect() {
    const int socket = fNextSocket++;
    TestConnections::map().emplace(socket, new DM_GLOBAL(*firstDMGVar));
    return socket;
  }
  // The connection's end as the listener makes it: its file closed, forced.
  void disconnect(int socket) {
    DM_GLOBAL* state = TestConnections::map().at(socket);
    if (GetDataManager().DMSync(state->GetHandle())) state->CloseDataFile(true);
    TestConnections::map().erase(socket);
    delete state;
  }
  static DM_GLOBAL& conn(int socket) { return *TestConnections::map().at(socket); }
  static DMHandle handle(int socket) { return conn(socket).GetHandle(); }
  static std::int16_t error(int socket) { return conn(socket).GetCurrentError().fErrorCode; }
  static std::int32_t function(int socket) { return conn(socket).GetCurrentError().fDMFunction; }

  // Opens "Data:Books" on the connection, with transactions, as a kind-1 user.
  static bool open(int socket, bool exclusive = false, std::int16_t kind = 1) {
    return DMOpenDataFile(handle(socket), kBooksPath, kBooks, exclusive, true, kind);
  }

  static std::int16_t clientCount() { return dmConnectionCount(); }
  static std::uint32_t registered() { return DM_GLOBAL::m_databases.GetUserCount(kBooks); }
  static std::optional<std::string> userCount() { return AllUsersDefaults().stringForKey(kUserCountPreference); }

 private:
  TestConnections fConnections;
  DMHandle fFirstHandle = 0;
  int fNextSocket = 1000;
  std::string fIdentifier;
};
