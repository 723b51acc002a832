// The server program's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct ShellOptions {
  std::string data_root;               // empty: ZV_DATA_ROOT, else the default
  std::optional<std::string> port;     // the text given; checked at start like "Port"
  bool background = false;             // syslog and the guard's log line
  bool help = false;
};

// Reads --data-root PATH, --port N, --background and --help (also in the
// --name=value form). None, with the reason in *error, for anything else
// or an option without its value.
std::optional<ShellOptions> ParseShellOptions(int argc, char* const argv[], std::string* error);

// The usage text, one option a line.
const char* ShellUsage();

// The port text as "Port" is checked: a decimal integer from 0 to 65535
// (0: the system chooses); none otherwise.
std::optional<std::uint16_t> ParsePortText(const std::string& text);
