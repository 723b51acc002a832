/*
 * Finds the data file or key number that the ISAM tables hold for a file number, giving -1 when it
 * has no entry or a closed one, and stores an open file's record layout in its definition block.
 */
#include "isam/file/file_maint_links.h"

#include "isam/access/isam_tables.h"
#include "isam/core/errors.h"
#include "isam/core/registry.h"
#include "isam/store/definition_file.h"

int ixisamdatfil(int filno) {
  const ixisamentry* e = ixisament(filno);
  return e != nullptr && e->row.state != IX_ISAM_CLOSED ? e->row.data_file : -1;
}

int ixisamkeyno(int filno) {
  const ixisamentry* e = ixisament(filno);
  return e != nullptr && e->row.state != IX_ISAM_CLOSED ? e->row.key_number : -1;
}

int ixputlayout(int filno, wfils& file) {
  ixdefreq request;
  // The request borrows the file's buffer; with no layout it is null and the length 0.
  request.contents = file.record_layout.get();
  request.length = file.record_layout ? file.record_layout_len : 0;
  request.space = request.length;
  request.slot = IX_SLOT_LAYOUT;
  request.number = IX_DEF_DATA_BLOCK;
  return SETDEFBLK(filno, request);
}
