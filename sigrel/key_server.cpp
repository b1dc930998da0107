#include "sigrel/key_server.h"

#include <chrono>
#include <clocale>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "sigrel/address_match.h"
#include "sigrel/gpgme_handles.h"
#include "sigrel/hkp_index.h"
#include "sigrel/user_messages.h"

namespace sigrel {
namespace {

// No answer of the key server may grow without bound.
constexpr size_t kMaxAnswer = 16u << 20;

struct DirmngrAnswer {
  gpgme_error_t error = GPG_ERR_NO_ERROR;
  std::string data;
};

gpgme_error_t CollectData(void* opaque, const void* data, size_t length) {
  auto* answer = static_cast<std::string*>(opaque);
  if (length > kMaxAnswer - answer->size()) return gpgme_error(GPG_ERR_TOO_LARGE);
  try {
    answer->append(static_cast<const char*>(data), length);
  } catch (...) {  // called from C: nothing may unwind through GPGME
    return gpgme_error(GPG_ERR_ENOMEM);
  }
  return GPG_ERR_NO_ERROR;
}

// Starts the dirmngr of the GnuPG home; it may take a moment to listen.
void LaunchDirmngr() {
  gpgme_ctx_t raw = nullptr;
  if (gpgme_new(&raw)) return;
  Context context(raw);
  const char* gpgconf = gpgme_get_dirinfo("gpgconf-name");
  const char* argv[] = {"gpgconf", "--launch", "dirmngr", nullptr};
  if (gpgconf != nullptr && !gpgme_set_protocol(raw, GPGME_PROTOCOL_SPAWN)) {
    gpgme_op_spawn(raw, gpgconf, argv, nullptr, nullptr, nullptr, 0);
  }
}

// One command to a running dirmngr.
DirmngrAnswer Transact(const std::string& command) {
  DirmngrAnswer answer;
  gpgme_ctx_t raw = nullptr;
  if ((answer.error = gpgme_new(&raw))) return answer;
  Context context(raw);
  // dirmngr knows no locale options (GPGME would send the agent's ones).
  gpgme_set_locale(raw, LC_CTYPE, nullptr);
  gpgme_set_locale(raw, LC_MESSAGES, nullptr);
  const char* socket = gpgme_get_dirinfo("dirmngr-socket");
  if ((answer.error = gpgme_set_protocol(raw, GPGME_PROTOCOL_ASSUAN)) ||
      (answer.error = gpgme_ctx_set_engine_info(raw, GPGME_PROTOCOL_ASSUAN, socket, nullptr))) {
    return answer;
  }
  gpgme_error_t serverError = GPG_ERR_NO_ERROR;
  answer.error = gpgme_op_assuan_transact_ext(raw, command.c_str(), &CollectData, &answer.data,
                                              nullptr, nullptr, nullptr, nullptr, &serverError);
  if (!answer.error) answer.error = serverError;
  return answer;
}

// One command to dirmngr, started first when it is not running, with the
// data lines of its answer.
DirmngrAnswer AskDirmngr(const std::string& command) {
  DirmngrAnswer answer = Transact(command);
  if (gpgme_err_code(answer.error) != GPG_ERR_ASS_CONNECT_FAILED) return answer;
  LaunchDirmngr();
  for (int attempt = 0; attempt < 60; ++attempt) {  // at most about three seconds
    answer = Transact(command);
    if (gpgme_err_code(answer.error) != GPG_ERR_ASS_CONNECT_FAILED) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return answer;
}

// An Assuan argument: percent-escaped, blanks as "+".
std::string EscapeArgument(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == ' ') {
      escaped += '+';
    } else if (byte < 0x20 || c == '%' || c == '+' || c == '"' || c == '\\') {
      escaped += '%';
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 15];
    } else {
      escaped += c;
    }
  }
  return escaped;
}

bool NotFound(gpgme_error_t error) {
  const auto code = gpgme_err_code(error);
  return code == GPG_ERR_NO_DATA || code == GPG_ERR_NOT_FOUND;
}

// A failed request: a missing key is no failure, anything else is reported.
void ReportUnlessNotFound(gpgme_error_t error) {
  if (!NotFound(error)) ShowError(KeyServerFailureText());
}

// Whether a key in the answer is one of those asked for (by fingerprint, or
// by the long key id that ends it).
bool WasAskedFor(const char* fingerprint, const std::vector<std::string>& ids) {
  const std::string_view have = fingerprint != nullptr ? fingerprint : "";
  for (const std::string& id : ids) {
    if (have.size() >= id.size() && EqualIgnoringAsciiCase(have.substr(have.size() - id.size()), id)) {
      return true;
    }
  }
  return false;
}

// Fetches the keys and imports them when the answer holds those and no others.
bool FetchAndImport(const std::vector<std::string>& ids) {
  std::string command = "KS_GET --";
  for (const std::string& id : ids) command += " 0x" + EscapeArgument(id);
  const DirmngrAnswer answer = AskDirmngr(command);
  if (answer.error) {
    ReportUnlessNotFound(answer.error);
    return false;
  }
  Context context;
  Data keys;
  if (NewContext(context, true) || NewInputData(keys, answer.data)) return false;

  bool onlyAskedFor = true;
  int found = 0;
  if (!gpgme_op_keylist_from_data_start(context.get(), keys.get(), 0)) {
    gpgme_key_t raw = nullptr;
    while (!gpgme_op_keylist_next(context.get(), &raw)) {
      Key key(raw);
      ++found;
      onlyAskedFor = onlyAskedFor && WasAskedFor(key->fpr, ids);
    }
    gpgme_op_keylist_end(context.get());
  }
  if (found == 0 || !onlyAskedFor) return false;

  gpgme_data_seek(keys.get(), 0, SEEK_SET);
  if (gpgme_op_import(context.get(), keys.get())) return false;
  gpgme_import_result_t result = gpgme_op_import_result(context.get());
  return result != nullptr && result->imported + result->unchanged > 0;
}

}  // namespace

bool FetchKeysForAddress(std::string_view address) {
  const DirmngrAnswer answer = AskDirmngr("KS_SEARCH -- " + EscapeArgument(address));
  if (answer.error) {
    ReportUnlessNotFound(answer.error);
    return false;
  }
  std::vector<std::string> wanted;
  for (const IndexedKey& key : ParseHkpIndex(answer.data)) {
    if (key.IsUsable(std::time(nullptr)) && key.NamesAddress(address)) {
      wanted.push_back(key.keyId);
    }
  }
  return !wanted.empty() && FetchAndImport(wanted);
}

bool FetchKeyById(std::string_view keyId) {
  return FetchAndImport({std::string(keyId)});
}

}  // namespace sigrel
