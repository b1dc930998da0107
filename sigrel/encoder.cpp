#include "sigrel/encoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "sigrel/address_match.h"
#include "sigrel/gpgme_handles.h"
#include "sigrel/key_ring.h"
#include "sigrel/key_server.h"
#include "sigrel/recipient_list.h"
#include "sigrel/text_codec.h"
#include "sigrel/user_messages.h"

namespace sigrel {
namespace {

// A recipient's address as the caller gave it (for messages) and in UTF-8
// (for matching user ids).
struct Recipient {
  std::string given;
  std::string utf8;
};

using Verdict = EncryptionChoice::Verdict;

bool ContainsAddress(const std::vector<std::string>& addresses, std::string_view address) {
  return std::any_of(addresses.begin(), addresses.end(),
                     [address](const std::string& other) { return SameAddress(other, address); });
}

// The addresses for which no key was chosen, by the reason (addresses as the
// caller gave them, each once).
class KeyProblems {
 public:
  void Note(Verdict verdict, std::string_view address) {
    std::vector<std::string>& list = verdict == Verdict::NoKey              ? keyless_
                                     : verdict == Verdict::SeveralValidKeys ? severalValid_
                                                                            : untrustworthy_;
    if (!ContainsAddress(list, address)) list.emplace_back(address);
  }
  bool empty() const {
    return keyless_.empty() && severalValid_.empty() && untrustworthy_.empty();
  }
  // One message for all of them.
  std::string Text() const {
    std::string text;
    const auto add = [&text](const std::string& part) {
      if (!text.empty()) text += "\r\r";
      text += part;
    };
    if (!keyless_.empty()) add(MissingRecipientKeysText(keyless_));
    if (!severalValid_.empty()) add(SeveralValidKeysText(severalValid_));
    if (!untrustworthy_.empty()) add(UntrustworthyKeysText(untrustworthy_));
    return text;
  }

