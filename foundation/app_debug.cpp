/*
 * Empty hooks that ignore their arguments, so calls have no effect.
 */
#include "foundation/app_debug.h"

bool AppDebugInit(int) { return true; }
void AppDebugDispose() {}
void AppDebugInfoEnable(bool) {}
void AppDebugMsg(char const*, ...) {}
void AppDebugInfo(char const*, ...) {}
