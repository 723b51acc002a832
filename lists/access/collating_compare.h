// The order of two texts by a company file's collating sequence: 256
// weights, one per character, read from the misc file's index 3. Comparing
// allocates nothing, so sorts and criteria can call it at every step.
#pragma once

#include <cstdint>
#include <string_view>

#include "lists/records/collating_ranks.h"

// -1, 0 or 1: a before, with or after b. Weights null: every character
// weighs 0 and only the lengths decide.
//   1. the weights of the upper-cased texts, place by place up to and
//      including the shorter text's end, where its terminator (character 0)
//      meets the other text's character;
//   2. the same over the texts as they stand;
//   3. the shorter text first.
// With fold_case both texts are upper-cased before the first step. The
// texts are their views' bytes: a character 0 inside one is a character.
int CompareCollating(std::int16_t const* weights, std::string_view a, std::string_view b, bool fold_case = false);

// The same order written as bytes, for sorts that compare one text with
// many: keys of the ranks (WriteCollatingKey) compared byte by byte, each
// zero-padded to one width, give CompareCollating's order. This holds when no other
// character weighs, upper-cased, what the terminator weighs: two texts of
// different lengths then differ in the first pass by the shorter one's
// end. False (nothing written) where that fails and for null weights,
// whose order only the lengths decide.
bool MakeCollatingRanks(std::int16_t const* weights, bool fold_case, CollatingRanks& ranks);
