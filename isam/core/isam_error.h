// The ISAM level's error: a number beside the engine error, with the file
// number it concerns, left by every ISAM operation (0 = success).
#pragma once

// Sets the current instance's ISAM error and its file number; with no
// instance current it sets nothing.
// Returns: `error`.
int ierr(int error, int filno);
