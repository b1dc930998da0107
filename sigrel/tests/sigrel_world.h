// The GnuPG world of the library's tests, made once per test program: a
// local key ring (GNUPGHOME) with the program user's keys, the right keys of
// recipients and their look-alikes, keys from elsewhere that the ring holds
// valid only where the user certified them, and a key server on loopback with
// keys the ring lacks.  Also the calls into the library with a caller's
// buffer, and the messages it showed.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "sigrel/tests/gnupg_home.h"
#include "sigrel/tests/hkp_server.h"

namespace sigrel::testing {

struct World {
  GnupgHome* home = nullptr;   // the user's ring, current GNUPGHOME
  GnupgHome* other = nullptr;  // where the key server's keys were made
  HkpServer* server = nullptr;

  // Local keys (fingerprints).
  std::string me, meSpare;                    // "Ja Nadawca <me@ex.pl>", "Ja Zapasowy <me@ex.pl>"
  std::string alice;                          // "Alice <alice@ex.pl>"
  std::string aliceRevoked, aliceExpired;     // same address, unusable
  std::vector<std::string> aliceLookAlikes;   // user ids that only look like alice@ex.pl
  std::string bob, erin, dave;                // "Bob <BOB@EX.PL>", "erin@ex.pl", dave signs only
  std::string zofia, zofiaSpare;              // two valid keys of zofia@ex.pl
  std::string ewa;                            // valid for ewa@ex.pl, signs only
  // Made elsewhere and imported: GnuPG holds them valid only as certified.
  std::string mallory;          // certified as "Mallory <mallory@ex.pl>", then given the
                                // uncertified primary user id "Bob <BOB@EX.PL>"
  std::string kasia;            // certified "Kasia <kasia@ex.pl>"
  std::string kasiaImpostor;    // the same user id on a newer key, uncertified
  std::string meImpostor;       // "Ja Nadawca <me@ex.pl>", uncertified
  std::string ewaImpostor;      // "Ewa <ewa@ex.pl>", uncertified, encrypts
  std::string olga, olgaSpare;  // two uncertified keys of olga@ex.pl
  // Only on the key server.
  std::string frank, frankLookAlike, grace;
  std::string bobImpostor;      // "Bob <BOB@EX.PL>" on a key newer than Bob's own

  // Clear-signed with Alice's revoked key before it was revoked, and with her
  // expired key while it was valid.
  std::string signedByRevokedKey, signedByExpiredKey;
  // Clear-signed elsewhere.
  std::string signedByMallory, signedByBobImpostor;
};

const World& TheWorld();

// The messages the library showed, and the answer to its questions.
std::vector<std::string>& ShownMessages();
std::vector<std::string>& AskedQuestions();
void AnswerQuestions(bool yes);

// One call with a caller's buffer of the given capacity (0: 16 x input + 64 KiB).
struct Call {
  int result = 0;
  std::string text;       // the buffer's text after the call
  bool unchanged = true;  // every byte of the buffer as before
};
Call Decode(const std::string& text, size_t capacity = 0);
Call Encode(const std::string& text, bool sign, const std::string& recipients,
            const std::string& sender, size_t capacity = 0);
Call Sign(const std::string& text, const std::string& sender, size_t capacity = 0);

// The long key ids a message is encrypted to, and the encryption subkey id
// of a key.
std::set<std::string> RecipientKeyIds(const std::string& armored);
std::string EncryptionSubkeyId(const std::string& fingerprint);
std::set<std::string> SubkeyIds(const std::vector<std::string>& fingerprints);

// The text split into lines at CR LF, CR or LF.
std::vector<std::string> Lines(const std::string& text);

}  // namespace sigrel::testing
