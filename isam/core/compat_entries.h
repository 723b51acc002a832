// Entry points kept for callers of older engines; this engine has nothing
// behind them.
#pragma once

int SETNODE();        // clears the engine error; 0
int STPSRV();         // 0
int SECURITY();       // 0
int TRANSACTION();    // clears the engine error; 0
int ixtestfunc();     // 0
int ixotAlign();      // 0
int ixseek();         // 0
int SETLOGPATH(const char* path);   // IX_NOT_INITIALISED without an instance, else IX_NOT_SUPPORTED
int IXCHKPNT();       // IX_NOT_SUPPORTED
int SYSMON();         // IX_NOT_SUPPORTED
int ixLOKDMP();       // IX_NOT_SUPPORTED
int IXSBLDX(const char* path);      // IX_NO_REBUILD: no index rebuild in this engine
