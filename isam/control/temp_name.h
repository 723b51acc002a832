// Names for temporary files.
#pragma once

// Makes the name of a file that does not exist. With user-profile bit
// 0x0080 and a buffer, the buffer holds a folder prefix (terminated, shorter
// than length - 8) and receives the prefix followed by "T" and seven
// upper-case hexadecimal digits, taken from a value that starts at the
// current time and grows by a pseudo-random step on every try; a name is
// taken when a file of that name can be created exclusively (it is removed
// again). Without the bit the platform's temporary-name service fills the
// buffer.
// Returns: IX_NO_ERROR or the error, also left in the instance.
// Errors: IX_NOT_INITIALISED; IX_NO_BUFFER no buffer for the platform
// service; IX_NAME_TOO_SHORT a prefix or name that does not fit;
// IX_DAT_CREATE_FAILED after five failed creations; IX_NO_TEMP_NAME when the
// platform service fails.
int TMPNAME(char* buffer, int length);
int iTMPNAME(char* buffer, int length);

// Tries to create `name` exclusively and removes it again: 0 when it did not
// exist, 1 when it exists, -1 when it cannot be created for another reason
// (the platform code is in the system error code).
int ixfilexists(const char* name);
