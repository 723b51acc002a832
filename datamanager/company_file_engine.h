// The engine calls that the creation of a company file makes, gathered so
// that the creation's order and error table stand apart from the engine.
#pragma once

#include <cstdint>
#include <span>

#include "dmtypes/dm_error.h"
#include "isam/store/isam_definition.h"

class DM_GLOBAL;

struct DMCompanyFileEngine {
  // CREIFIL: creates the superfile host of `def`; 0 or an engine error (19: it exists).
  int (*createHost)(ifil* def);
  // CREIFILX with no extensions, 0 and no texts: creates and opens a member
  // and its indexes, leaving the file number in def->result_filno.
  int (*createMember)(ifil* def);
  // PUTLAYOUT: stores an open data file's record layout.
  int (*putLayout)(int filno, std::span<const DATOBJ> rows);
  // UPDCIDX: attaches a condition to the index with this file number.
  int (*attachCondition)(int indexFilno, const char* expression);
  // CLIFIL: closes the files of `def` (a host closes its members too).
  int (*closeFile)(ifil* def);
  // ADDRES: adds a resource (type and number at the front of data) to an open file.
  int (*addResource)(int filno, const void* data, std::uint32_t length);
  // DMTransListCreate: writes the transaction list's first record for the state.
  DMError (*transListCreate)(DM_GLOBAL& state);
};

// The calls in force.
const DMCompanyFileEngine& dmCompanyFileEngine();

// Puts other calls in force and answers the previous ones; a null entry
// keeps the one in force.
DMCompanyFileEngine dmSetCompanyFileEngine(const DMCompanyFileEngine& calls);
