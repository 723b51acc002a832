#include "isam/file_maint_links.h"

#include "isam/errors.h"
#include "isam/isam_tables.h"
#include "isam/registry.h"

int ixisamdatfil(int filno) {
  const ixisamentry* e = ixisament(filno);
  return e != nullptr && e->row.state != IX_ISAM_CLOSED ? e->row.data_file : -1;
}

int ixisamkeyno(int filno) {
  const ixisamentry* e = ixisament(filno);
  return e != nullptr && e->row.state != IX_ISAM_CLOSED ? e->row.key_number : -1;
}

int ixputlayout(int, wfils&) { return uerr(IX_NOT_SUPPORTED); }
