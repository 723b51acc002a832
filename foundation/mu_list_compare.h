#pragma once

// Three-way compares for building list compare functions: -1 when a sorts
// before b, 0 when equal, 1 after.

short MUListCompareChar(char a, char b);
short MUListCompareShort(short a, short b);
short MUListCompareLong(long a, long b);
short MUListCompareBYTE(unsigned char a, unsigned char b);
short MUListCompareWORD(unsigned short a, unsigned short b);
short MUListCompareDWORD(unsigned long a, unsigned long b);
// -1 when a < b, 0 when equal, otherwise 1: a NaN on either side gives 1.
short MUListCompareFloat(float a, float b);
short MUListCompareDouble(double a, double b);
// strcmp, or stricmp (only a to z folded) when ignore_case; a null string
// sorts before every text.
short MUListCompareString(char const* a, char const* b, bool ignore_case);
