// The data manager's one seam to the engine: every engine call that a test
// replaces (to count it or to make it fail) goes through this table, so the
// replaceable entry points are all listed here.
//
// The ISAM start is made with the sizes the data manager always gives
// (kDMIsamStart); its end closes every file. The creation of a company file makes the other
// calls, so that the creation's order and error table stand apart from the
// engine.
#pragma once

#include <cstdint>
#include <span>

#include "dmtypes/dm_error.h"
#include "isam/access/isam_lock.h"
#include "isam/store/isam_definition.h"

class DMGlobalBase;

// Engine answer of the ISAM start that the data manager reports as its own code.
inline constexpr int kIxStartRefused = 133;

// The sizes the data manager starts the ISAM level with (INTISAMX's arguments).
struct DMIsamStartSizes {
  std::int16_t indexBuffers;
  std::int16_t fileNumbers;
  std::int16_t sectors;       // a node's size in 128-byte sectors
  std::int16_t dataBuffers;
  std::int16_t userProfile;
};
inline constexpr DMIsamStartSizes kDMIsamStart = {6, 247, 16, 6, 0};

// Modes of the engine's ISAM lock span.
inline constexpr std::int16_t kLockSpanEnd = IX_LKISAM_OFF;         // free every lock and end the span
inline constexpr std::int16_t kLockSpanRelease = IX_LKISAM_UNLOCK;  // free the locks so far, stay in the span
inline constexpr std::int16_t kLockSpanStart = 2;                   // write-lock what the span finds and changes

// Every entry is a call; a table given to dmSetEngineCalls may leave any null.
struct DMEngineCalls {
  // ---- the ISAM layer of the current instance ----
  // Starts it. Returns: IX_NO_ERROR or an engine error (kIxStartRefused among them).
  int (*startIsam)(const char* serverText) = nullptr;
  // Closes every file of it.
  void (*closeIsam)() = nullptr;
  // Its lock span in one of the modes above. Returns: IX_NO_ERROR or an engine error.
  int (*lockSpan)(std::int16_t mode) = nullptr;

  // ---- creating a company file ----
  // CREIFIL: creates the superfile host of `def`.
  // Returns: IX_NO_ERROR or an engine error (IX_DAT_EXISTS: it exists).
  int (*createHost)(ifil* def) = nullptr;
  // CREIFILX with no extensions, 0 and no texts: creates and opens a member
  // and its indexes, leaving the file number in def->result_filno.
  // Returns: IX_NO_ERROR or an engine error.
  int (*createMember)(ifil* def) = nullptr;
  // PUTLAYOUT: stores an open data file's record layout.
  // Returns: IX_NO_ERROR or an engine error.
  int (*putLayout)(int filno, std::span<const DATOBJ> rows) = nullptr;
  // UPDCIDX: attaches a condition to the index with this file number.
  // Returns: IX_NO_ERROR or an ISAM error.
  int (*attachCondition)(int indexFilno, const char* expression) = nullptr;
  // CLIFIL: closes the files of `def` (a host closes its members too).
  // Returns: IX_NO_ERROR or an ISAM error.
  int (*closeFile)(ifil* def) = nullptr;
  // ADDRES: adds a resource (type and number at the front of data) to an open file.
  // Returns: IX_NO_ERROR or an engine error.
  int (*addResource)(int filno, const void* data, std::uint32_t length) = nullptr;
  // DMTransListCreate: writes the transaction list's first record for the state.
  DMError (*transListCreate)(DMGlobalBase& state) = nullptr;
};

// The calls in force.
const DMEngineCalls& dmEngineCalls();

// Puts other calls in force (tests that count or fail them) and answers the
// previous ones; a null entry keeps the one in force.
DMEngineCalls dmSetEngineCalls(const DMEngineCalls& calls);
