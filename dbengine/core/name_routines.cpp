/*
 * Takes file and directory names apart and puts them together as plain text, without touching the
 * disk. The public routines narrow a view of their argument by trimming it, cutting at a delimiter
 * or finding the extension, and copy it once the range is settled. The result then passes through
 * ToShortString. Nothing is shared between calls.
 */
#include "dbengine/core/name_routines.h"

#include <cstddef>

#include "dbengine/core/short_string.h"

namespace orvane {

namespace {

bool IsDelimiter(char c) { return c == '/' || c == '\\'; }

// The cast matters where char is signed: a byte such as 0xC3 would be negative there and count as
// blank, so UTF-8 names would lose characters at their ends.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Returns a view into the caller's text, valid only as long as that text is. A text of blanks
// alone gives an empty view.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Folds only a to z, whatever the locale; other bytes, accented letters among them, must match
// exactly.
bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

// Index of the last character for which stop(c) holds, or npos.
template <class Predicate>
std::size_t LastOf(std::string_view s, Predicate stop) {
  // Runs one above the index, so the unsigned counter stops at 0 without wrapping; an empty text
  // gives npos.
  for (std::size_t i = s.size(); i > 0; --i) {
    if (stop(s[i - 1])) return i - 1;
  }
  return std::string_view::npos;
}

// Index of the "." that starts the extension of s, or npos when s has none:
// the last "." after the last character for which isSeparator holds.
template <class Predicate>
std::size_t ExtensionStart(std::string_view s, Predicate isSeparator) {
  const std::size_t dot = LastOf(s, [](char c) { return c == '.'; });
  if (dot == std::string_view::npos) return dot;
  const std::size_t separator = LastOf(s, isSeparator);
  // In "a.b/c" the dot at 1 comes before the separator at 3 and belongs to the folder, so the name
  // has no extension.
  if (separator != std::string_view::npos && separator > dot) {
    return std::string_view::npos;
  }
  return dot;
}

}  // namespace

std::string SlashesToBackslashes(std::string_view S) {
  std::string result = ToShortString(S);
  for (char& c : result) {
    if (c == '/') c = '\\';
  }
  return result;
}

// An empty Ext matches whatever extension there is: "data.tar.gz" becomes "data.tar". With ".tar"
// it stays whole, since its extension is ".gz". The name is not trimmed here, so a trailing blank
// counts as part of the extension.
std::string StripFileExt(std::string_view FileName, std::string_view Ext) {
  const std::size_t dot = ExtensionStart(FileName, IsDelimiter);
  if (dot != std::string_view::npos &&
      (Ext.empty() || SameTextAscii(Ext, FileName.substr(dot)))) {
    return ToShortString(FileName.substr(0, dot));
  }
  return ToShortString(FileName);
}

std::string ExtractFileNameNoExt(std::string_view FileName,
                                 std::string_view Ext) {
  const std::size_t delimiter = LastOf(FileName, IsDelimiter);
  if (delimiter != std::string_view::npos) {
    FileName.remove_prefix(delimiter + 1);
  }
  return StripFileExt(FileName, Ext);
}

// Here ":" ends the folder part too, unlike in StripFileExt. From ".dat" to ".idx", "orders.dat"
// becomes "orders.idx" and "orders.txt" becomes "orders.txt.idx". An empty Ext replaces nothing;
// NewExt is then just appended.
std::string ForceFileExt(std::string_view FileName, std::string_view Ext,
                         std::string_view NewExt) {
  const std::string_view name = Trimmed(FileName);
  const std::size_t dot = ExtensionStart(
      name, [](char c) { return IsDelimiter(c) || c == ':'; });
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot);
  std::string result(name);
  if (SameTextAscii(extension, Ext)) result.resize(name.size() - extension.size());
  result.append(NewExt);
  return ToShortString(result);
}

std::string IncludeTrailingDelimiter(std::string_view Dir) {
  const std::string_view dir = Trimmed(Dir);
  // Without this test a blank name would become "/", the root directory.
  if (dir.empty()) return {};
  std::string result(dir);
  if (!IsDelimiter(result.back())) result.push_back('/');
  return ToShortString(result);
}

// Removes a single delimiter and does not trim again: "a//" gives "a/", and "a /" keeps its blank.
std::string TrimOneTrailingDelimiter(std::string_view S) {
  std::string_view s = Trimmed(S);
  if (!s.empty() && IsDelimiter(s.back())) s.remove_suffix(1);
  return ToShortString(s);
}

std::string TrimOneLeadingDelimiter(std::string_view S) {
  std::string_view s = Trimmed(S);
  if (!s.empty() && IsDelimiter(s.front())) s.remove_prefix(1);
  return ToShortString(s);
}

std::string StripTrailingDelimiters(std::string_view S) {
  std::string_view s = Trimmed(S);
  while (!s.empty() && IsDelimiter(s.back())) s.remove_suffix(1);
  return ToShortString(s);
}

std::string StripLeadingDelimiters(std::string_view S) {
  std::string_view s = Trimmed(S);
  while (!s.empty() && IsDelimiter(s.front())) s.remove_prefix(1);
  return ToShortString(s);
}

// The second trim removes blanks that stood inside the delimiters. Delimiters it uncovers stay: "/
// /a/ /" gives "/a/".
std::string NormalizeDirectoryName(std::string_view Dir) {
  std::string_view s = Trimmed(Dir);
  while (!s.empty() && IsDelimiter(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsDelimiter(s.back())) s.remove_suffix(1);
  return ToShortString(Trimmed(s));
}

bool IsDirectoryPath(std::string_view Name) {
  return Name.find_first_of(":\\/") != std::string_view::npos;
}

// "/memory/" is the in-memory database, but "Memory/x" is not, because inner delimiters survive
// the normalizing.
bool IsMemoryDatabase(std::string_view Dir) {
  return SameTextAscii(NormalizeDirectoryName(Dir), "Memory");
}

}  // namespace orvane
