// Engine sessions: passwords and their cipher contexts, the password hook
// around triggers, private folder and progress settings, and the session's
// list of open database folders.
#include "dbengine/sql/sessions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "dbengine/core/crypto_hooks.h"
#include "dbengine/core/data_engine.h"
#include "dbengine/core/os_system.h"
#include "dbengine/sql/database_folders.h"
#include "dbengine/testing/engine_fixture.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// No folder is opened by the fixture, so the directory counts in the tests begin at zero and cover
// only what the test opened itself.
class SessionTest : public testing::EngineTest {
 protected:
  bool OpensFolder() const override { return false; }
  void SetUp() override {
    EngineTest::SetUp();
    Path = Scratch.Path();
  }

  std::string Path;  // the scratch folder without its trailing delimiter
};

TEST_F(SessionTest, PasswordDigestIsMd5AndTheCipherIsKeyedWithIt) {
  TDataPassword password(&Engine);
  password.SetText("abc");
  // RFC 1321 test vector.
  const std::uint8_t expected[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                     0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
  EXPECT_EQ(std::memcmp(password.Digest().Bytes, expected, 16), 0);
  // The stored check value: the digest enciphered with a context keyed by the
  // digest itself (not by the text).
  TCipherContext context;
  CryptoInit(Engine.Hooks(), expected, 16, context);
  TPasswordCheck stored{};
  // EncryptBuffer works in place, so the digest is copied first: the buffer then holds the check
  // value, while the original bytes serve as the key.
  std::memcpy(stored.data(), expected, 16);
  EncryptBuffer(Engine.Hooks(), context, stored.data(), stored.size());
  EXPECT_EQ(password.EncipheredDigest(), stored);
  EXPECT_TRUE(password.MatchesDigest(stored));

  TDataPassword other(&Engine);
  other.SetText("abd");
  EXPECT_FALSE(other.MatchesDigest(stored));
  // A password that was never given a text matches nothing, not even by accident of its initial
  // state.
  TDataPassword empty(&Engine);
  EXPECT_FALSE(empty.MatchesDigest(stored));
}

TEST_F(SessionTest, AssignedCopySharesTheContextAndOutlivesTheOriginal) {
  // Held by pointer so that it can be destroyed before the copy; the check value is taken while it
  // still exists.
  auto original = std::make_unique<TDataPassword>(&Engine);
  original->SetText("tajne");
  const TPasswordCheck stored = original->EncipheredDigest();
  TDataPassword copy(&Engine);
  copy.Assign(*original);
  EXPECT_TRUE(copy.SharesContextWith(*original));
  EXPECT_TRUE(original->OwnsContext());
  EXPECT_FALSE(copy.OwnsContext());
  original.reset();
  // Matching needs the cipher context. Ownership marks only one of the two objects, yet the
  // context has to stay usable after the owner is gone.
  EXPECT_TRUE(copy.MatchesDigest(stored));
  EXPECT_EQ(copy.Text(), "tajne");
}

TEST_F(SessionTest, AddingAndRemovingPasswords) {
  Session->AddPassword("");
  EXPECT_EQ(Session->PasswordCount(), 0u);
  Session->AddPassword("Haslo");
  Session->AddPassword("Haslo");
  Session->AddPassword("haslo");  // case matters
  // Of four calls two count: the empty text and the repeated "Haslo" are passed over, while
  // "haslo" is a password of its own.
  EXPECT_EQ(Session->PasswordCount(), 2u);
  TDataPassword* first = Session->FindPassword("Haslo");
  ASSERT_NE(first, nullptr);
  const TPasswordCheck stored = first->EncipheredDigest();
  EXPECT_EQ(Session->FindPasswordByDigest(stored), first);

  Session->RemovePassword("nieznane");
  EXPECT_EQ(Session->PasswordCount(), 2u);
  Session->RemovePassword("Haslo");
  EXPECT_FALSE(Session->HasPassword("Haslo"));
  EXPECT_EQ(Session->FindPasswordByDigest(stored), nullptr);
  // Removing moves the password to a second list instead of destroying it. It is no longer found
  // by text or digest, but the object lives on, so comparing with the old pointer below is valid.
  EXPECT_EQ(Session->RemovedPasswordCount(), 1u);
  // Added again: the same object with the same context comes back.
  Session->AddPassword("Haslo");
  EXPECT_EQ(Session->FindPassword("Haslo"), first);
  EXPECT_EQ(Session->RemovedPasswordCount(), 0u);
  EXPECT_TRUE(first->OwnsContext());

  Session->RemoveAllPasswords();
  EXPECT_EQ(Session->PasswordCount(), 0u);
  // Both "Haslo" and "haslo" are now set aside.
  EXPECT_EQ(Session->RemovedPasswordCount(), 2u);
}

TEST_F(SessionTest, FailingCipherSetupAddsNothing) {
  // The hook stands in for the cipher setup and throws in the middle of AddPassword. The exception
  // must reach the caller, and neither list may keep a half-made password.
  Engine.SetCryptoInitHook([](const std::uint8_t*, std::size_t, TCipherContext&) {
    throw std::runtime_error("no cipher");
  });
  EXPECT_THROW(Session->AddPassword("x"), std::runtime_error);
  EXPECT_EQ(Session->PasswordCount(), 0u);
  EXPECT_EQ(Session->RemovedPasswordCount(), 0u);
}

TEST_F(SessionTest, PasswordHookIsSetAsideWhileATriggerRuns) {
  // With no hook set the answer is false, the same as from a hook that refuses.
  EXPECT_FALSE(Session->RequestPassword());
  int outer = 0;
  int inner = 0;
  Session->SetPasswordHook([&] { ++outer; return true; });
  EXPECT_TRUE(Session->RequestPassword());
  // Entering a trigger puts the current hook aside. The one set next serves only until the trigger
  // ends, and then the outer hook returns.
  Session->SetInTrigger(true);
  Session->SetPasswordHook([&] { ++inner; return false; });
  EXPECT_FALSE(Session->RequestPassword());
  // Saving again here would overwrite the outer hook with the inner one, and the request after the
  // trigger would answer false.
  Session->SetInTrigger(true);  // unchanged: nothing saved again
  Session->SetInTrigger(false);
  EXPECT_TRUE(Session->RequestPassword());
  // One call before the trigger and one after it; the inner hook got the single call made in
  // between.
  EXPECT_EQ(outer, 2);
  EXPECT_EQ(inner, 1);
}

TEST_F(SessionTest, PrivateFolderAndProgressSteps) {
  EXPECT_EQ(Session->GetPrivateDir(), OSTempPath());
  // An empty folder means the current directory, not the temporary folder the session starts with.
  Session->SetPrivateDir("");
  EXPECT_EQ(Session->GetPrivateDir(), OSCurrentDirectory() + "/");
  // Blanks around the path are trimmed and the delimiter is added. The next call shows that a
  // delimiter already there is not doubled.
  Session->SetPrivateDir("  /tmp/prywatny  ");
  EXPECT_EQ(Session->GetPrivateDir(), "/tmp/prywatny/");
  Session->SetPrivateDir("/tmp/prywatny/");
  EXPECT_EQ(Session->GetPrivateDir(), "/tmp/prywatny/");

  // Pairs of step count and expected step size in percent: 100 / 3 is cut to 33, 100 / 20 gives 5.
  // Zero steps would divide by zero and gives 100 instead.
  const std::pair<std::uint16_t, std::uint16_t> steps[] = {{0, 100}, {3, 33}, {20, 5}, {100, 1}};
  for (const auto& [value, step] : steps) {
    Session->SetProgressSteps(value);
    EXPECT_EQ(Session->GetProgressStep(), step) << value;
  }
}

TEST_F(SessionTest, OpeningAFolderTwiceCountsUses) {
  TDataDirectory* first = Session->OpenDirectory("Dane", Path, false, false);
  // With the last argument false the folder decides, not the name. Blanks and the trailing
  // delimiter are evened out before comparing, so this is the same directory with a second use.
  TDataDirectory* second = Session->OpenDirectory("Inne", " " + Path + "/ ", true, false);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->RefCount(), 2);
  EXPECT_FALSE(first->KeepTablesOpen);  // a later open does not change it
  EXPECT_EQ(first->Folder(), Path + "/");
  EXPECT_EQ(first->GetLocation(), Path);
  // Uses go from 2 to 1 and the directory stays listed. The second close takes it off the list,
  // after which the pointer is not used again.
  Session->CloseDirectory(first);
  EXPECT_EQ(Session->DirectoryCount(), 1u);
  Session->CloseDirectory(first);
  EXPECT_EQ(Session->DirectoryCount(), 0u);
  // The lock file stays behind.
  EXPECT_TRUE(fs::exists(fs::path(Path) / "orvane.lck"));
}

