/*
 * Writes an ISAM definition into slot 0 of its data file and reads it back. PUTIFIL and PUTIFILX
 * pack their arguments with setifil and hand the block to PUTIFILz, which opens the file under a
 * free number, has ixrstdef store the image and closes the file again. GETIFIL works on a file
 * that is already open. Apart from setifil, which just returns its error, the public functions
 * report through isam_error, which sets the engine and ISAM errors together.
 */
#include "isam/access/definition_store.h"

#include <algorithm>
#include <optional>
#include <cstring>

#include "isam/access/isam_set.h"
#include "isam/control/file_control.h"
#include "isam/control/header_io.h"
#include "isam/core/errors.h"
#include "isam/core/registry.h"
#include "isam/file/file_open_close.h"
#include "isam/format/file_header.h"
#include "isam/store/definition_block.h"

namespace {

constexpr std::uint16_t kPutOpenMode = IX_FM_MEMBER_INDEX;
constexpr std::uint16_t kPutDroppedModes = IX_DM_SHARED | IX_DM_READONLY;

// Sets the ISAM error and the engine error; the file number only goes with a failure.
int isam_error(int error, int filno) {
  uerr(error);
  if (ixWNGV != nullptr) {
    ixWNGV->isam_err = static_cast<std::int16_t>(error);
    ixWNGV->isam_fil = static_cast<std::int16_t>(error != 0 ? filno : 0);
  }
  return error;
}

bool copy_extension(char (&to)[IX_EXTENSION_SIZE], const char* from) {
  std::memset(to, 0, sizeof to);
  if (from == nullptr) return true;
  const std::size_t n = std::strlen(from);
  // The zero byte must fit too, so a length equal to the array's size is also refused.
  if (n >= sizeof to) return false;
  std::memcpy(to, from, n);
  return true;
}

// Unlike an extension, a long text is cut, to N - 1 characters; the cleared array supplies the
// zero byte.
template <std::size_t N>
void copy_text(char (&to)[N], const char* from) {
  std::memset(to, 0, N);
  if (from != nullptr) std::memcpy(to, from, strnlen(from, N - 1));
}

}  // namespace

int setifil(ifilblk& blk, ifil* def, const char* data_ext, const char* index_ext,
            std::uint32_t value, const char* text32, const char* text10) {
  blk = ifilblk{};
  if (!copy_extension(blk.data_ext, data_ext) || !copy_extension(blk.index_ext, index_ext))
    return IX_NAME_TOO_LONG;
  blk.value = value;
  copy_text(blk.text32, text32);
  copy_text(blk.text10, text10);
  // Only the pointer is kept, so def must stay valid for as long as blk is used.
  blk.def = def;
  return 0;
}

int PUTIFIL(ifil* def) { return PUTIFILX(def, nullptr, nullptr, nullptr); }

int PUTIFILX(ifil* def, const char* data_ext, const char* index_ext, const char* text10) {
  ifilblk blk;
  if (int e = setifil(blk, def, data_ext, index_ext, 0, nullptr, text10)) return isam_error(e, 0);
  return PUTIFILz(blk);
}

int PUTIFILz(ifilblk& blk) {
  isam_error(0, 0);
  const ifil* def = blk.def;
  if (def == nullptr || def->file_name == nullptr) return isam_error(IX_NO_DEFINITION, 0);
  const int filno = filrng(-1, 0, 0);
  if (filno < 0) return isam_error(-filno, 0);
  if (def->index_count > IX_MAX_INDEXES) return isam_error(IX_TOO_MANY_INDEXES, 0);

  char data_ext[IX_EXTENSION_SIZE];
  char index_ext[IX_EXTENSION_SIZE];
  char name[IX_FILE_NAME_MAX + 1];
  ixiflnam(blk, name, 0, data_ext);
  ixiflnam(blk, nullptr, 1, index_ext);

  // Storing writes to the file, so the shared and read-only bits are taken out of the definition's
  // own mode.
  const auto mode = static_cast<std::uint16_t>((def->data_mode & ~kPutDroppedModes) | kPutOpenMode);
  if (int e = OPNFILX(filno, name, mode, 0)) return isam_error(e, 0);

  // From here on errors are held instead of returned, because the file is open and CLSFIL has to
  // run; an earlier error wins over the close's.
  int kept = 0;
  wfils* file = tstfnm(filno);
  if (file == nullptr) {
    kept = ixWNGV->uerr_cod;
  } else if (file->hdr.resource_anchor == 0) {
    kept = ixdefblk().enable_resources(filno);
  }
  if (kept == 0) kept = ixrstdef(filno, def, data_ext, index_ext);
  // A failed close loses the header write that marks the long form.
  const int closed = CLSFIL(filno, 0);
  // Sets the error again with file number 0, replacing the temporary number that a failed ixrstdef
  // recorded.
  return isam_error(kept != 0 ? kept : closed, 0);
}

