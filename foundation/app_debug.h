// Debug-log hooks. The release system keeps them empty: messages are
// discarded and initialisation always succeeds.
#pragma once

bool AppDebugInit(int flag);  // always true
void AppDebugDispose();
void AppDebugInfoEnable(bool enable);
void AppDebugMsg(char const* format, ...) __attribute__((format(printf, 1, 2)));
void AppDebugInfo(char const* format, ...) __attribute__((format(printf, 1, 2)));
