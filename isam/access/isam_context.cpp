/*
 * Keeps numbered snapshots of where a data file stands: its current record position and the
 * current key images of its indexes. Contexts hang in hash chains on the instance, and the data
 * file's row points at the one that is active. The live state belongs to the file and index
 * blocks, so the active context goes stale as the file is used. It is therefore saved again before
 * another context takes its place. Restoring copies a snapshot back over the live state and can
 * fail partway.
 */
#include "isam/access/isam_context.h"

#include <cstring>
#include <new>

#include "isam/access/isam_record.h"
#include "isam/access/isam_tables.h"
#include "isam/control/file_control.h"
#include "isam/core/errors.h"
#include "isam/core/isam_error.h"
#include "isam/core/registry.h"

namespace {

constexpr std::int16_t kNoNumber = -1;
constexpr int kNumbers = 32768;   // context numbers are 0 .. 32767

// The number must not be negative: the remainder would be negative too and the cast would turn it
// into a huge subscript.
ixisamctx*& bucket(ixinstblk& inst, int number) {
  return inst.isam_contexts[static_cast<std::size_t>(number % IX_ISAM_CONTEXTS)];
}

ixisamctx* find_context(int number) {
  if (ixWNGV == nullptr || !ixWNGV->isam_contexts || number < 0) return nullptr;
  for (ixisamctx* c = bucket(*ixWNGV, number); c != nullptr; c = c->next)
    if (c->number == number) return c;
  return nullptr;
}

// Unlinks context `c` from its chain and from its data file, and frees it.
void remove_context(ixisamctx* c) {
  // The walk has no end test, so the context must already be linked in its chain.
  ixisamctx** link = &bucket(*ixWNGV, c->number);
  while (*link != c) link = &(*link)->next;
  *link = c->next;
  // The row must let go of the context before it is freed, or the next switch would save into
  // freed memory.
  if (ixisamentry* e = ixisament(c->datfile); e != nullptr && e->active_context == c) e->active_context = nullptr;
  delete c;
}

// `lodconbuf`: copies index `k`'s current image into `image`. An index
// that is not open keeps what was saved of it. False without memory.
bool lodconbuf(int k, ixisamimage& image) {
  image.index = static_cast<std::int16_t>(k);
  wfils* index = tstfnm(k);
  // If no image was ever saved, the key stays null and restore rejects it.
  if (index == nullptr) return true;
  ixkeysdue(*index);
  image.key_length = index->hdr.key_length;
  image.valid = index->key_image_held[0];
  // At least one byte is allocated, and it is zeroed, so an index without key buffers still yields
  // a defined image.
  image.key.reset(new (std::nothrow) std::uint8_t[image.key_length > 0 ? image.key_length : 1]());
  if (!image.key) return false;
  if (index->key_buffers) std::memcpy(image.key.get(), ixkeyimage(*index, 0), image.key_length);
  return true;
}

// `savicon`: brings a context up to date with its data file.
bool savicon(ixisamctx& c) {
  if (const ixisamentry* e = ixisament(c.datfile)) c.position = e->row.current_position;
  for (int i = 0; i < c.count; ++i)
    if (!lodconbuf(c.images[i].index, c.images[i])) return false;
  return true;
}

// Copies the saved images back; false at the first that no longer fits.
bool restore(const ixisamctx& c) {
  ixisamentry* data = ixisament(c.datfile);
  if (data == nullptr) return false;
  // The position changes before the images are checked, so a false return leaves a partly restored
  // file that the caller must put right.
  data->row.current_position = c.position;
  for (int i = 0; i < c.count; ++i) {
    const ixisamimage& image = c.images[i];
    const ixisamentry* row = ixisament(image.index);
    wfils* index = tstfnm(image.index);
    if (row == nullptr || row->row.data_file != c.datfile || index == nullptr || !image.key ||
        index->hdr.key_length != image.key_length)
      return false;
    // Due keys are settled before the copy, so that settling them later cannot replace the
    // restored image.
    ixkeysdue(*index);   // what its forming does to the current node stays
    if (!index->key_buffers && ixgetkbf(*index, image.key_length) != 0) return false;
    std::memcpy(ixkeyimage(*index, 0), image.key.get(), image.key_length);
    std::memcpy(index->key_buffers.get(), image.key.get(), image.key_length);
    index->key_image_held[0] = image.valid;
  }
  return true;
}

// OPNICON's failure: the ISAM error and -1.
int refuse(int error, int filno) {
  ierr(error, filno);
  return -1;
}

// Searches round-robin from the last number handed out: after 32767 comes (32767 + 1) % 32768 = 0.
// One full lap without a gap gives -1.
int next_free_number(ixisamstate& s) {
  for (int tries = 0; tries < kNumbers; ++tries) {
    s.last_context = static_cast<std::int16_t>((s.last_context + 1) % kNumbers);
    if (find_context(s.last_context) == nullptr) return s.last_context;
  }
  return kNoNumber;
}

}  // namespace