int ixrstdef(int filno, const ifil* def, const char* data_ext, const char* index_ext) {
  wfils* file = tstfnm(filno);
  if (file == nullptr) return isam_error(ixerror(), filno);
  ixslotimage image;
  if (int e = isam::cptifil(def, data_ext, index_ext, image)) return isam_error(e, filno);
  // Without the mark the stored long form would be read back, and converted
  // on its way to the block, as the short one: it is set before the slot.
  const bool marked = (file->hdr.features & isam::kFeatureLongDefinition) != 0;
  file->hdr.features |= isam::kFeatureLongDefinition;
  if (int e = ixdefblk().write_slot(filno, IX_SLOT_DEFINITION, image.span(), image.length)) {
    // Taken back only when this call set it; a mark from before belongs to the earlier definition.
    if (!marked) file->hdr.features &= ~isam::kFeatureLongDefinition;
    return isam_error(e, filno);
  }
  if (!marked)
    if (int e = wrthdr(*file)) return isam_error(e, filno);
  return isam_error(0, filno);
}

std::int32_t GETIFIL(int filno, std::uint32_t length, std::uint8_t* buffer, isam::ifilview* view) {
  wfils* file = tstfnm(filno);
  if (file == nullptr) {
    isam_error(ixerror(), filno);
    return 0;
  }
  ixslotimage slot;
  if (int e = ixdefblk().read_slot(filno, IX_SLOT_DEFINITION, slot)) {
    isam_error(e, filno);
    return 0;
  }
  const std::uint32_t features = file->hdr.features;
  const std::optional<int> n = isam::image_index_count(slot.span());
  if (!n || *n < 0 || *n > IX_MAX_INDEXES) {
    isam_error(!n ? IX_DEF_TOO_LARGE : IX_TOO_MANY_INDEXES, filno);
    return 0;
  }
  // A short form grows when widened: with 3 indexes at 12 more bytes each, a slot of 300 bytes
  // offers 300 + 36 - 16 = 320, while a long form of 300 offers 284.
  const std::uint32_t room = (features & isam::kFeatureLongDefinition) != 0
                                 ? 0
                                 : (isam::kDefinitionLongEntry - isam::kDefinitionShortEntry) *
                                       static_cast<std::uint32_t>(*n);
  // The file part alone is longer than the extensions, so this never wraps.
  const std::uint32_t offered = slot.length + room - isam::kDefinitionExtensions;
  if (buffer != nullptr && view == nullptr) {
    isam_error(IX_NO_BUFFER, filno);
    return 0;
  }
  // Too small a buffer is no error and is left untouched, so the caller must compare the returned
  // length with its own.
  if (buffer == nullptr || length < offered) {
    isam_error(0, filno);
    return static_cast<std::int32_t>(offered);
  }
  std::memset(buffer, 0, offered);
  // Stays within both lengths: 300 bytes for that short form, 284 for the long one.
  std::memcpy(buffer, slot.bytes.get(), std::min(offered, slot.length));
  if (int e = isam::makifil({buffer, offered}, features, nullptr, nullptr, *view, nullptr)) {
    isam_error(e, filno);
    return 0;
  }
  view->def.data_filno = -1;
  view->def.result_filno = -1;
  isam_error(0, filno);
  return static_cast<std::int32_t>(offered);
}
