/*
 * Tidies and compares database names, treating a text with a delimiter as a folder path and any
 * other text as a plain name.
 */
#include "dbengine/sql/database_names.h"

#include <algorithm>

#include "dbengine/core/locale_compare.h"

namespace orvane {

std::string WithForwardDelimiters(std::string_view Text) {
  std::string result(Text);
  std::replace(result.begin(), result.end(), '\\', '/');
  return result;
}

bool IsFolderPath(std::string_view Name) {
  return Name.find('/') != std::string_view::npos || Name.find('\\') != std::string_view::npos ||
         Name.substr(0, 2) == "./";
}

std::string TrimDelimiters(std::string_view Name) {
  const std::string text = WithForwardDelimiters(Name);
  const std::size_t first = text.find_first_not_of('/');
  // A text of delimiters alone, such as "//", gives an empty name.
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of('/');
  return text.substr(first, last - first + 1);
}

bool IsMemoryDatabaseName(std::string_view Name) {
  return AnsiCompareTextShort(TrimDelimiters(Name), "Memory") == 0;
}

bool SameDatabaseName(std::string_view A, std::string_view B) {
  // One path among the two is enough for the exact comparison, so "Data/X" and "data/x" differ
  // while "Sales" and "SALES" are the same. Trailing delimiters count here; NormalizeFolder
  // removes them.
  if (IsFolderPath(A) || IsFolderPath(B)) return WithForwardDelimiters(A) == WithForwardDelimiters(B);
  return AnsiCompareTextShort(A, B) == 0;
}

std::string NormalizeFolder(std::string_view Folder) {
  std::string folder = WithForwardDelimiters(Folder);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace orvane