 private:
  std::vector<std::string> keyless_;
  std::vector<std::string> severalValid_;
  std::vector<std::string> untrustworthy_;
};

// A context and the local key ring, ready for one operation.
struct Session {
  Context context;
  KeyRing ring;
};

bool OpenSession(Session& session) {
  if (!OpenPgpEngineUsable()) {
    ShowError(FailureText(gpgme_error(GPG_ERR_INV_ENGINE)));
    return false;
  }
  gpgme_error_t error = NewContext(session.context, true);
  if (!error) error = session.ring.Read(session.context.get());
  if (error) {
    ShowError(FailureText(error));
    return false;
  }
  return true;
}

// Runs the prepared operation into a capped sink and returns its output.
template <typename Operation>
std::optional<std::string> RunIntoSink(std::string_view text, size_t maxResult,
                                       Operation operation) {
  Data input;
  OutputSink sink(maxResult);
  gpgme_error_t error = NewInputData(input, text);
  if (!error) error = sink.Open();
  if (!error) error = operation(input.get(), sink.data());
  if (sink.overflowed()) {
    ShowError(ResultTooLargeText());
    return std::nullopt;
  }
  if (error) {
    ShowError(FailureText(error));
    return std::nullopt;
  }
  return std::move(sink.text());
}

void AddKey(std::vector<gpgme_key_t>& keys, gpgme_key_t key) {
  const auto same = [key](gpgme_key_t other) {
    return std::strcmp(other->fpr, key->fpr) == 0;
  };
  if (std::none_of(keys.begin(), keys.end(), same)) keys.push_back(key);
}

bool SetSigner(gpgme_ctx_t context, const KeyRing& ring, std::string_view sender,
               std::string_view senderUtf8) {
  gpgme_key_t signer = ring.SigningKeyFor(senderUtf8);
  if (signer == nullptr) {
    ShowError(MissingSignerKeyText(sender));
    return false;
  }
  gpgme_signers_clear(context);
  if (gpgme_error_t error = gpgme_signers_add(context, signer)) {
    ShowError(FailureText(error));
    return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> EncryptText(std::string_view text, size_t maxResult, bool sign,
                                       std::string_view recipients, std::string_view sender) {
  Session session;
  if (!OpenSession(session)) return std::nullopt;
  sender = TrimBlanks(sender);
  const std::string senderUtf8 = Cp1250ToUtf8(sender);
  gpgme_ctx_t context = session.context.get();
  // Before any key-server search: signing without the sender's key fails anyway.
  if (sign && !SetSigner(context, session.ring, sender, senderUtf8)) return std::nullopt;

  std::vector<Recipient> addresses;
  for (std::string& address : SplitRecipients(recipients)) {
    if (address.empty()) continue;
    std::string utf8 = Cp1250ToUtf8(address);
    addresses.push_back({std::move(address), std::move(utf8)});
  }

  // One key-server search for each other address that has no local key.
  std::vector<std::string> searched;
  bool imported = false;
  for (const Recipient& recipient : addresses) {
    const std::string& utf8 = recipient.utf8;
    if (SameAddress(utf8, senderUtf8) || ContainsAddress(searched, utf8) ||
        session.ring.EncryptionKeysFor(utf8).verdict != Verdict::NoKey) {
      continue;
    }
    searched.push_back(utf8);
    imported = FetchKeysForAddress(utf8) || imported;
  }
  if (imported) {
    if (gpgme_error_t error = session.ring.Read(context)) {
      ShowError(FailureText(error));
      return std::nullopt;
    }
  }

  std::vector<gpgme_key_t> keys;
  KeyProblems problems;
  for (const Recipient& recipient : addresses) {
    if (SameAddress(recipient.utf8, senderUtf8)) continue;  // the sender's keys follow
    const EncryptionChoice choice = session.ring.EncryptionKeysFor(recipient.utf8);
    if (choice.verdict == Verdict::OneKey) {
      AddKey(keys, choice.keys.front());
    } else {
      problems.Note(choice.verdict, recipient.given);
    }
  }
  // Every valid key of the sender (all are the sender's own), else the one
  // unverified key; a sender without a key gets no copy.
  const EncryptionChoice senderChoice = session.ring.EncryptionKeysFor(senderUtf8);
  if (senderChoice.verdict == Verdict::NoTrustworthyKey) {
    problems.Note(senderChoice.verdict, sender);
  }
  for (gpgme_key_t key : senderChoice.keys) AddKey(keys, key);

  if (!problems.empty()) {
    ShowError(problems.Text());
    return std::nullopt;
  }
  if (keys.empty()) {
    ShowError(NoEncryptionKeysText());
    return std::nullopt;
  }
  keys.push_back(nullptr);
  // The keys were chosen by GnuPG's validity above, a lone unverified key on
  // purpose: GnuPG is not to judge them again.
  const auto flags =
      static_cast<gpgme_encrypt_flags_t>(GPGME_ENCRYPT_ALWAYS_TRUST | GPGME_ENCRYPT_NO_ENCRYPT_TO);
  return RunIntoSink(text, maxResult, [&](gpgme_data_t input, gpgme_data_t output) {
    return sign ? gpgme_op_encrypt_sign(context, keys.data(), flags, input, output)
                : gpgme_op_encrypt(context, keys.data(), flags, input, output);
  });
}

std::optional<std::string> ClearSignText(std::string_view text, size_t maxResult,
                                         std::string_view sender) {
  Session session;
  if (!OpenSession(session)) return std::nullopt;
  sender = TrimBlanks(sender);
  gpgme_ctx_t context = session.context.get();
  if (!SetSigner(context, session.ring, sender, Cp1250ToUtf8(sender))) return std::nullopt;
  return RunIntoSink(text, maxResult, [&](gpgme_data_t input, gpgme_data_t output) {
    return gpgme_op_sign(context, input, output, GPGME_SIG_MODE_CLEAR);
  });
}

}  // namespace sigrel
