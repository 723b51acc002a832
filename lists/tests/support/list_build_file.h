// The list fixture kit's company file with the request objects a list
// build takes: a FileAccess and criteria over it, made once the file is
// open (both take the company's region when they are made).
#pragma once

#include <memory>

#include "lists/access/file_access.h"
#include "lists/request/comparison_criteria.h"
#include "lists/tests/support/list_company_file.h"

class ListBuildFile : public ListCompanyFile {
 protected:
  void SetUp() override {
    ListCompanyFile::SetUp();
    if (HasFatalFailure()) return;
    if (!recordOperationsBuilt() || !keyOperationsBuilt()) GTEST_SKIP() << "record or key operations not built";
    fAccess = std::make_unique<FileAccess>(fHandle);
    fCriteria = std::make_unique<ComparisonCriteria>(*fAccess);
  }

  FileAccess& access() { return *fAccess; }
  ComparisonCriteria& criteria() { return *fCriteria; }

 private:
  std::unique_ptr<FileAccess> fAccess;
  std::unique_ptr<ComparisonCriteria> fCriteria;
};
