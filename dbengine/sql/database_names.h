// Names and folders of databases as the components take them.
//
// Folder delimiters: "\" is read as "/".  A name is a folder path when it
// holds a delimiter or begins with "./"; a drive's ":" means nothing here.
// The in-memory database is "Memory", without regard to case and to leading
// and trailing delimiters.
#pragma once

#include <string>
#include <string_view>

namespace orvane {

// Every "\" turned into "/".
std::string WithForwardDelimiters(std::string_view Text);
bool IsFolderPath(std::string_view Name);
bool IsMemoryDatabaseName(std::string_view Name);
// The name without leading and trailing delimiters.
std::string TrimDelimiters(std::string_view Name);
// Whether two database names name one database: folder paths compared
// exactly (folders differ by case here), other names without regard to case.
bool SameDatabaseName(std::string_view A, std::string_view B);
// A folder as the database component keeps it: forward delimiters, no
// trailing delimiter, but the root stays "/" (empty would mean the current
// folder).
std::string NormalizeFolder(std::string_view Folder);

}  // namespace orvane
