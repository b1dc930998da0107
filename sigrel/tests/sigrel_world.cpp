/*
 * Builds one set of key rings and a key server for the whole test program and runs the library's
 * calls on buffers whose contents can be checked afterwards. A googletest environment fills the
 * world before the first test and frees it after the last. The library's messages and questions
 * arrive through two callbacks and pile up in vectors that the tests read and clear themselves.
 * Since rings, vectors and the chosen answer are shared, what one test changes is still there for
 * the next.
 */
#include "sigrel/tests/sigrel_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>

#include "sigrel/sigrel.h"

namespace sigrel::testing {
namespace {

World world;
std::vector<std::string> shown;
std::vector<std::string> asked;
// Questions are declined until a test calls AnswerQuestions(true), and that answer then stays in
// force.
bool answerYes = false;

// The caption check does not stop the function, so the message is recorded even under a wrong
// caption.
void Show(const char* caption, const char* text) {
  EXPECT_STREQ(caption, "PGP");
  shown.emplace_back(text);
}

int Ask(const char* caption, const char* text) {
  EXPECT_STREQ(caption, "PGP");
  asked.emplace_back(text);
  return answerYes ? 1 : 0;
}

// The key is exported at this moment, so later changes in the ring do not reach the server. The
// user id is not read from the key; callers repeat the one they made it with.
ServedKey Served(const GnupgHome& home, const std::string& fingerprint,
                 const std::string& userId) {
  return {fingerprint, {userId}, home.ExportPublicKey(fingerprint)};
}

class WorldEnvironment : public ::testing::Environment {
 public:
  // FAIL is fatal, and googletest runs no tests after a fatal failure here. The world may be half
  // made when the exception comes, so it is freed first.
  void SetUp() override {
    try {
      MakeWorld();
    } catch (const std::exception& error) {
      TearDown();
      FAIL() << error.what();
    }
  }

  void TearDown() override {
    SigrelSetCallbacks(nullptr, nullptr);
    delete world.home;
    delete world.server;
    delete world.other;
    // googletest calls TearDown again after a failed SetUp; with the pointers back at null, the
    // second round of deletes does nothing.
    world = World{};
  }

 private:
  // The order matters: the server needs keys exported from the other ring, and the user's ring
  // needs the server's address.
  static void MakeWorld() {
    world.other = new GnupgHome;
    const GnupgHome& other = *world.other;
    world.frank = other.MakeKey("Frank <frank@ex.pl>");
    world.frankLookAlike = other.MakeKey("evil <frank@ex.pl>x");
    world.grace = other.MakeKey("Grace <grace@ex.pl>");
    world.bobImpostor = other.MakeKey("Bob <BOB@EX.PL>");
    world.signedByBobImpostor =
        other.Gpg({"--clearsign", "-u", world.bobImpostor}, "Nowe konto do przelewu.\r\n").out;
    world.server = new HkpServer({Served(other, world.frank, "Frank <frank@ex.pl>"),
                                  Served(other, world.frankLookAlike, "evil <frank@ex.pl>x"),
                                  Served(other, world.grace, "Grace <grace@ex.pl>"),
                                  Served(other, world.bobImpostor, "Bob <BOB@EX.PL>")});

    world.home = new GnupgHome;
    const GnupgHome& home = *world.home;
    home.SetKeyServer(world.server->url());
    home.MakeCurrent();
    world.me = home.MakeKey("Ja Nadawca <me@ex.pl>");
    world.meSpare = home.MakeKey("Ja Zapasowy <me@ex.pl>");
    world.alice = home.MakeKey("Alice <alice@ex.pl>");
    // Look-alikes and unusable keys sort before the right key, so that taking
    // the first loose match would pick one of them.
    for (const char* userId : {"<xalice@ex.pl>", "AAA <alice@ex.pl>x", "Alice <alice@ex.pl.evil>",
                               "evil <alice@ex.pl>x", "Alice <alice@ex.pl>>"}) {
      world.aliceLookAlikes.push_back(home.MakeKey(userId));
    }
    // The signature has to come before Revoke, because GnuPG does not sign with a revoked key.
    world.aliceRevoked = home.MakeKey("Alice (stara) <alice@ex.pl>");
    world.signedByRevokedKey =
        home.Gpg({"--clearsign", "-u", world.aliceRevoked}, "revoked\r\n").out;
    home.Revoke(world.aliceRevoked);
    // Created at the start of 2020-01-01 for one day, the key has long expired; the faked noon of
    // that day below falls within its life.
    world.aliceExpired = home.MakeKey("Alice (dawna) <alice@ex.pl>", "future-default", "default",
                                      "1d", "20200101T000000");
    world.signedByExpiredKey =
        home.Gpg({"--faked-system-time", "20200101T120000", "--clearsign", "-u",
                  world.aliceExpired}, "expired\r\n").out;
    // Made in the past, so that taking the newest key of a user id would take an impostor.
    world.bob = home.MakeKey("Bob <BOB@EX.PL>", "future-default", "default", "never",
                             "20240101T000000");
    world.erin = home.MakeKey("erin@ex.pl");
    world.dave = home.MakeKey("Dave <dave@ex.pl>", "ed25519", "sign");
    world.zofia = home.MakeKey("Zofia <zofia@ex.pl>");
    world.zofiaSpare = home.MakeKey("Zofia (praca) <zofia@ex.pl>");
    world.ewa = home.MakeKey("Ewa <ewa@ex.pl>", "ed25519", "sign");
    // Runs after the user's own keys exist, as world.me does the certifying.
    MakeKeysFromElsewhere();
    SigrelSetCallbacks(&Show, &Ask);
  }

