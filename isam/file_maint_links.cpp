/*
 * Answers each call with a fixed result, reading no argument and leaving the wfils untouched.
 */
#include "isam/file_maint_links.h"

#include "isam/errors.h"
#include "isam/registry.h"

int ixisamdatfil(int) { return -1; }

int ixisamkeyno(int) { return -1; }

int ixputlayout(int, wfils&) { return uerr(IX_NOT_SUPPORTED); }
