// File and directory names of the engine.
//
// Names are short texts: every result is cut at 255 bytes (ToShortString).
// "Trimmed" means leading and trailing characters with codes 0 to 32 removed.
// Extensions compare case-insensitively in ASCII and include their ".".
//
// Delimiters: the engine runs on Linux, whose path delimiter is "/", while
// names written on other systems use "\".  When reading a name, both "/" and
// "\" are delimiters (the last delimiter is the last of either); when a routine
// adds a delimiter it adds "/".  SlashesToBackslashes is a plain text routine
// and still turns every "/" into "\".  IsDirectoryPath is true for a name
// holding ":", "\" or "/".
#pragma once

#include <string>
#include <string_view>

namespace orvane {

// Every "/" replaced by "\".
std::string SlashesToBackslashes(std::string_view S);

// FileName without its extension: the text from the last "." on is cut when
// that "." lies after the last delimiter and Ext is empty or equals that text
// (the "." included); otherwise FileName unchanged.
std::string StripFileExt(std::string_view FileName, std::string_view Ext);

// The name without its directory part, then StripFileExt.
std::string ExtractFileNameNoExt(std::string_view FileName, std::string_view Ext);

// FileName trimmed; when its extension (from the last "." that follows the last
// delimiter or ":", empty when there is none) equals Ext, it is replaced by
// NewExt, otherwise NewExt is appended to the whole name.
std::string ForceFileExt(std::string_view FileName, std::string_view Ext,
                         std::string_view NewExt);

// Dir trimmed, with "/" appended when it does not end in a delimiter; an empty
// (or blank) Dir gives the empty text.
std::string IncludeTrailingDelimiter(std::string_view Dir);

// S trimmed, with one final delimiter removed.
std::string TrimOneTrailingDelimiter(std::string_view S);

// S trimmed, with one leading delimiter removed.
std::string TrimOneLeadingDelimiter(std::string_view S);

// S trimmed, with all final delimiters removed.
std::string StripTrailingDelimiters(std::string_view S);

// S trimmed, with all leading delimiters removed.
std::string StripLeadingDelimiters(std::string_view S);

// Dir trimmed, all leading and trailing delimiters removed, trimmed again
// ("\ Memory \" gives "Memory").
std::string NormalizeDirectoryName(std::string_view Dir);

// True when Name holds ":", "\" or "/": the engine then treats it as a folder
// path rather than the name of a database.
bool IsDirectoryPath(std::string_view Name);

// True when NormalizeDirectoryName(Dir) equals "Memory" case-insensitively: the
// in-memory database.
bool IsMemoryDatabase(std::string_view Dir);

}  // namespace orvane