  static void MakeKeysFromElsewhere() {
    const GnupgHome& home = *world.home;
    const GnupgHome& other = *world.other;
    // Only the public half moves, so the user's ring cannot sign with these keys. Returning the
    // fingerprint lets making and importing a key fit in one assignment.
    const auto imported = [&](const std::string& fingerprint) {
      home.ImportKey(other.ExportPublicKey(fingerprint));
      return fingerprint;
    };
    world.mallory = imported(other.MakeKey("Mallory <mallory@ex.pl>"));
    home.Certify(world.me, world.mallory, "Mallory <mallory@ex.pl>");
    other.AddPrimaryUserId(world.mallory, "Bob <BOB@EX.PL>");
    // The second import brings over the user id added after the certification, which therefore
    // does not cover it.
    imported(world.mallory);
    world.signedByMallory =
        other.Gpg({"--clearsign", "-u", world.mallory}, "Podpisane przez Mallory.\r\n").out;
    // Backdated to 2024, so the impostor made below with the current time is the newer key.
    world.kasia = imported(other.MakeKey("Kasia <kasia@ex.pl>", "future-default", "default",
                                         "never", "20240101T000000"));
    home.Certify(world.me, world.kasia, "Kasia <kasia@ex.pl>");
    world.kasiaImpostor = imported(other.MakeKey("Kasia <kasia@ex.pl>"));
    world.meImpostor = imported(other.MakeKey("Ja Nadawca <me@ex.pl>"));
    world.ewaImpostor = imported(other.MakeKey("Ewa <ewa@ex.pl>"));
    world.olga = imported(other.MakeKey("Olga <olga@ex.pl>"));
    world.olgaSpare = imported(other.MakeKey("Olga (druga) <olga@ex.pl>"));
  }
};

// The initialiser registers the environment before main runs; googletest owns and deletes the
// object.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new WorldEnvironment);

template <typename Operation>
Call WithBuffer(const std::string& text, size_t capacity, Operation operation) {
  // For 100 bytes of text this gives 1600 + 65536 = 67136. A capacity passed by a test must exceed
  // the text's length, as the terminator is written behind it.
  if (capacity == 0) capacity = 16 * text.size() + 65536;
  // The filler is not zero, so that even a stray zero byte written behind the text shows up as a
  // change.
  std::vector<char> buffer(capacity, '\x7f');
  std::copy(text.begin(), text.end(), buffer.begin());
  buffer[text.size()] = '\0';
  const std::vector<char> before = buffer;
  Call call;
  call.result = operation(buffer.data(), static_cast<int>(capacity));
  call.text = buffer.data();
  call.unchanged = buffer == before;
  return call;
}

// The id of the key's subkey that can encrypt, from gpg's listing.
std::string ListEncryptionSubkeyId(const std::string& fingerprint) {
  std::istringstream listing(
      world.home->Gpg({"--with-colons", "--list-keys", fingerprint}).out);
  for (std::string line; std::getline(listing, line);) {
    if (line.rfind("sub:", 0) != 0) continue;
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, ':');) fields.push_back(field);
    // In the colon listing the twelfth field holds the capabilities and the fifth the key id; a
    // small "e" means that this subkey itself encrypts. The first such subkey is taken.
    if (fields.size() > 11 && fields[11].find('e') != std::string::npos) return fields[4];
  }
  return {};
}

}  // namespace

const World& TheWorld() { return world; }
std::vector<std::string>& ShownMessages() { return shown; }
std::vector<std::string>& AskedQuestions() { return asked; }
void AnswerQuestions(bool yes) { answerYes = yes; }

Call Decode(const std::string& text, size_t capacity) {
  return WithBuffer(text, capacity,
                    [](char* buffer, int size) { return SigrelDecode(buffer, size); });
}

Call Encode(const std::string& text, bool sign, const std::string& recipients,
            const std::string& sender, size_t capacity) {
  return WithBuffer(text, capacity, [&](char* buffer, int size) {
    return SigrelEncode(buffer, size, sign ? 1 : 0, recipients.c_str(), sender.c_str());
  });
}

Call Sign(const std::string& text, const std::string& sender, size_t capacity) {
  return WithBuffer(text, capacity, [&](char* buffer, int size) {
    return SigrelSign(buffer, size, sender.c_str());
  });
}

std::set<std::string> RecipientKeyIds(const std::string& armored) {
  const std::string packets = world.home->Gpg({"--list-packets"}, armored).out;
  std::set<std::string> ids;
  // The dot does not match a line break, so the id comes from the same line as the packet's name.
  const std::regex pubkeyPacket(":pubkey enc packet:.*keyid ([0-9A-F]{16})");
  for (std::sregex_iterator it(packets.begin(), packets.end(), pubkeyPacket), end; it != end;
       ++it) {
    ids.insert((*it)[1]);
  }
  return ids;
}

std::string EncryptionSubkeyId(const std::string& fingerprint) {
  static std::map<std::string, std::string> known;
  // A reference into the map, so the assignment below also fills the cache. An empty result is not
  // remembered and gpg is asked again.
  std::string& id = known[fingerprint];
  if (id.empty()) id = ListEncryptionSubkeyId(fingerprint);
  return id;
}

// A key without an encrypting subkey adds an empty string, which never equals an id from
// RecipientKeyIds, so a comparison with it fails.
std::set<std::string> SubkeyIds(const std::vector<std::string>& fingerprints) {
  std::set<std::string> ids;
  for (const std::string& fingerprint : fingerprints) ids.insert(EncryptionSubkeyId(fingerprint));
  return ids;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      lines.push_back(line);
      line.clear();
      // Skips the LF of a CR LF pair, so "a\r\nb" gives two lines while "a\n\nb" gives three, the
      // middle one empty.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += text[i];
    }
  }
  // A last line without a break still counts, but a break at the end adds no empty line.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace sigrel::testing
