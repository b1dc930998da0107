#include "dbengine/core/engine_error.h"

#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/os_files.h"
#include "dbengine/core/short_string.h"

namespace orvane {

namespace {

// The engine code of this thread's last file-layer failure.  Kept per thread:
// the failure that sets it and the raise that reports it run on one thread.
thread_local std::uint32_t tLastOSError = 0;

std::string ComposeMessage(const TErrorContext& context) {
  return "ORVANE Engine Error # " + std::to_string(context.Code) + " " +
         GetErrorMessage(context.Code, context);
}

}  // namespace

EORVANEEngineError::EORVANEEngineError(const TErrorContext& Context)
    : EDatabaseError(ComposeMessage(Context)), Context_(Context) {}

std::uint16_t EngineErrorCode(const std::exception& E) noexcept {
  if (const auto* engine = dynamic_cast<const EORVANEEngineError*>(&E)) return engine->ErrorCode();
  return ORVANE_OSUNKNOWN;
}

void TEngineErrors::SetErrorContext(std::uint16_t Code,
                                    const std::array<std::string_view, TErrorContext::kTextCount>& Texts,
                                    std::uint32_t Line, std::uint32_t Column) {
  ErrorContext_.Code = Code;
  ErrorContext_.OSErrorCode = tLastOSError;
  for (std::size_t i = 0; i < Texts.size(); ++i) ErrorContext_.Texts[i] = ToShortString(Texts[i]);
  ErrorContext_.Line = Line;
  ErrorContext_.Column = Column;
}

std::string TEngineErrors::GetErrorMessage(std::uint16_t Code) const {
  return orvane::GetErrorMessage(Code, ErrorContext_);
}

void TEngineErrors::RaiseError(std::uint16_t Code,
                               const std::array<std::string_view, TErrorContext::kTextCount>& Texts,
                               std::uint32_t Line, std::uint32_t Column) {
  std::lock_guard<std::mutex> guard(ErrorLock_);
  ClearErrorContext();
  SetErrorContext(Code, Texts, Line, Column);
  tLastOSError = 0;
  // The exception copies the context while the lock is still held.
  throw EORVANEEngineError(ErrorContext_);
}

void TEngineErrors::RaiseError(std::uint16_t Code, const TErrorTexts& Texts, std::uint32_t Line,
                               std::uint32_t Column) {
  RaiseError(Code,
             {std::string_view{}, std::string_view{}, Texts.DatabaseName, Texts.TableName,
              Texts.FieldName, Texts.IndexName, Texts.ErrorText, std::string_view{}, std::string_view{}},
             Line, Column);
}

std::uint16_t TEngineErrors::SetLastOSError() {
  const std::uint16_t code = OSErrorToEngineError();
  tLastOSError = code;
  return code;
}

std::uint32_t TEngineErrors::LastOSError() const { return tLastOSError; }

void TEngineErrors::ResetLastOSError() { tLastOSError = 0; }

TEngineErrors& EngineErrors() {
  static TEngineErrors errors;
  return errors;
}

void RaiseEngineError(std::uint16_t Code) {
  // Called with the error lock held by the raiser: the context is stable.
  TErrorContext context = EngineErrors().ErrorContext();
  context.Code = Code;
  throw EORVANEEngineError(context);
}

}  // namespace orvane