int OPNICON(std::int16_t datfile, std::int16_t index, std::int16_t number) {
  ierr(IX_NO_ERROR, 0);
  wfils* data = tstfnm(datfile);
  if (data == nullptr) return refuse(ixerror(), datfile);
  ixisamentry* entry = ixisament(datfile);
  if (entry == nullptr || !ixWNGV->isam_contexts) return refuse(IX_WRONG_FILE_TYPE, datfile);
  if (data->hdr.file_type == IX_TYPE_INDEX) return refuse(IX_WRONG_FILE_TYPE, datfile);
  if (index >= 0) {
    const ixisamentry* row = ixisament(index);
    if (row == nullptr || row->row.data_file != datfile) return refuse(IX_WRONG_FILE_TYPE, index);
  }
  // A number in use is refused, not replaced.
  if (number >= 0 && find_context(number) != nullptr) return refuse(IX_NO_CONTEXT_FREE, datfile);
  if (number < 0 && (number = static_cast<std::int16_t>(next_free_number(*ixWNGV->isam))) < 0)
    return refuse(IX_NO_CONTEXT_FREE, datfile);

  auto* c = new (std::nothrow) ixisamctx;
  if (c == nullptr) return refuse(IX_ISAM_NO_MEMORY, datfile);
  c->number = number;
  c->datfile = datfile;
  if (index >= 0) {
    c->images[c->count++].index = index;
  } else {
    for (std::uint16_t k : entry->key_map) {
      // The key map ends at its first entry that is negative as a signed number, such as 0xFFFF.
      if (static_cast<std::int16_t>(k) < 0) break;
      c->images[c->count++].index = static_cast<std::int16_t>(k);
    }
  }
  // Both saves come before the new context is linked, so on failure deleting it is enough.
  if (!savicon(*c) || (entry->active_context != nullptr && !savicon(*entry->active_context))) {
    delete c;
    return refuse(IX_ISAM_NO_MEMORY, datfile);
  }
  c->next = bucket(*ixWNGV, number);
  bucket(*ixWNGV, number) = c;
  entry->active_context = c;
  return number;
}

int CHGICON(std::int16_t number) {
  ierr(IX_NO_ERROR, 0);
  ixisamctx* c = find_context(number);
  if (c == nullptr) return ierr(IX_NO_CONTEXT, 0);
  ixisamentry* entry = ixisament(c->datfile);
  if (entry == nullptr) return ierr(IX_NO_CONTEXT, 0);
  ixisamctx* previous = entry->active_context;
  // Choosing the active context again does not rewind the file to its snapshot.
  if (previous == c) return 0;
  // The outgoing context is saved first because restore overwrites the live state it is saved
  // from.
  if (previous != nullptr && !savicon(*previous)) return ierr(IX_ISAM_NO_MEMORY, c->datfile);
  if (!restore(*c)) {
    // Best effort: the previous context's own stale indexes stay as they are.
    if (previous != nullptr)
      restore(*previous);
    else
      entry->row.current_position = 0;
    return ierr(IX_CONTEXT_STALE, c->datfile);
  }
  entry->active_context = c;
  return 0;
}

// Closing the active context leaves the file's position and key images alone.
int CLSICON(std::int16_t number) {
  ierr(IX_NO_ERROR, 0);
  ixisamctx* c = find_context(number);
  if (c == nullptr) return ierr(IX_NO_CONTEXT, 0);
  remove_context(c);
  return 0;
}

// Chains are keyed by context number, not by file, so each bucket has to be searched.
void ixclrcon(int datfile) {
  if (ixWNGV == nullptr || !ixWNGV->isam_contexts) return;
  for (int b = 0; b < IX_ISAM_CONTEXTS; ++b) {
    ixisamctx** link = &ixWNGV->isam_contexts[static_cast<std::size_t>(b)];
    while (*link != nullptr) {
      ixisamctx* c = *link;
      if (c->datfile != datfile) {
        link = &c->next;
        continue;
      }
      *link = c->next;
      delete c;
    }
  }
  if (ixisamentry* e = ixisament(datfile)) e->active_context = nullptr;
}

void ixfreecons(ixinstblk& inst) {
  if (!inst.isam_contexts) return;
  for (int b = 0; b < IX_ISAM_CONTEXTS; ++b) {
    ixisamctx*& head = inst.isam_contexts[static_cast<std::size_t>(b)];
    while (head != nullptr) {
      ixisamctx* next = head->next;
      delete head;
      head = next;
    }
  }
}
