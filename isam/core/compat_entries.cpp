/*
 * Answers calls that have no engine work behind them with fixed codes; those passing through uerr
 * also set the instance's error, while the others leave it alone.
 */
#include "isam/core/compat_entries.h"

#include "isam/core/errors.h"
#include "isam/core/instance.h"
#include "isam/core/registry.h"

int SETNODE() { return uerr(0); }
int STPSRV() { return 0; }
int SECURITY() { return 0; }
int TRANSACTION() { return uerr(0); }
int ixtestfunc() { return 0; }
int ixotAlign() { return 0; }
int ixseek() { return 0; }
// The path is not looked at.
int SETLOGPATH(const char*) { return ixWNGV == nullptr ? IX_NOT_INITIALISED : IX_NOT_SUPPORTED; }
int IXCHKPNT() { return IX_NOT_SUPPORTED; }
int SYSMON() { return IX_NOT_SUPPORTED; }
int ixLOKDMP() { return IX_NOT_SUPPORTED; }
int IXSBLDX(const char*) { return uerr(IX_NO_REBUILD); }
