// The silent exception and the application's exception handler.
//
// EAbort ends an operation without a message: a handler that decides an
// operation must not happen (a BeforeDelete that refuses, a tree that deletes
// the records itself) calls Abort(), and every caller that reports errors to the
// user lets EAbort pass silently.  Its text is "Operation aborted" unless given.
//
// HandleApplicationException is where the dataset layer sends an exception it
// must not let escape (a failing handler inside a filter callback or a stream's
// destructor): the application installs its handler (which shows the message)
// with SetApplicationExceptionHandler; without one the exception is dropped.
// EAbort never reaches the handler.  Main thread only.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace orvane {

class EAbort : public std::exception {
 public:
  EAbort() = default;
  explicit EAbort(std::string Message) : Message_(std::move(Message)) {}
  const char* what() const noexcept override { return Message_.c_str(); }

 private:
  std::string Message_ = "Operation aborted";
};

[[noreturn]] void Abort();
[[noreturn]] void Abort(std::string Message);

using TApplicationExceptionHandler = std::function<void(const std::exception&)>;

// Installs Handler (an empty one drops exceptions); answers the previous one.
TApplicationExceptionHandler SetApplicationExceptionHandler(TApplicationExceptionHandler Handler);

// Passes the exception in flight (call inside a catch block) to the handler.
void HandleApplicationException() noexcept;

}  // namespace orvane
