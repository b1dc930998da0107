// Choosing keys by exact address and GnuPG's validity, failing instead of
// falling back or guessing, and fetching recipients' keys from the key server.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "sigrel/tests/sigrel_world.h"

namespace sigrel::testing {
namespace {

const std::string kText = "Tre\x9C\xE6 listu\r\n";

TEST(KeyChoice, TakesOnlyTheUsableKeyOfTheWholeAddress) {
  const World& w = TheWorld();
  const struct {
    const char* recipients;
    const char* sender;
    std::vector<std::string> keys;
  } cases[] = {
      {"alice@ex.pl", "", {w.alice}},
      {"ALICE@EX.PL", "", {w.alice}},
      {"bob@ex.pl", "", {w.bob}},
      {"Erin@ex.pl", "", {w.erin}},
      {" alice@ex.pl ;; bob@ex.pl", "", {w.alice, w.bob}},
      {"alice@ex.pl;Alice@ex.pl", "", {w.alice}},
      {"xalice@ex.pl", "", {w.aliceLookAlikes[0]}},  // "<xalice@ex.pl>" is that address's key
      {"alice@ex.pl", "me@ex.pl", {w.alice, w.me, w.meSpare}},
      {"", "me@ex.pl", {w.me, w.meSpare}},
      {"me@ex.pl", "me@ex.pl", {w.me, w.meSpare}},
      // The sender's own address needs no key of its own among the recipients.
      {"alice@ex.pl;nokey@ex.pl", "nokey@ex.pl", {w.alice}},
      // Only the key GnuPG holds valid for the address counts: Mallory's key is
      // valid for Mallory, not for its user id "Bob"; a key with the sender's
      // user id is not the sender's by that alone.
      {"bob@ex.pl", "me@ex.pl", {w.bob, w.me, w.meSpare}},
      {"mallory@ex.pl", "", {w.mallory}},
      // A certified key beside a newer uncertified one with the same user id.
      {"kasia@ex.pl", "", {w.kasia}},
      // The sender's valid keys are all hers.
      {"alice@ex.pl", "zofia@ex.pl", {w.alice, w.zofia, w.zofiaSpare}},
      {"zofia@ex.pl", "zofia@ex.pl", {w.zofia, w.zofiaSpare}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.recipients) + " / " + c.sender);
    ShownMessages().clear();
    const Call encoded = Encode(kText, false, c.recipients, c.sender);
    ASSERT_EQ(encoded.result, 1) << (ShownMessages().empty() ? "" : ShownMessages()[0]);
    EXPECT_TRUE(ShownMessages().empty());
    EXPECT_EQ(RecipientKeyIds(encoded.text), SubkeyIds(c.keys));
  }
}

TEST(KeyChoice, FailsNamingTheAddressesWithoutOneTrustworthyKey) {
  const std::string severalValid =
      "Kilka wa\xBFnych kluczy publicznych dla adres\xF3w:\r%s\r"
      "Prosz\xEA wy\xB3\xB9" "czy\xE6 w GnuPG klucze, kt\xF3rych nie nale\xBFy u\xBFywa\xE6.";
  const std::string untrustworthy =
      "Niepotwierdzone klucze publiczne dla adres\xF3w:\r%s\r"
      "Prosz\xEA potwierdzi\xE6 (podpisa\xE6) w GnuPG w\xB3" "a\x9C" "ciwy klucz.";
  const auto with = [](std::string text, const std::string& addresses) {
    return text.replace(text.find("%s"), 2, addresses);
  };
  const struct {
    const char* recipients;
    const char* sender;
    bool sign;
    std::string message;
  } cases[] = {
      // dave's key can only sign; a look-alike address has no key.
      {"alice@ex.pl; dave@ex.pl", "", false, "Brak klucza publicznego dla adres\xF3w:\rdave@ex.pl"},
      {"alic@ex.pl;alice@ex.pl; ;x@ex.pl;x@ex.pl", "me@ex.pl", true,
       "Brak klucza publicznego dla adres\xF3w:\ralic@ex.pl; x@ex.pl"},
      {"", "", false, "Nie znaleziono \xBF" "adnego klucza do zaszyfrowania wiadomo\x9C" "ci!"},
      {" ; ", "nokey@ex.pl", false,
       "Nie znaleziono \xBF" "adnego klucza do zaszyfrowania wiadomo\x9C" "ci!"},
      {"alice@ex.pl", "nokey@ex.pl", true,
       "Brak klucza prywatnego do podpisu dla adresu:\rnokey@ex.pl"},
      // No guess between keys: two valid ones; an unverified one beside a
      // valid one that cannot encrypt; two unverified ones (also the sender's).
      {"zofia@ex.pl", "", false, with(severalValid, "zofia@ex.pl")},
      {"ewa@ex.pl", "", false, with(untrustworthy, "ewa@ex.pl")},
      {"olga@ex.pl", "", false, with(untrustworthy, "olga@ex.pl")},
      {"alice@ex.pl", "Olga@ex.pl", false, with(untrustworthy, "Olga@ex.pl")},
      {"Zofia@ex.pl;ewa@ex.pl; zofia@ex.pl;olga@ex.pl;nikt@ex.pl", "", false,
       "Brak klucza publicznego dla adres\xF3w:\rnikt@ex.pl\r\r" +
           with(severalValid, "Zofia@ex.pl") + "\r\r" +
           with(untrustworthy, "ewa@ex.pl; olga@ex.pl")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.recipients) + " / " + c.sender);
    ShownMessages().clear();
    const Call encoded = Encode(kText, c.sign, c.recipients, c.sender);
    EXPECT_EQ(encoded.result, 0);
    EXPECT_TRUE(encoded.unchanged);
    EXPECT_EQ(ShownMessages(), std::vector<std::string>{c.message});
  }
}

