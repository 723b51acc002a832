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
int SETLOGPATH(const char* path);   // 47 without an instance, else 454
int IXCHKPNT();       // 454
int SYSMON();         // 454
int ixLOKDMP();       // 454
int IXSBLDX(const char* path);      // 513: no index rebuild in this engine
