/*
 * Runs the command line parser and the port parser over tables of inputs with their exact results.
 * The two divide the work on a port: ParseShellOptions keeps it as text and lets 70000 through,
 * while ParsePortText gives a 16-bit number or nothing.
 */
#include "server/shell/shell_options.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// When ok is false only error is compared; otherwise only the option values are.
struct OptionCase {
  std::vector<const char*> args;
  bool ok;
  const char* data_root;
  const char* port;  // null: none given
  bool background;
  const char* error;  // when !ok
};

TEST(ShellOptions, ParsesTheOptionsAndRefusesEverythingElse) {
  const OptionCase cases[] = {
      {{}, true, "", nullptr, false, ""},
      {{"--data-root", "/srv/zv", "--port", "0", "--background"}, true, "/srv/zv", "0", true, ""},
      {{"--data-root=/a b", "--port=5000"}, true, "/a b", "5000", false, ""},
      {{"--port", "70000"}, true, "", "70000", false, ""},  // checked at start, where its note is written
      {{"--port"}, false, "", nullptr, false, "option --port needs a value"},
      {{"--data-root="}, false, "", nullptr, false, "option --data-root needs a value"},
      {{"--background=yes"}, false, "", nullptr, false, "option --background takes no value"},
      {{"--daemon"}, false, "", nullptr, false, "unknown option --daemon"},
      {{"serve"}, false, "", nullptr, false, "unknown option serve"},
  };
  for (const OptionCase& c : cases) {
    // The program's name comes first, as in main, so a lone "--port" makes argc 2. No null pointer
    // ends this array, so the parser has to stop at argc.
    std::vector<char*> argv{const_cast<char*>("zentrovalis-server")};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    std::string error;
    const auto options = ParseShellOptions(static_cast<int>(argv.size()), argv.data(), &error);
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    // Has to end the test on a mismatch, since the lines below dereference options.
    ASSERT_EQ(options.has_value(), c.ok) << error;
    if (!c.ok) {
      EXPECT_EQ(error, c.error);
      continue;
    }
    EXPECT_EQ(options->data_root, c.data_root);
    // No port given is distinct from "0", which is a port.
    EXPECT_EQ(options->port.has_value(), c.port != nullptr);
    if (c.port != nullptr) {
      EXPECT_EQ(*options->port, c.port);
    }
    EXPECT_EQ(options->background, c.background);
  }
}

// The text must be the plain decimal form: "065535" is refused although its value fits, as are a
// leading space and trailing letters.
TEST(ShellOptions, PortTextIsAnIntegerFromZeroTo65535) {
  const std::pair<const char*, std::optional<std::uint16_t>> cases[] = {
      {"0", 0},          {"65535", 65535},     {"8080", 8080}, {"065535", std::nullopt},
      {"65536", std::nullopt}, {"70000", std::nullopt}, {"-1", std::nullopt}, {"abc", std::nullopt},
      {"", std::nullopt}, {"12a", std::nullopt}, {" 80", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ParsePortText(text), expected) << text;
}

}  // namespace
