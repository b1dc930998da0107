// Test helper: a throwaway GnuPG home under /tmp (a short path: the agent's
// socket may live in it) with keys made on the spot.  Commands run the real
// gpg with --homedir; the destructor stops the home's agent and dirmngr
// ("gpgconf --kill all") and removes the folder.  MakeCurrent points
// GNUPGHOME at it for the library under test.
#pragma once

#include <string>
#include <vector>

#include "sigrel/tests/run_program.h"

namespace sigrel::testing {

class GnupgHome {
 public:
  GnupgHome();
  ~GnupgHome();
  GnupgHome(const GnupgHome&) = delete;
  GnupgHome& operator=(const GnupgHome&) = delete;

  const std::string& path() const { return path_; }
  void MakeCurrent() const;

  // gpg --homedir <home> --batch <args...>
  ProgramResult Gpg(const std::vector<std::string>& args, const std::string& input = {}) const;

  // A new key without passphrase; returns its fingerprint.  usage and expire
  // as gpg's --quick-gen-key takes them; fakedTime ("20200101T000000") makes
  // the key in the past.
  std::string MakeKey(const std::string& userId, const std::string& algo = "future-default",
                      const std::string& usage = "default", const std::string& expire = "never",
                      const std::string& fakedTime = {}) const;
  // Gives the key (made here) another user id and makes it the primary one.
  void AddPrimaryUserId(const std::string& fingerprint, const std::string& userId) const;
  // Certifies the key's user id locally with the signer's key, so that this
  // home holds it fully valid.
  void Certify(const std::string& signer, const std::string& fingerprint,
               const std::string& userId) const;
  // Revokes the key with the revocation certificate gpg stored when it was made.
  void Revoke(const std::string& fingerprint) const;
  std::string ExportPublicKey(const std::string& fingerprint) const;
  void ImportKey(const std::string& armored) const;
  bool HasKey(const std::string& fingerprint) const;
  // Names the key server that dirmngr is to use.
  void SetKeyServer(const std::string& url) const;

 private:
  std::string path_;
};

}  // namespace sigrel::testing
