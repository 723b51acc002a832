#pragma once

#include <cstdarg>

// Bounded routines over zero-terminated byte strings (Mac Roman text) in
// fixed-size buffers. A size is the destination's whole capacity in bytes,
// terminator included; a size below 1 makes a routine do nothing. Copies and
// appends never write past the buffer, always leave the text terminated and
// clear every byte behind the text, so a buffer's bytes depend only on its
// text (fixed-size fields are written to files and messages whole).

// Copies src into dest; at most size - 1 characters are kept. A null or empty
// src zeroes the whole buffer. A null dest does nothing. Returns dest.
char* StringCopy(char* dest, int size, const char* src);

// As StringCopy, taking at most n characters of src (n below 0 counts as 0).
char* StringNCopy(char* dest, int size, const char* src, int n);

// Appends src behind dest's text, keeping at most size - 1 characters in all.
// dest must hold a text terminated within size. A null dest or src does
// nothing. Returns dest.
char* StringConcat(char* dest, int size, const char* src);

// As StringConcat, appending at most n characters of src.
char* StringNConcat(char* dest, int size, const char* src, int n);

// Formats with printf rules, then copies (StringCopy) or appends
// (StringConcat) the text into dest. Formatting is bounded to 8,191
// characters; longer output is cut there. A null dest or format does nothing.
// Returns dest.
char* StringCopyVargList(char* dest, int size, const char* format, va_list args);
char* StringConcatVargList(char* dest, int size, const char* format, va_list args);
char* StringCopyVarg(char* dest, int size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
char* StringConcatVarg(char* dest, int size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Makes the text exactly n characters: a shorter text is filled with spaces,
// a longer one cut. The buffer must hold at least n + 1 bytes. Returns text.
char* FitString(char* text, int n);

// Removes trailing space characters (0x20 only). Returns text.
char* SqueezeString(char* text);

// flags 0: removes every space (0x20). Otherwise bit value 2 removes trailing
// spaces, then bit value 1 leading spaces; other bits change nothing.
// Returns text.
char* CompressString(char* text, int flags);

// Change a-z to A-Z, or A-Z to a-z; no other byte changes. Return text.
char* StringToUpper(char* text);
char* StringToLower(char* text);

// Case-insensitive comparison: -1, 0 or 1. Only a-z fold (to A-Z); folded
// bytes compare as signed 8-bit values, so bytes 0x80-0xFF sort before ASCII.
// A null text sorts before every text, the empty text included.
int stricmp(const char* a, const char* b);

// True when the whole text matches the pattern: '?' stands for any one
// character, '*' for any run, the empty run included. A null text or pattern
// matches nothing.
bool StringMatchWild(const char* text, const char* pattern);

// As StringMatchWild, with a-z and A-Z compared without regard to case.
bool StringIMatchWild(const char* text, const char* pattern);