TEST_F(SessionTest, MatchingByNameAndFoldersThatDifferInCase) {
  // With the last argument true the name decides. One folder thus gives two objects for "Pierwsza"
  // and "Druga", while "pierwsza" finds the first again, as names ignore case.
  TDataDirectory* a = Session->OpenDirectory("Pierwsza", Path, false, true);
  TDataDirectory* b = Session->OpenDirectory("Druga", Path, false, true);
  TDataDirectory* c = Session->OpenDirectory("pierwsza", Path, false, true);
  EXPECT_NE(a, b);
  EXPECT_EQ(a, c);
  // Folder names are case-sensitive here: another folder, another object.
  const std::string upper = Path + "/DUZE";
  const std::string lower = Path + "/duze";
  fs::create_directory(upper);
  fs::create_directory(lower);
  // Both opens use the name "x" and match by folder, so only the case of the folder can keep them
  // apart.
  EXPECT_NE(Session->OpenDirectory("x", upper, false, false),
            Session->OpenDirectory("x", lower, false, false));
}

TEST_F(SessionTest, InMemoryDatabaseAndLongNames) {
  // The name alone selects the in-memory database. It has no folder, so its location is reported
  // as the name.
  TDataDirectory* memory = Session->OpenDirectory("MEMORY", "", false, false);
  EXPECT_TRUE(memory->IsInMemory());
  EXPECT_EQ(memory->Folder(), "");
  EXPECT_EQ(memory->GetLocation(), "MEMORY");
  EXPECT_TRUE(Engine.FileExists("orvane.lck", true));

  const std::string longName(70, 'n');
  TDataDirectory* named = Session->OpenDirectory(longName, Path, false, true);
  // A name of 70 characters is cut to 60 without an error.
  EXPECT_EQ(named->Name(), std::string(60, 'n'));
}

