// The platform's temporary-name service.
#pragma once

#include <cstddef>

// Makes the full path of a file that does not exist in the system's
// temporary folder ($TMPDIR, else /tmp): the name is made unique by creating
// it exclusively, and removed again. Copies it, terminated, into
// buffer[0..length).
// Returns: IX_NO_ERROR or the error; the errno of a failure goes to the
// system error code.
// Errors: IX_NO_TEMP_NAME no name could be made; IX_NAME_TOO_SHORT it does
// not fit (nothing is copied).
int ixsystmpnam(char* buffer, std::size_t length);
