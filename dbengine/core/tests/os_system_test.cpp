/*
 * Compares the clock, identity, folder, version and GUID calls with what the system reports
 * directly, or with a fixed shape where the value cannot be known ahead. The temporary-folder test
 * changes the process environment, so its fixture saves TMPDIR first and puts it back afterwards.
 */
#include "dbengine/core/os_system.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <set>
#include <thread>

#include "dbengine/core/tests/os_test_support.h"

namespace orvane {
namespace {

TEST(OSClockTest, TickDiffWrapsAround) {
  // The difference is taken modulo 2^32: from 4294967000 there are 296 ticks to the wrap and 200
  // after it, giving 496.
  const struct {
    std::uint32_t Start, Now, Expected;
  } cases[] = {
      {4294967000u, 200u, 496u}, {100u, 250u, 150u}, {0u, 0u, 0u},
      {4294967295u, 0u, 1u},     {0u, 4294967295u, 4294967295u},
  };
  for (const auto& c : cases) EXPECT_EQ(TickDiff(c.Start, c.Now), c.Expected);
}

TEST(OSClockTest, TickCountIsTheMonotonicClockInMilliseconds) {
  const auto millis = [] {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                      static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
  };
  const std::uint32_t before = millis();
  const std::uint32_t tick = TickCount();
  const std::uint32_t after = millis();
  // Distances from the first reading are compared, not raw values, so the check holds even if the
  // counter wraps in between.
  EXPECT_LE(TickDiff(before, tick), TickDiff(before, after));
}

TEST(OSIdentityTest, ProcessAndThreadIds) {
  EXPECT_EQ(OSProcessId(), static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(OSThreadId(), static_cast<std::uint32_t>(::gettid()));
  std::uint32_t other = 0;
  std::thread([&] { other = OSThreadId(); }).join();
  EXPECT_NE(other, OSThreadId());
  EXPECT_NE(other, 0u);
}

TEST(OSIdentityTest, ComputerNameIsTheHostNameCutAtFifteen) {
  char host[256] = {};
  // One byte is held back because a truncated name may come without its ending zero.
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(OSComputerName(), std::string(host).substr(0, 15));
}

TEST(OSFoldersTest, CurrentDirectoryIsTheWorkingFolder) {
  char cwd[4096] = {};
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  const std::string expected = std::string(cwd).size() <= 255 ? cwd : "";
  EXPECT_EQ(OSCurrentDirectory(), expected);
}

class OSTempPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* value = std::getenv("TMPDIR")) Saved = value, HadValue = true;
  }
  void TearDown() override {
    if (HadValue) {
      ::setenv("TMPDIR", Saved.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  std::string Saved;
  // Tells an unset TMPDIR from one set to empty text, which Saved alone cannot.
  bool HadValue = false;
};

TEST_F(OSTempPathTest, UsesAnExistingAbsoluteTmpdirElseTmp) {
  testing::TTempFolder folder;
  ASSERT_TRUE(folder.Valid());
  ::setenv("TMPDIR", folder.Path().c_str(), 1);
  EXPECT_EQ(OSTempPath(), folder.Path() + "/");
  ::setenv("TMPDIR", (folder.Path() + "/").c_str(), 1);
  EXPECT_EQ(OSTempPath(), folder.Path() + "/");
  // A relative path, an absolute one that does not exist and empty text each fall back to /tmp/.
  for (const std::string& bad : {std::string("relative/dir"), folder.File("missing"), std::string()}) {
    ::setenv("TMPDIR", bad.c_str(), 1);
    EXPECT_EQ(OSTempPath(), "/tmp/") << bad;
  }
  ::unsetenv("TMPDIR");
  EXPECT_EQ(OSTempPath(), "/tmp/");
}

TEST(OSVersionTest, ReportsAnNtFamilyPlatform) {
  EXPECT_EQ(OSPlatformId(), 2);
  EXPECT_GE(OSVersion(), 10000);  // at least release 1.0 of the kernel
  // With 1.0 held as 10000, the third decimal counts 10 and the last digit stays 0.
  EXPECT_EQ(OSVersion() % 10, 0);  // a currency value of at most three decimals
}

TEST(OSGuidTest, NewGuidIsARandomVersionFourGuidText) {
  // The fixed 4 is the version digit, and 8, 9, A or B carries the variant bits; braces, 32 digits
  // and 4 hyphens make 38 characters.
  const std::regex shape("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string guid = NewGuidStr();
    ASSERT_EQ(guid.size(), 38u);
    EXPECT_TRUE(std::regex_match(guid, shape)) << guid;
    seen.insert(guid);
  }
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace orvane
