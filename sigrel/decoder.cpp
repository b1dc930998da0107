#include "sigrel/decoder.h"

#include <ctime>

#include "sigrel/armor_block.h"
#include "sigrel/gpgme_handles.h"
#include "sigrel/key_ring.h"
#include "sigrel/key_server.h"
#include "sigrel/text_codec.h"
#include "sigrel/user_messages.h"
#include "sigrel/verification_report.h"

namespace sigrel {
namespace {

constexpr unsigned kNotGoodSummary = GPGME_SIGSUM_RED | GPGME_SIGSUM_KEY_REVOKED |
                                     GPGME_SIGSUM_KEY_EXPIRED | GPGME_SIGSUM_SIG_EXPIRED |
                                     GPGME_SIGSUM_KEY_MISSING;

// What one run of GnuPG over the block gave.
struct GnupgRun {
  gpgme_error_t error = GPG_ERR_NO_ERROR;
  bool overflowed = false;
  std::string output;
  bool isSigned = false;
  bool keyMissing = false;
  SignatureReport report;
};

void ReadSignature(gpgme_ctx_t context, GnupgRun& run) {
  gpgme_verify_result_t result = gpgme_op_verify_result(context);
  if (result == nullptr || result->signatures == nullptr) return;
  run.isSigned = true;
  // Every signature must be good; the first one names the signer.
  bool good = true;
  for (gpgme_signature_t signature = result->signatures; signature; signature = signature->next) {
    good = good && gpgme_err_code(signature->status) == GPG_ERR_NO_ERROR &&
           (signature->summary & kNotGoodSummary) == 0;
  }
  const gpgme_signature_t first = result->signatures;
  run.keyMissing = gpgme_err_code(first->status) == GPG_ERR_NO_PUBKEY;
  run.report.fingerprint = first->fpr != nullptr ? first->fpr : "";
  run.report.signedAt = static_cast<std::time_t>(first->timestamp);

  gpgme_key_t raw = nullptr;
  bool signerValid = false;
  if (first->fpr != nullptr && gpgme_get_key(context, first->fpr, &raw, 0) == GPG_ERR_NO_ERROR) {
    Key key(raw);
    good = good && !key->revoked && !key->expired;
    // The Signer line names a user id GnuPG vouches for when there is one.
    gpgme_user_id_t named = FirstValidUserId(key.get());
    signerValid = named != nullptr;
    if (named == nullptr) named = key->uids;
    if (named != nullptr && named->uid != nullptr) run.report.signer = Utf8ToCp1250(named->uid);
  } else {
    good = false;
  }
  run.report.status = !good         ? SignatureStatus::Bad
                      : signerValid ? SignatureStatus::Good
                                    : SignatureStatus::UnverifiedSigner;
}

// One GnuPG run: verify for a clear-signed block, else decrypt and verify,
// and verify alone when the block turns out to be signed but not encrypted.
GnupgRun RunGnupg(std::string_view block, bool clearSigned, size_t maxResult) {
  GnupgRun run;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool verifyOnly = clearSigned || attempt == 1;
    Context context;
    Data input;
    OutputSink sink(maxResult);
    run = GnupgRun{};
    if ((run.error = NewContext(context, true)) || (run.error = NewInputData(input, block)) ||
        (run.error = sink.Open())) {
      return run;
    }
    run.error = verifyOnly ? gpgme_op_verify(context.get(), input.get(), nullptr, sink.data())
                           : gpgme_op_decrypt_verify(context.get(), input.get(), sink.data());
    run.overflowed = sink.overflowed();
    if (run.overflowed) return run;
    if (!verifyOnly && gpgme_err_code(run.error) == GPG_ERR_NO_DATA) {
      continue;  // not encrypted: maybe only signed
    }
    if (!run.error) {
      run.output = std::move(sink.text());
      ReadSignature(context.get(), run);
      // A verification that found no signature checked nothing (GnuPG may not
      // even have run): never pass its empty output off as the message.
      if (verifyOnly && !run.isSigned) run.error = gpgme_error(GPG_ERR_NO_DATA);
    }
    return run;
  }
  return run;
}

}  // namespace

std::optional<std::string> DecodeText(std::string_view text, size_t maxResult) {
  if (!ContainsArmorHeader(text)) {
    return std::string(text);
  }
  if (!OpenPgpEngineUsable()) {
    ShowError(FailureText(gpgme_error(GPG_ERR_INV_ENGINE)));
    return std::nullopt;
  }
  const ArmorBlock parts = FindFirstArmorBlock(text);
  GnupgRun run = RunGnupg(parts.block, parts.clearSigned, maxResult);
  if (!run.error && !run.overflowed && run.keyMissing &&
      AskYesNo(FetchSignerKeyQuestion(run.report.fingerprint)) &&
      FetchKeyById(run.report.fingerprint)) {
    run = RunGnupg(parts.block, parts.clearSigned, maxResult);
  }
  if (run.overflowed) {
    ShowError(ResultTooLargeText());
    return std::nullopt;
  }
  if (run.error) {
    ShowError(FailureText(run.error));
    return std::nullopt;
  }

  std::string decoded = DefuseStatusLines(parts.before);
  if (run.isSigned) {
    decoded += VerifiedBlock(run.report, DefuseStatusLines(run.output), std::time(nullptr));
  } else {
    decoded += DefuseStatusLines(run.output);
    if (!run.output.empty() && !parts.after.empty() && run.output.back() != '\n' &&
        run.output.back() != '\r') {
      decoded += "\r\n";
    }
  }
  decoded += DefuseStatusLines(parts.after);
  return decoded;
}

}  // namespace sigrel
