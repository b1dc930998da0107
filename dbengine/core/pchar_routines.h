// Routines on null-terminated texts.
//
// The Trim* routines edit S in place (the text only shrinks).  The routines that
// write a result take the destination and its capacity in bytes (DestSize, the
// terminator included) and never write past it: when the whole result and its
// terminator do not fit they write an empty text (when DestSize > 0) and return
// false, so a caller never sees a silently cut result.  A null S or SubStr
// counts as an empty text; a null Dest counts as capacity 0.
// Texts are single-byte (the table's code page); searches are byte searches.
#pragma once

#include <cstddef>

namespace orvane {

// Removes all leading Ch (the rest moves to the front).
void TrimLeftChar(char* S, char Ch);

// Removes all trailing Ch.
void TrimRightChar(char* S, char Ch);

// Removes all leading and trailing Ch.
void TrimChar(char* S, char Ch);

// Dest := at most the first Count characters of S (empty when Count <= 0).
bool PCharLeft(const char* S, int Count, char* Dest, std::size_t DestSize);

// Dest := the last Count characters of S; all of S when Count exceeds its
// length, empty when Count <= 0.
bool PCharRight(const char* S, int Count, char* Dest, std::size_t DestSize);

// Dest := S repeated Count times, at least once.
bool PCharRepeat(const char* S, int Count, char* Dest, std::size_t DestSize);

// 1-based position of the first occurrence of SubStr in S; 0 when absent or
// when SubStr is empty.
std::size_t PCharPos(const char* SubStr, const char* S);

// Number of non-overlapping occurrences of SubStr in S, searching on after each
// match; 0 for an empty SubStr.
std::size_t PCharOccurs(const char* SubStr, const char* S);

// Length of S after PCharReplace(Old, New, S): its length plus the occurrences
// of Old times (length of New - length of Old).  A destination of this size
// plus one always holds the replaced text.
std::size_t PCharReplacedLength(const char* Old, const char* New, const char* S);

// Dest := S with every non-overlapping Old replaced by New, left to right; a
// plain copy when Old equals New or is empty.
bool PCharReplace(const char* Old, const char* New, const char* S, char* Dest,
                  std::size_t DestSize);

}  // namespace orvane
