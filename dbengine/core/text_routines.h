// Text routines on the engine's system strings.
//
// A system string is a std::string of single bytes of any length (the table's
// code page; no multibyte handling).  Positions are 1-based as the expression
// language counts them; 0 means "not found".  Counts that are zero or negative
// give empty results; positions and counts beyond the end are cut at the end.
// None of these routines throws except std::bad_alloc / std::length_error when a
// result cannot be allocated.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// S with Ch added in front until it has Length characters; S itself when it
// already has Length characters or more.
std::string PadLeft(std::string_view S, int Length, char Ch);

// S repeated Count times; empty when Count <= 0 or S is empty.
std::string RepeatStr(std::string_view S, int Count);

// The first Count characters (all of S when Count >= its length).
std::string LeftSubStr(std::string_view S, int Count);

// The last Count characters (all of S when Count >= its length).
std::string RightSubStr(std::string_view S, int Count);

// Count characters from the 1-based position Start (a Start below 1 counts as
// 1), cut at the end of S; empty when Start is beyond the end or Count <= 0.
std::string SubStr(std::string_view S, int Start, int Count);

// 1-based position of the first occurrence of SubStr in S; 0 when absent or
// when SubStr is empty.
int StrPos(std::string_view SubStr, std::string_view S);

// 1-based position of the last occurrence of SubStr in S; 0 when absent, when
// S is empty or when SubStr is empty.
int LastPos(std::string_view SubStr, std::string_view S);

// S without any carriage-return or line-feed characters.
std::string RemoveLineBreaks(std::string_view S);

// S with every doubled quote character collapsed to one, pairs taken from the
// end of S.  With '"' as QuoteChar only doubled double quotes collapse, with
// '\'' only doubled apostrophes, with any other QuoteChar both kinds.  A run of
// n equal quotes keeps n - n/2 of them.  Enclosing quotes are not removed.
std::string RemoveQuotes(char QuoteChar, std::string_view S);

// Part := S up to the first Separator and S := the rest after it.  When S holds
// no Separator (or Separator is empty), Part := S and S becomes empty.
void SplitFirst(std::string& S, std::string_view Separator, std::string& Part);

// Clears List, then adds the parts that repeated SplitFirst yields until the
// text is empty: an empty S adds nothing and a trailing separator adds no empty
// part at the end ("a;b;;c" gives "a", "b", "", "c").
void SplitToList(std::string_view S, std::string_view Separator,
                 std::vector<std::string>& List);

}  // namespace orvane
