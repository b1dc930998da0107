/*
 * Builds a private GnuPG home in a fresh temporary folder and drives the real gpg there to make,
 * certify, revoke and exchange keys. The gpg commands go through one method that pins the home and
 * turns prompts off; the folder's path is the only state the object holds. Adding a user id,
 * certifying and importing throw with gpg's error text on failure, while a raw command or an
 * export leaves the failure for the caller to notice.
 */
#include "sigrel/tests/gnupg_home.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sigrel::testing {
namespace {

// Throws with gpg's error output when the command failed.
void ExpectSuccess(const ProgramResult& result, const std::string& what) {
  if (result.exitCode != 0) throw std::runtime_error(what + " failed: " + result.err);
}

}  // namespace

GnupgHome::GnupgHome() {
  // mkdtemp replaces the six X's in place, so the pattern must be a writable array, not a string
  // literal.
  char pattern[] = "/tmp/sgXXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
}

GnupgHome::~GnupgHome() {
  // The daemons are stopped while the folder still exists, because gpgconf finds them through it.
  RunProgram({"gpgconf", "--homedir", path_, "--kill", "all"});
  // With an error_code, remove_all reports file system errors instead of throwing them out of the
  // destructor, which would end the program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// This changes the environment of the whole process, so the home made current last wins.
void GnupgHome::MakeCurrent() const { setenv("GNUPGHOME", path_.c_str(), 1); }

ProgramResult GnupgHome::Gpg(const std::vector<std::string>& args, const std::string& input) const {
  std::vector<std::string> argv = {"gpg", "--homedir", path_, "--batch", "--no-tty"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, input);
}

std::string GnupgHome::MakeKey(const std::string& userId, const std::string& algo,
                               const std::string& usage, const std::string& expire,
                               const std::string& fakedTime) const {
  // --yes: one user id may be given to several keys.
  std::vector<std::string> args = {"--pinentry-mode", "loopback", "--passphrase", "",
                                   "--status-fd", "1", "--yes"};
  if (!fakedTime.empty()) {
    args.insert(args.end(), {"--faked-system-time", fakedTime});
  }
  args.insert(args.end(), {"--quick-gen-key", userId, algo, usage, expire});
  const ProgramResult made = Gpg(args);
  // "[GNUPG:] KEY_CREATED P <fingerprint>"
  const std::string marker = "KEY_CREATED ";
  const size_t at = made.out.find(marker);
  if (made.exitCode != 0 || at == std::string::npos) {
    throw std::runtime_error("key generation failed: " + made.err);
  }
  // From "KEY_CREATED P ABCD" the stream starts at "P ABCD": the first word goes to kind, the
  // second is returned.
  std::istringstream fields(made.out.substr(at + marker.size()));
  std::string kind, fingerprint;
  fields >> kind >> fingerprint;
  return fingerprint;
}

void GnupgHome::AddPrimaryUserId(const std::string& fingerprint, const std::string& userId) const {
  const std::vector<std::string> noPassphrase = {"--pinentry-mode", "loopback", "--passphrase", ""};
  std::vector<std::string> add = noPassphrase;
  add.insert(add.end(), {"--quick-add-uid", fingerprint, userId});
  ExpectSuccess(Gpg(add), "adding a user id");
  std::vector<std::string> primary = noPassphrase;
  primary.insert(primary.end(), {"--quick-set-primary-uid", fingerprint, userId});
  ExpectSuccess(Gpg(primary), "setting the primary user id");
}

void GnupgHome::Certify(const std::string& signer, const std::string& fingerprint,
                        const std::string& userId) const {
  // A local signature is not exportable, so this validity does not travel with ExportPublicKey.
  ExpectSuccess(Gpg({"-u", signer, "--quick-lsign-key", fingerprint, userId}), "certifying");
}

void GnupgHome::Revoke(const std::string& fingerprint) const {
  std::ifstream file(path_ + "/openpgp-revocs.d/" + fingerprint + ".rev");
  std::stringstream text;
  text << file.rdbuf();
  std::string certificate = text.str();
  // gpg guards the stored certificate against an accidental import with a colon.
  const size_t guard = certificate.find(":-----BEGIN");
  // Only the colon goes: ":-----BEGIN" becomes "-----BEGIN", which gpg reads as armour again.
  if (guard != std::string::npos) certificate.erase(guard, 1);
  ImportKey(certificate);
}

std::string GnupgHome::ExportPublicKey(const std::string& fingerprint) const {
  return Gpg({"--armor", "--export", fingerprint}).out;
}

void GnupgHome::ImportKey(const std::string& armored) const {
  ExpectSuccess(Gpg({"--import"}, armored), "import");
}

bool GnupgHome::HasKey(const std::string& fingerprint) const {
  return Gpg({"--list-keys", fingerprint}).exitCode == 0;
}

void GnupgHome::SetKeyServer(const std::string& url) const {
  std::ofstream(path_ + "/dirmngr.conf") << "keyserver " << url << "\n";
  // dirmngr reads its configuration when it starts, so a running one is stopped and the next
  // lookup starts it with the new server.
  RunProgram({"gpgconf", "--homedir", path_, "--kill", "dirmngr"});
}

}  // namespace sigrel::testing
