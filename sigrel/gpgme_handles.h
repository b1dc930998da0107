// Owning handles for GPGME objects, the library's one-time GPGME set-up, and
// an output sink that stops the operation once its byte limit is passed.
#pragma once

#include <gpgme.h>

#include <memory>
#include <string>
#include <string_view>

namespace sigrel {

struct ContextRelease {
  void operator()(gpgme_ctx_t context) const { gpgme_release(context); }
};
struct DataRelease {
  void operator()(gpgme_data_t data) const { gpgme_data_release(data); }
};
struct KeyRelease {
  void operator()(gpgme_key_t key) const { gpgme_key_unref(key); }
};
using Context = std::unique_ptr<gpgme_context, ContextRelease>;
using Data = std::unique_ptr<gpgme_data, DataRelease>;
using Key = std::unique_ptr<_gpgme_key, KeyRelease>;

// Initialises GPGME once; true when GnuPG's OpenPGP engine is usable.
bool OpenPgpEngineUsable();

// A context for OpenPGP with ASCII armour and text mode.  An offline context
// never lets GnuPG reach the network (not even through settings of the
// user's own, such as fetching keys while verifying).
gpgme_error_t NewContext(Context& context, bool offline);

// A data object holding a copy of the text.
gpgme_error_t NewInputData(Data& data, std::string_view text);

// Collects an operation's output up to a byte limit; one byte more makes the
// write fail, which ends the operation with an error.
class OutputSink {
 public:
  explicit OutputSink(size_t limit) : limit_(limit) {}
  OutputSink(const OutputSink&) = delete;
  OutputSink& operator=(const OutputSink&) = delete;

  gpgme_error_t Open();
  gpgme_data_t data() const { return data_.get(); }
  bool overflowed() const { return overflowed_; }
  std::string& text() { return text_; }

 private:
  static ssize_t Write(void* handle, const void* buffer, size_t size);

  size_t limit_;
  bool overflowed_ = false;
  std::string text_;
  Data data_;
};

}  // namespace sigrel
