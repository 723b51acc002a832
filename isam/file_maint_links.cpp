#include "isam/file_maint_links.h"

#include "isam/errors.h"
#include "isam/registry.h"

int ixisamdatfil(int) { return -1; }

int ixisamkeyno(int) { return -1; }

int ixmnidel(wfils&, const char*, uint32_t) { return uerr(IX_NOT_SUPPORTED); }

int rensup(int, const char*, const char*) { return uerr(IX_NOT_SUPPORTED); }

int ixputlayout(int, wfils&) { return uerr(IX_NOT_SUPPORTED); }
