// The running processes as /proc shows them, for the single-instance check.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// One process of the snapshot: its number, its state letter ('Z' zombie)
// and its command name, which Linux keeps to 15 characters.
struct ProcessRecord {
  pid_t pid = 0;
  char state = '?';
  std::string command;
};

// Linux keeps this many characters of a command name.
inline constexpr std::size_t kCommandNameLength = 15;

// Fills list with a snapshot of every process that could be read. A process
// that ends while it is read is left out. 0, or the errno of opening /proc
// (list empty then).
int GetBSDProcessList(std::vector<ProcessRecord>& list);

// True when pid is a live process (not a zombie) whose command name equals
// the first 15 characters of name; false when /proc cannot be read or no
// process has that number.
bool IsProcessRunning(pid_t pid, const std::string& name);

// The state letter and command name of /proc/<pid>/stat's text; false when
// the text is not of that form. The name sits in the outermost parentheses,
// so a name holding ')' or spaces is still read whole.
bool ParseProcStat(const std::string& text, ProcessRecord& record);
