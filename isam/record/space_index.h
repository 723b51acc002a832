// The space index: the B-tree of free spaces kept inside a variable-length
// data file or a superfile host, which lets a new record take the smallest
// free space that is large enough.
//
// The index lives in the data file's own control block (key length 12,
// duplicates allowed). A key holds, each as a u32 most significant byte
// first so that keys sort numerically: the owning file's member ordinal,
// the space's total length (its header included) and its position, the
// last being the record position every duplicates key ends in.
#pragma once

#include <cstdint>

#include "isam/control/file_control.h"

inline constexpr int IX_SPACE_KEY = 12;

// Builds the key of a free space.
void frmlkey(uint32_t ordinal, uint32_t total, uint32_t position, uint8_t key[IX_SPACE_KEY]);

// The ordinal and total length a space key holds.
uint32_t ixspcordinal(const uint8_t key[IX_SPACE_KEY]);
uint32_t ixspctotal(const uint8_t key[IX_SPACE_KEY]);

// The file whose space index lists the free space of `file`: a
// variable-length file (standalone, host or member) keeps its own; any
// other superfile member gives its space back to its host. nullptr for a
// member without its host.
wfils* ixspcowner(wfils& file);

// Enters a free space into, or removes it from, the owner's space index.
// An internal change skips the may-change checks (the caller made them).
// Returns: IX_NO_ERROR, or IX_SPACE_REFUSED when the index refuses (the key
// layer's error stays logged in the status log where it logs).
int ixspcadd(wfils& owner, uint32_t ordinal, uint32_t total, uint32_t position, bool internal);
int ixspcdel(wfils& owner, uint32_t ordinal, uint32_t total, uint32_t position, bool internal);

// True when the owner's space index lists exactly this free space.
bool ixspchas(wfils& owner, uint32_t ordinal, uint32_t total, uint32_t position);
