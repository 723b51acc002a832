// Sets by key prefix: numbered states for walking the entries of an index
// whose keys share leading bytes. Only the table of sets is kept here.
#pragma once

#include <cstdint>

// Makes set `number` current, saving the current one; creates the table on
// first use. 0, or 185 when no memory for the table or a slot.
int CHGSET(std::int32_t number);

// Creates the set table with slot 0 holding the present state, current.
// 184 when the table exists, 185 when memory is lacking.
int ALCSET();

// Frees every set and the table; no set is then current. Clears the ISAM
// error; returns 0.
int FRESET();
