/*
 * Holds one process-wide handler and passes it exceptions caught elsewhere, dropping EAbort and
 * whatever is not a std::exception.
 */
#include "dbengine/sql/exception_handling.h"

namespace orvane {
namespace {

TApplicationExceptionHandler& CurrentHandler() {
  static TApplicationExceptionHandler handler;
  return handler;
}

}  // namespace

void Abort() { throw EAbort(); }

void Abort(std::string Message) { throw EAbort(std::move(Message)); }

TApplicationExceptionHandler SetApplicationExceptionHandler(TApplicationExceptionHandler Handler) {
  TApplicationExceptionHandler previous = std::move(CurrentHandler());
  CurrentHandler() = std::move(Handler);
  return previous;
}

void HandleApplicationException() noexcept {
  try {
    // Rethrows the exception in flight to sort it by type; with none in flight this ends in
    // std::terminate.
    throw;
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    try {
      if (CurrentHandler()) CurrentHandler()(e);
    } catch (...) {
    }
  } catch (...) {
  }
}

}  // namespace orvane
