/*
 * Turns the argument list into a ShellOptions, stopping at the first bad argument. The port stays
 * text here, and ParsePortText checks it separately. A repeated option keeps its last value, and
 * --help does not end the parse, so a later bad argument still fails.
 */
#include "server/shell/shell_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

std::optional<ShellOptions> ParseShellOptions(int argc, char* const argv[], std::string* error) {
  ShellOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::optional<std::string> inline_value;
    // Splits at the first '=' only: "--data-root=/a=b" gives the value "/a=b". "-h=1" is not split
    // and ends as an unknown option.
    if (const std::size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      inline_value = std::string(arg.substr(eq + 1));
      arg = arg.substr(0, eq);
    }
    // Taking the next argument advances i, so the loop does not read the value as an option.
    const auto value = [&]() -> std::optional<std::string> {
      if (inline_value) return inline_value;
      if (i + 1 < argc) return std::string(argv[++i]);
      return std::nullopt;
    };
    if (arg == "--background" || arg == "--help" || arg == "-h") {
      if (inline_value) {
        *error = "option " + std::string(arg) + " takes no value";
        return std::nullopt;
      }
      (arg == "--background" ? options.background : options.help) = true;
    } else if (arg == "--data-root" || arg == "--port") {
      const std::optional<std::string> v = value();
      if (!v || v->empty()) {
        *error = "option " + std::string(arg) + " needs a value";
        return std::nullopt;
      }
      if (arg == "--port") {
        options.port = *v;
      } else {
        options.data_root = *v;
      }
    } else {
      *error = "unknown option " + std::string(arg);
      return std::nullopt;
    }
  }
  return options;
}

const char* ShellUsage() {
  return "usage: zentrovalis-server [--data-root PATH] [--port N] [--background]\n"
         "  --data-root PATH  the data root (default: $ZV_DATA_ROOT, else ~/.zentrovalis)\n"
         "  --port N          the port to listen on, 0 to 65535 (0: any free port); overrides \"Port\"\n"
         "  --background      log to syslog, as under systemd\n";
}

std::optional<std::uint16_t> ParsePortText(const std::string& text) {
  // Five digits cannot overflow a long, and the digit check bars the signs and spaces strtol would
  // accept. "00080" gives 80, "000080" is refused for length, and "70000" fails the range check
  // below.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}
