// The engine's status log "IXSTATUS.LOG": one entry per event, appended.
//
// An entry is the date line of ixdate (ending in a newline), a tab, the
// message, ": <number>" when the number is not 0, and a newline. Failing to
// write the log never ends the process: the entry goes to standard error
// instead.
#pragma once

inline constexpr char IX_STATUS_LOG_NAME[] = "IXSTATUS.LOG";

// Folder the log is written in; nullptr or "" means the current folder.
// The text is copied.
void ixsetlogdir(const char* folder);

// Appends one entry. When the open fails, one idle file is closed virtually
// and the open retried, up to 10 more times (a code below -198 allows a
// single attempt).
// Returns: the number the entry carries: `code`, or -199 - code for codes
// below -198 (so -199 writes no number).
int ixrcvlog(const char* message, int code);
