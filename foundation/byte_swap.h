// Unconditional byte reversal in place. Whether a value needs converting is
// the caller's decision, from the byte orders of the data and of the host.
#pragma once

// Reverses the first n bytes at p; nothing when p is NULL or n is below 2.
void muSwapBytes(char* p, int n);
void muFlipBytes(void* p, int n);
