/*
 * Lists processes by walking /proc: each numeric entry's stat text is read and parsed into a
 * record. IsProcessRunning takes a fresh snapshot per call and searches it.
 */
#include "server/shell/process_list.h"

#include <dirent.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

bool ReadProcess(pid_t pid, ProcessRecord& record) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  record.pid = pid;
  return ParseProcStat(text.str(), record);
}

// A /proc entry's name as a process number; 0 for anything else.
pid_t ProcessNumber(const char* name) {
  char* end = nullptr;
  // strtol reports overflow through errno but never clears it, so an older error would reject a
  // good name.
  errno = 0;
  const long value = std::strtol(name, &end, 10);
  if (errno != 0 || end == name || *end != '\0' || value <= 0) return 0;
  return static_cast<pid_t>(value);
}

}  // namespace

// For "7 (a) b) S 1", open is 2 and close is 7, giving command "a) b" and state 'S'.
bool ParseProcStat(const std::string& text, ProcessRecord& record) {
  const std::size_t open = text.find('(');
  const std::size_t close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  // Keeps both reads past the parenthesis inside the text.
  if (close + 2 >= text.size() || text[close + 1] != ' ') return false;
  record.command = text.substr(open + 1, close - open - 1);
  record.state = text[close + 2];
  return true;
}

int GetBSDProcessList(std::vector<ProcessRecord>& list) {
  list.clear();
  const std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
  if (proc == nullptr) return errno;
  while (const dirent* entry = readdir(proc.get())) {
    const pid_t pid = ProcessNumber(entry->d_name);
    ProcessRecord record;
    if (pid != 0 && ReadProcess(pid, record)) list.push_back(std::move(record));
  }
  return 0;
}

bool IsProcessRunning(pid_t pid, const std::string& name) {
  std::vector<ProcessRecord> list;
  if (GetBSDProcessList(list) != 0) return false;
  for (const ProcessRecord& record : list) {
    if (record.pid != pid || record.state == 'Z') continue;
    // "zentrovalis-server" is compared as "zentrovalis-ser".
    return record.command == name.substr(0, kCommandNameLength);
  }
  return false;
}
