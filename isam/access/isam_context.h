// ISAM contexts: numbered snapshots of a data file's current ISAM record and
// of its indexes' current key images, saved and restored by number.
//
// Contexts are kept in the instance's hash table (bucket = number modulo
// IX_ISAM_CONTEXTS), each chain singly linked. A data file has at most one
// active context, which is brought up to date before another one is made
// active. Every call leaves the ISAM error (0 on success).
#pragma once

#include <cstdint>
#include <memory>

#include "isam/core/instance.h"
#include "isam/file/file_maint_links.h"
#include "isam/store/isam_definition.h"

// One index's saved image.
struct ixisamimage {
  std::int16_t index = -1;
  std::uint16_t key_length = 0;
  bool valid = false;                 // the image held a key
  std::unique_ptr<std::uint8_t[]> key;
};

struct ixisamctx {
  ixisamctx* next = nullptr;
  std::uint32_t position = 0;         // the data file's current ISAM record
  std::int16_t number = 0;
  std::int16_t datfile = -1;
  std::int16_t count = 0;             // saved images
  ixisamimage images[IX_MAX_INDEXES];
};

// Saves data file `datfile`'s current position and the current images of index
// `index` (-1: every index of its key map) as context `number` (-1: the next
// number after the last one given that is not in use), which becomes the file's
// active context.
// Returns: the number, or -1 with the ISAM error.
// Errors: the data file's engine error; IX_WRONG_FILE_TYPE `datfile` is an
// index or `index` is not one of its indexes; IX_ISAM_NO_MEMORY no memory;
// IX_NO_CONTEXT_FREE the number is in use or none is free.
int OPNICON(std::int16_t datfile, std::int16_t index, std::int16_t number);

// Restores context `number`: the data file's current position and each saved
// image into its index's current image and current key.
// Returns: the ISAM error, 0 on success.
// Errors: IX_NO_CONTEXT no such context; IX_CONTEXT_STALE an index that no
// longer belongs to the data file or whose key length changed (the previous
// context, or no position, is then restored).
int CHGICON(std::int16_t number);

// Removes context `number`.
// Returns: IX_NO_ERROR, or IX_NO_CONTEXT when there is no such context.
int CLSICON(std::int16_t number);

// `ixclrcon`, which the close of a data file calls, is declared in
// isam/file/file_maint_links.h.

// Frees every context of `inst`.
void ixfreecons(ixinstblk& inst);
