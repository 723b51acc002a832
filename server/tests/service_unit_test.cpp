#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// systemd-analyze verify checks the unit as the manager would load it. It
// is not part of every build machine (containers often lack systemd); the
// test skips there. The unit's program path is put to the built program's
// so that the check does not depend on an installation.
TEST(ServiceUnit, PassesSystemdAnalyzeVerify) {
  if (std::system("command -v systemd-analyze >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "systemd-analyze is not installed";
  }
  char tmpl[] = "/tmp/zv-unit-test-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string folder = tmpl;
  const std::string unit =
      std::regex_replace(readFile(ZV_SERVICE_UNIT), std::regex("/usr/local/bin/zentrovalis-server"), ZV_SERVER_PROGRAM);
  std::ofstream(folder + "/zentrovalis-server.service") << unit;
  const std::string command = "systemd-analyze verify --man=no '" + folder + "/zentrovalis-server.service' 2>&1";
  std::string output;
  if (FILE* p = popen(command.c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, p) != nullptr) output += line;
    const int status = pclose(p);
    EXPECT_EQ(status, 0) << output;
  } else {
    ADD_FAILURE() << "cannot run systemd-analyze";
  }
  // Lines about the unit itself; the host's other units are not this test's.
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("zentrovalis-server.service") != std::string::npos) ADD_FAILURE() << line;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