TEST(KeyChoice, SigningNeedsTheSendersOwnSecretKey) {
  ShownMessages().clear();
  const Call signedByLookAlike = Sign(kText, "alice@ex.pl.evil.pl");
  EXPECT_EQ(signedByLookAlike.result, 0);
  EXPECT_TRUE(signedByLookAlike.unchanged);
  EXPECT_EQ(ShownMessages().size(), 1u);
  EXPECT_EQ(Sign(kText, "").result, 0);
  // The sign-only key signs well enough.
  const Call signedByDave = Sign(kText, "dave@ex.pl");
  ASSERT_EQ(signedByDave.result, 1);
  const ProgramResult gpg =
      TheWorld().home->Gpg({"--status-fd", "1", "--verify"}, signedByDave.text);
  EXPECT_NE(gpg.out.find("VALIDSIG " + TheWorld().dave), std::string::npos) << gpg.out;
}

std::vector<std::string> RequestsSince(size_t count) {
  const std::vector<std::string> all = TheWorld().server->Requests();
  return std::vector<std::string>(all.begin() + static_cast<long>(std::min(count, all.size())),
                                  all.end());
}

TEST(KeyServer, ImportsOnlyTheKeyOfTheExactAddress) {
  const World& w = TheWorld();
  const size_t before = w.server->Requests().size();
  ShownMessages().clear();
  const Call encoded = Encode(kText, false, "frank@ex.pl;Frank@ex.pl", "");
  ASSERT_EQ(encoded.result, 1) << (ShownMessages().empty() ? "" : ShownMessages()[0]);
  EXPECT_TRUE(w.home->HasKey(w.frank));
  EXPECT_FALSE(w.home->HasKey(w.frankLookAlike));
  EXPECT_EQ(RecipientKeyIds(encoded.text), SubkeyIds({w.frank}));
  // One search for the address, one fetch of the right key.
  const std::vector<std::string> requests = RequestsSince(before);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].starts_with("index ")) << requests[0];
  EXPECT_NE(requests[0].find("frank@ex.pl"), std::string::npos) << requests[0];
  EXPECT_TRUE(requests[1].starts_with("get ")) << requests[1];
  EXPECT_NE(w.frank.find(requests[1].substr(6)), std::string::npos) << requests[1];
}

TEST(KeyServer, AnAddressUnknownThereIsSearchedOnceAndFails) {
  const size_t before = TheWorld().server->Requests().size();
  ShownMessages().clear();
  const Call encoded = Encode(kText, false, "nikt@ex.pl; nikt@ex.pl", "");
  EXPECT_EQ(encoded.result, 0);
  EXPECT_EQ(RequestsSince(before).size(), 1u);
  EXPECT_EQ(ShownMessages().size(), 1u);  // the missing key, nothing about the server
}

int ClosedPort() {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  return ntohs(address.sin_port);
}

TEST(KeyServer, AnUnreachableServerIsReportedAndTheRecipientStaysKeyless) {
  const World& w = TheWorld();
  w.home->SetKeyServer("hkp://127.0.0.1:" + std::to_string(ClosedPort()));
  ShownMessages().clear();
  const Call encoded = Encode(kText, false, "alice@ex.pl;henryk@ex.pl", "");
  w.home->SetKeyServer(w.server->url());
  EXPECT_EQ(encoded.result, 0);
  EXPECT_TRUE(encoded.unchanged);
  EXPECT_EQ(ShownMessages(),
            (std::vector<std::string>{"Blad podczas laczenia sie z serwerem!",
                                      "Brak klucza publicznego dla adres\xF3w:\rhenryk@ex.pl"}));
}

}  // namespace
}  // namespace sigrel::testing