TEST_F(SessionTest, ClosingAnUnknownFolderChangesNothing) {
  TDataDirectory* directory = Session->OpenDirectory("Dane", Path, false, false);
  // A second session on the same engine has its own directory list. The folder is not in it, so
  // its close must not lower the count held by the first session.
  TEngineSession other(&Engine);
  other.CloseDirectory(directory);
  Session->CloseDirectory(nullptr);
  EXPECT_EQ(directory->RefCount(), 1);
  EXPECT_EQ(Session->DirectoryCount(), 1u);
}

TEST_F(SessionTest, EngineCreatesSessionsOfThisKind) {
  // Must come before CreateSession: the factory is what makes the engine return a TEngineSession,
  // as the cast below requires.
  InstallSessionFactory(Engine);
  TDataSession* session = Engine.CreateSession();
  auto* engineSession = dynamic_cast<TEngineSession*>(session);
  ASSERT_NE(engineSession, nullptr);
  EXPECT_EQ(engineSession->ProgressSteps(), 20);
  EXPECT_EQ(engineSession->LockRetryCount, 15);
  EXPECT_EQ(engineSession->LockWaitTime, 100);
  EXPECT_EQ(engineSession->LockProtocol(), TLockProtocol::lpPessimistic);
  // Frees the object both pointers refer to, so only the engine's count is looked at afterwards.
  Engine.FreeSession(session);
  EXPECT_EQ(Engine.SessionCount(), 0u);
}

}  // namespace
}  // namespace orvane
