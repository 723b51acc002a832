// The current key images a record read leaves waiting (iSETCURI,
// isam/access/isam_record.h), formed when something first needs them.
#include <cstring>

#include "isam/access/isam_record.h"
#include "isam/access/isam_tables.h"
#include "isam/access/key_assembly.h"
#include "isam/control/file_control.h"
#include "isam/core/instance.h"

namespace {

// Index `index`'s image of its data file's kept record, made as the read
// would have made it; the read already moved the current node where the
// current key's follow puts it. The error state of the call that needs the
// image stays as it was.
void form_image(wfils& index) {
  index.keys_due = false;
  index.due_null = false;
  const ixisamentry* row = ixisament(index.filno);
  if (row == nullptr) return;
  const std::int16_t datfile = row->row.data_file;
  const ixisamentry* data = ixisament(datfile);
  if (data == nullptr) return;
  ixinstblk& inst = *ixWNGV;
  const std::int16_t engine_error = inst.uerr_cod;
  const std::int16_t isam_error = inst.isam_err;
  const std::int16_t isam_file = inst.isam_fil;
  const auto length = static_cast<std::uint32_t>(data->due_record.size());
  const std::uint8_t* record = data->due_record.data();
  const ixknowndata known{datfile, tstfnm(datfile)};
  // A read may leave a null-key index's image waiting without looking at
  // the record; its kept verdict settles most such records as cheaply as
  // the read would have.
  ixkeyoutlook outlook;
  if (ixkeyreadjudgeable(record, length, known))
    outlook = ixkeycertainkept(index.filno, index, record, length, known);
  if (outlook.outcome == ixkeyoutlook::null_key) {
    std::memset(ixkeyimage(index, 0), outlook.empty, outlook.covered);
    index.key_image_held[0] = false;
  } else if (ixputk(index.filno, record, data->due_position, 0, length, known) != nullptr) {
    std::memcpy(index.key_buffers.get(), ixkeyimage(index, 0), index.hdr.key_length);
  }
  inst.uerr_cod = engine_error;
  inst.isam_err = isam_error;
  inst.isam_fil = isam_file;
}

}  // namespace

void ixformdue(wfils& file) {
  if (!file.keys_due || ixWNGV == nullptr) return;
  if (file.hdr.file_type == IX_TYPE_INDEX) {
    form_image(file);
    return;
  }
  file.keys_due = false;
  const ixisamentry* data = ixisament(file.filno);
  if (data == nullptr) return;
  for (int i = 0; i < IX_MAX_INDEXES && data->key_map[i] != IX_KEYMAP_END; ++i) {
    wfils* index = ixfcbat(data->key_map[i]);
    if (index != nullptr && index->keys_due) form_image(*index);
  }
}
