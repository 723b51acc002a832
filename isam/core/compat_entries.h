// Entry points kept for callers of older engines; this engine has nothing
// behind them. Each returns what its line says and changes nothing else.
#pragma once

int SETNODE();        // clears the engine error; IX_NO_ERROR
int STPSRV();         // IX_NO_ERROR
int SECURITY();       // IX_NO_ERROR
int TRANSACTION();    // clears the engine error; IX_NO_ERROR
int ixtestfunc();     // IX_NO_ERROR
int ixotAlign();      // IX_NO_ERROR
int ixseek();         // IX_NO_ERROR
int SETLOGPATH(const char* path);   // IX_NOT_INITIALISED without an instance, else IX_NOT_SUPPORTED
int IXCHKPNT();       // IX_NOT_SUPPORTED
int SYSMON();         // IX_NOT_SUPPORTED
int ixLOKDMP();       // IX_NOT_SUPPORTED
int IXSBLDX(const char* path);      // IX_NO_REBUILD: no index rebuild in this engine
