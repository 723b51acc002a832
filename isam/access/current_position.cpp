/*
 * Looks up the current record position of a data file and the current key image of an index. The
 * iGET functions do the lookup; the GET ones call them and then pass the engine error on as the
 * ISAM error.
 */
#include "isam/access/current_position.h"

#include <cstring>

#include "isam/access/isam_tables.h"
#include "isam/control/file_control.h"
#include "isam/core/errors.h"
#include "isam/core/isam_error.h"
#include "isam/core/registry.h"

std::uint32_t iGETCURP(std::int16_t datfile) {
  if (tstfnm(datfile) == nullptr) return 0;
  const ixisamentry* e = ixisament(datfile);
  return e != nullptr ? e->row.current_position : 0;
}

std::uint32_t GETCURP(std::int16_t datfile) {
  const std::uint32_t pos = iGETCURP(datfile);
  ierr(ixerror(), datfile);
  return pos;
}

std::uint8_t* iGETCURK(std::int16_t keyno, void* buffer, std::int16_t* length) {
  // Cleared first so that each early return reports length 0.
  if (length != nullptr) *length = 0;
  wfils* index = tstfnm(keyno);
  if (index == nullptr) return nullptr;
  if (index->hdr.file_type != IX_TYPE_INDEX) {
    uerr(IX_WRONG_FILE_TYPE);
    return nullptr;
  }
  // Buffer 0 is the key level's current key; buffer 1 the ISAM current image.
  ixkeysdue(*index);
  // Having no current key raises no error here, so null alone does not mean failure.
  if (!index->key_buffers || !index->key_image_held[0]) return nullptr;
  const std::uint16_t klen = index->hdr.key_length;
  // The buffers lie end to end: with 8-byte keys, buffer 1 starts at byte 8.
  std::uint8_t* image = index->key_buffers.get() + klen;
  if (length != nullptr) *length = static_cast<std::int16_t>(klen);
  if (buffer == nullptr) return image;
  std::memcpy(buffer, image, klen);
  return static_cast<std::uint8_t*>(buffer);
}

std::uint8_t* GETCURK(std::int16_t keyno, void* buffer, std::int16_t* length) {
  std::uint8_t* key = iGETCURK(keyno, buffer, length);
  ierr(ixerror(), keyno);
  return key;
}
