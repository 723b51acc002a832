// Request-handler tests: a temporary data root with its server folders, one
// live connection state, and the list builds installed; requests go
// through ServerNet::DoMakeResponse to the request table as the
// connections send them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datamanager/state/dm_global.h"
#include "lists/builders/list_builds.h"
#include "server/handlers/server_dm.h"
#include "server/net/server_net.h"
#include "serverfolders/server_folders.h"
#include "testing/datamanager/dm_test_support.h"
#include "testing/foundation/temp_data_root.h"
#include "testing/hex_bytes.h"
#include "testing/message/message_bytes.h"

class HandlerTest : public TempDataRoot {
 protected:
  void SetUp() override {
    TempDataRoot::SetUp();
    ASSERT_NE(InitServer(), nullptr);
    fStates.SetUp();
    fHandle = fStates.begin();
    ASSERT_NE(fHandle, 0u);
    InstallListBuilds();
  }
  void TearDown() override {
    fStates.TearDown();
    TempDataRoot::TearDown();
  }

  DM_GLOBAL* state() const { return reinterpret_cast<DM_GLOBAL*>(fHandle); }

  // The reply to a request (the request's bytes as they arrive).
  std::vector<std::uint8_t> reply(CMessage request) const {
    ServerNet::DoMakeResponse(state(), request);
    return message_testing::BytesOf(request);
  }
  std::vector<std::uint8_t> reply(const char* hex) const { return reply(message_testing::FromHex(hex)); }
  // A reply as a message, for reading its elements.
  CMessage replyMessage(CMessage request) const {
    const std::vector<std::uint8_t> bytes = reply(std::move(request));
    return CMessage(bytes.data(), bytes.size());
  }

  static std::vector<std::uint8_t> hex(const std::string& text) { return testing_support::hexBytes(text); }

  DMStateHolder fStates;
  DMHandle fHandle = 0;
};

// A Data Manager whose operations the handler tests substitute, installed
// through the handlers' test-only seam while it lives; the operations it
// does not replace are the server's own.
class SubstituteDM : public ServerDataManager {
 public:
  SubstituteDM() : fPrevious(dmSetHandlerDataManagerForTesting(this)) {}
  ~SubstituteDM() override { dmSetHandlerDataManagerForTesting(fPrevious); }
  SubstituteDM(const SubstituteDM&) = delete;
  SubstituteDM& operator=(const SubstituteDM&) = delete;

 private:
  DM* fPrevious;
};
