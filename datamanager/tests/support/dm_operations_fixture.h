// TransFixture driven through the Data Manager object: the fixture's
// connection handle, the object, and the last error the connection keeps.
#pragma once

#include <gtest/gtest.h>

#include "datamanager/interface/data_manager.h"
#include "datamanager/tests/support/trans_fixture.h"

class DMOperationsFixture : public TransFixture {
 protected:
  DMHandle h() const { return fHandle; }
  static DM& dm() { return GetDataManager(); }
  DMError last() {
    DMError e{};
    EXPECT_TRUE(dm().DMGetLastError(h(), &e));
    return e;
  }
};
