/*
 * Checks the routines that split, join and normalize file and folder names, mostly by running rows
 * of input through them and comparing the returned text. Both "/" and "\" count as folder
 * delimiters in the inputs, whatever the platform, and several rows mix them. Surrounding spaces
 * and differences in case are part of the rules tested. The last test covers the length limit that
 * results share.
 */
#include "dbengine/core/name_routines.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane {
namespace {

struct ExtCase {
  const char* fileName;
  const char* ext;
  const char* expected;
};

// An empty ext strips whatever extension comes last, so "archive.tar.gz" keeps ".tar". A given ext
// is stripped only when it matches, without regard to case: ".DAT" fits "orders.dat", ".idx" does
// not.
TEST(NameRoutinesTest, StripFileExtTable) {
  const ExtCase cases[] = {
      {"C:\\data.dir\\table", "", "C:\\data.dir\\table"},  // "." in a folder
      {"/data.dir/table", "", "/data.dir/table"},
      {"orders.dat", ".DAT", "orders"},
      {"orders.dat", ".idx", "orders.dat"},
      {"orders.dat", "", "orders"},
      {"archive.tar.gz", "", "archive.tar"},
      {"dir\\orders.dat", ".dat", "dir\\orders"},
      {"dir/orders.dat", ".dat", "dir/orders"},
      {"orders", "", "orders"},
      {"orders.", "", "orders"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StripFileExt(c.fileName, c.ext), c.expected)
        << c.fileName << " ext " << c.ext;
  }
}

// The name begins after the last delimiter of either kind; the extension then follows the rules of
// StripFileExt. A path that ends in a delimiter has no name and gives an empty text.
TEST(NameRoutinesTest, ExtractFileNameNoExtDropsTheFolder) {
  const ExtCase cases[] = {
      {"C:\\db\\orders.dat", "", "orders"},
      {"/home/u/db/orders.dat", ".dat", "orders"},
      {"/home/u/db\\orders.dat", ".idx", "orders.dat"},  // mixed delimiters
      {"orders.dat", "", "orders"},
      {"/home/u/db/", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractFileNameNoExt(c.fileName, c.ext), c.expected) << c.fileName;
  }
}

struct ForceCase {
  const char* fileName;
  const char* ext;
  const char* newExt;
  const char* expected;
};

// A matching ext is replaced and any other is kept, with newExt added behind it: "orders.txt"
// becomes "orders.txt.bak". The ext ".dir\orders" does match the end of its name, but it spans a
// folder delimiter and so is no extension; taking it off would leave "db.x".
TEST(NameRoutinesTest, ForceFileExtTable) {
  const ForceCase cases[] = {
      {" orders.dat ", ".dat", ".bak", "orders.bak"},
      {"orders", ".dat", ".bak", "orders.bak"},
      {"orders.txt", ".dat", ".bak", "orders.txt.bak"},
      {"orders.DAT", ".dat", ".bak", "orders.bak"},
      {"db.dir/orders", ".dat", ".bak", "db.dir/orders.bak"},
      {"db.dir\\orders", ".dir\\orders", ".x", "db.dir\\orders.x"},
      {"c:.dat", ".dat", ".idx", "c:.idx"},
      {"x.y:z", "", ".idx", "x.y:z.idx"},  // "." before ":" is no extension
      {"orders", "", ".idx", "orders.idx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ForceFileExt(c.fileName, c.ext, c.newExt), c.expected)
        << c.fileName << " " << c.ext << " " << c.newExt;
  }
}

TEST(NameRoutinesTest, DelimiterRoutinesAcceptBothDelimiters) {
  // Spaces are trimmed first, and "/" is added only if neither delimiter is there. An empty name
  // stays empty, as adding "/" would turn it into the root folder.
  EXPECT_EQ(IncludeTrailingDelimiter(" /home/db "), "/home/db/");
  EXPECT_EQ(IncludeTrailingDelimiter("/home/db/"), "/home/db/");
  EXPECT_EQ(IncludeTrailingDelimiter("C:\\db\\"), "C:\\db\\");
  EXPECT_EQ(IncludeTrailingDelimiter("db"), "db/");
  EXPECT_EQ(IncludeTrailingDelimiter(""), "");
  EXPECT_EQ(IncludeTrailingDelimiter("   "), "");

  // Takes off a single delimiter, whereas the Strip routines below remove a whole run, even a
  // mixed one.
  EXPECT_EQ(TrimOneTrailingDelimiter(" db// "), "db/");
  EXPECT_EQ(TrimOneTrailingDelimiter("db\\"), "db");
  EXPECT_EQ(TrimOneTrailingDelimiter("db"), "db");
  EXPECT_EQ(TrimOneLeadingDelimiter(" \\\\db "), "\\db");
  EXPECT_EQ(TrimOneLeadingDelimiter("/db"), "db");

  EXPECT_EQ(StripTrailingDelimiters(" db/\\/ "), "db");
  EXPECT_EQ(StripLeadingDelimiters(" /\\/db/ "), "db/");
  EXPECT_EQ(StripTrailingDelimiters("///"), "");

  EXPECT_EQ(NormalizeDirectoryName(" \\Memory\\ "), "Memory");
  EXPECT_EQ(NormalizeDirectoryName("/home/db/"), "home/db");
  // Spaces that appear once the delimiters are gone are trimmed as well.
  EXPECT_EQ(NormalizeDirectoryName("\\ Memory \\"), "Memory");
}

TEST(NameRoutinesTest, DirectoryPathAndMemoryDatabase) {
  EXPECT_TRUE(IsDirectoryPath("C:"));
  EXPECT_TRUE(IsDirectoryPath("a\\b"));
  EXPECT_TRUE(IsDirectoryPath("/home/db"));
  EXPECT_FALSE(IsDirectoryPath("Contacts"));
  EXPECT_FALSE(IsDirectoryPath(""));

  // Case, outer spaces and outer delimiters do not matter, but the rest must be the whole name:
  // "/tmp/memory" has a folder in front and is refused.
  EXPECT_TRUE(IsMemoryDatabase("\\memory\\"));
  EXPECT_TRUE(IsMemoryDatabase("MEMORY"));
  EXPECT_TRUE(IsMemoryDatabase(" /Memory/ "));
  EXPECT_FALSE(IsMemoryDatabase("Memory2"));
  EXPECT_FALSE(IsMemoryDatabase("/tmp/memory"));
  EXPECT_FALSE(IsMemoryDatabase(""));
}

TEST(NameRoutinesTest, SlashesToBackslashesAndShortTextLimit) {
  EXPECT_EQ(SlashesToBackslashes("a/b\\c/"), "a\\b\\c\\");

  // Names are short texts: results never exceed 255 bytes.
  const std::string longName = std::string(300, 'n') + ".dat";
  // The input has 304 bytes; without the extension 300 are left, still over the limit.
  EXPECT_EQ(StripFileExt(longName, ".dat").size(), 255u);
  EXPECT_EQ(ForceFileExt(longName, ".dat", ".bak").size(), 255u);
  EXPECT_EQ(IncludeTrailingDelimiter(std::string(260, 'd')).size(), 255u);
}

}  // namespace
}  // namespace orvane
