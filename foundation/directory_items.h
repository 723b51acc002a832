// The company files of one folder: items whose Finder type is 'DATA', or
// whose name has more than 3 characters and ends, upper-cased, in ".TAV".
#pragma once

#include <list>

#include "foundation/file_reference.h"
#include "foundation/kv_string.h"

// Appends the names of the folder's company files to names, in the order
// the file system lists them; nothing already there is removed. Names that
// cannot be written in a ':' path (not convertible to Mac Roman, or holding
// ':', CR or LF) are skipped. A folder that cannot be listed appends nothing.
void GetDirectoryItemsList(FSRef& folder, std::list<CKVString>& names);
// The same for a folder given by item reference; nothing when it does not
// exist.
void GetDirectoryItemsList(FSSpec& folder, std::list<CKVString>& names);
