// The data root: the one folder below which the system keeps the server
// folder, the machine-wide preferences and the error notes.
//
// Until set, it is $ZV_DATA_ROOT when that is set and not empty, else
// $HOME/.zentrovalis, else /tmp/zentrovalis-<uid> (so a user who is not root
// always has one). The folder is not created here.
#pragma once

#include <string>

// The data root, without a trailing '/'.
std::string GetDataRoot();

// Sets the data root for the rest of the process; an empty path goes back to
// the default.
void SetDataRoot(std::string const& path);

// Creates the folder and its missing parents with read, write and search for
// owner and group. True when the folder exists afterwards.
bool MakeFolderPath(std::string const& path);
