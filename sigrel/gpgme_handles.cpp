/*
 * Sets GPGME up once per process and moves text in and out of its operations. A caller first
 * checks that the engine is usable, then makes a context and an input object, and opens an
 * OutputSink whose data object goes to the operation. GPGME hands the output piece by piece to
 * OutputSink::Write, which gathers it up to the limit.
 */
#include "sigrel/gpgme_handles.h"

#include <cerrno>
#include <clocale>
#include <mutex>

namespace sigrel {

bool OpenPgpEngineUsable() {
  // The outcome of the first call, failure included, holds until the process ends.
  static std::once_flag once;
  static bool usable = false;
  std::call_once(once, [] {
    if (gpgme_check_version(nullptr) == nullptr) return;
    // The agent's passphrase prompt speaks the program's language.
    gpgme_set_locale(nullptr, LC_CTYPE, std::setlocale(LC_CTYPE, nullptr));
    gpgme_set_locale(nullptr, LC_MESSAGES, std::setlocale(LC_MESSAGES, nullptr));
    usable = gpgme_engine_check_version(GPGME_PROTOCOL_OpenPGP) == GPG_ERR_NO_ERROR;
  });
  return usable;
}

gpgme_error_t NewContext(Context& context, bool offline) {
  gpgme_ctx_t raw = nullptr;
  if (gpgme_error_t error = gpgme_new(&raw)) return error;
  context.reset(raw);
  if (gpgme_error_t error = gpgme_set_protocol(raw, GPGME_PROTOCOL_OpenPGP)) return error;
  gpgme_set_armor(raw, 1);
  gpgme_set_textmode(raw, 1);
  gpgme_set_offline(raw, offline ? 1 : 0);
  return GPG_ERR_NO_ERROR;
}

gpgme_error_t NewInputData(Data& data, std::string_view text) {
  gpgme_data_t raw = nullptr;
  if (gpgme_error_t error = gpgme_data_new_from_mem(&raw, text.data(), text.size(), 1)) {
    return error;
  }
  data.reset(raw);
  return GPG_ERR_NO_ERROR;
}

gpgme_error_t OutputSink::Open() {
  // Static because GPGME keeps the pointer to this table, and to the sink, as long as the data
  // object lives.
  static gpgme_data_cbs callbacks = {nullptr, &OutputSink::Write, nullptr, nullptr};
  gpgme_data_t raw = nullptr;
  if (gpgme_error_t error = gpgme_data_new_from_cbs(&raw, &callbacks, this)) return error;
  data_.reset(raw);
  return GPG_ERR_NO_ERROR;
}

ssize_t OutputSink::Write(void* handle, const void* buffer, size_t size) {
  auto* sink = static_cast<OutputSink*>(handle);
  // The text never grows past the limit, so the subtraction cannot wrap. With a limit of 10 and 8
  // bytes held, 2 more fit, while 3 are refused whole.
  if (size > sink->limit_ - sink->text_.size()) {
    sink->overflowed_ = true;
    errno = ENOSPC;
    return -1;
  }
  try {
    sink->text_.append(static_cast<const char*>(buffer), size);
  } catch (...) {  // called from C: nothing may unwind through GPGME
    errno = ENOMEM;
    return -1;
  }
  return static_cast<ssize_t>(size);
}

}  // namespace sigrel
