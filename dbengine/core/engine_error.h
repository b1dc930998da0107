// The engine exception and the engine's error state.
//
// Every failure inside the engine is raised as EORVANEEngineError carrying one
// engine error code (engine_error_codes.h) and the context that names what the
// failure concerns.  Raising goes through TEngineErrors::RaiseError, which fills
// the process's one error context under the error lock, builds the exception from
// it and throws.  The file layer does not raise: it returns negated codes and
// records the mapped operating-system error with SetLastOSError, which the next
// raise on the same thread reports.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>

#include "dbengine/core/database_error.h"

namespace orvane {

// The names a raiser fills in; the other context texts are always empty.
struct TErrorTexts {
  std::string_view DatabaseName{};
  std::string_view TableName{};
  std::string_view FieldName{};
  std::string_view IndexName{};
  std::string_view ErrorText{};
};

// The error being raised: code, mapped OS error, nine context texts by
// position (1-based positions 3..7 are the named ones), line and column.
struct TErrorContext {
  static constexpr int kTextCount = 9;
  static constexpr int kDatabaseName = 3;
  static constexpr int kTableName = 4;
  static constexpr int kFieldName = 5;
  static constexpr int kIndexName = 6;
  static constexpr int kErrorText = 7;

  std::uint16_t Code = 0;
  std::uint32_t OSErrorCode = 0;
  std::array<std::string, kTextCount> Texts;  // Texts[0] is position 1
  std::uint32_t Line = 0;
  std::uint32_t Column = 0;

  const std::string& Text(int position) const { return Texts.at(position - 1); }
  std::string& Text(int position) { return Texts.at(position - 1); }
  const std::string& DatabaseName() const { return Text(kDatabaseName); }
  const std::string& TableName() const { return Text(kTableName); }
  const std::string& FieldName() const { return Text(kFieldName); }
  const std::string& IndexName() const { return Text(kIndexName); }
  const std::string& ErrorText() const { return Text(kErrorText); }

  void Clear() { *this = TErrorContext{}; }
};

// The message text of Code filled from Context: at most 254 characters;
// "An unknown error occurred" for a code without a message.
std::string GetErrorMessage(std::uint16_t Code, const TErrorContext& Context);

// The engine exception, a database error.  Its message (what()) is
// "ORVANE Engine Error # <code> <message>".
class EORVANEEngineError : public EDatabaseError {
 public:
  explicit EORVANEEngineError(const TErrorContext& Context);

  std::uint16_t ErrorCode() const noexcept { return Context_.Code; }
  std::uint32_t OSErrorCode() const noexcept { return Context_.OSErrorCode; }
  const TErrorContext& Context() const noexcept { return Context_; }

  // The context by name.  The engine is always local: no network error, no
  // server, user, procedure or event.
  std::uint32_t NetErrorCode() const noexcept { return 0; }
  const std::string& ServerAddress() const { return Context_.Text(1); }
  const std::string& UserName() const { return Context_.Text(2); }
  const std::string& DatabaseName() const { return Context_.DatabaseName(); }
  const std::string& TableName() const { return Context_.TableName(); }
  const std::string& FieldName() const { return Context_.FieldName(); }
  const std::string& IndexName() const { return Context_.IndexName(); }
  const std::string& DetailText() const { return Context_.ErrorText(); }
  const std::string& ProcedureName() const { return Context_.Text(8); }
  const std::string& EventName() const { return Context_.Text(9); }
  std::uint32_t ErrorLine() const noexcept { return Context_.Line; }
  std::uint32_t ErrorColumn() const noexcept { return Context_.Column; }

 private:
  TErrorContext Context_;
};

// The engine code of any exception: its own code for an engine exception,
// otherwise ORVANE_OSUNKNOWN (11047).
std::uint16_t EngineErrorCode(const std::exception& E) noexcept;

// The engine's error state.  One context serves the process, guarded by the
// error lock from filling it until the exception has copied it.  LastOSError is
// kept per thread, so that concurrent sessions never see each other's failures.
class TEngineErrors {
 public:
  [[noreturn]] void RaiseError(std::uint16_t Code, const TErrorTexts& Texts = {},
                               std::uint32_t Line = 0, std::uint32_t Column = 0);
  // Raise with all nine positional texts (each cut to 255 characters).
  [[noreturn]] void RaiseError(std::uint16_t Code,
                               const std::array<std::string_view, TErrorContext::kTextCount>& Texts,
                               std::uint32_t Line, std::uint32_t Column);

  // Maps the calling thread's last OS error to an engine code, keeps it as this
  // thread's LastOSError and returns it.
  std::uint16_t SetLastOSError();
  std::uint32_t LastOSError() const;
  void ResetLastOSError();

  // The steps of RaiseError.
  void LockErrors() { ErrorLock_.lock(); }
  void UnlockErrors() { ErrorLock_.unlock(); }
  void ClearErrorContext() { ErrorContext_.Clear(); }
  void SetErrorContext(std::uint16_t Code,
                       const std::array<std::string_view, TErrorContext::kTextCount>& Texts,
                       std::uint32_t Line, std::uint32_t Column);
  std::string GetErrorMessage(std::uint16_t Code) const;
  const TErrorContext& ErrorContext() const { return ErrorContext_; }

 private:
  std::mutex ErrorLock_;
  TErrorContext ErrorContext_;
};

// The process's engine error state (owned by the engine object once it exists).
TEngineErrors& EngineErrors();

// Creates the engine exception for Code from the current error context and
// throws it; the caller holds the error lock.
[[noreturn]] void RaiseEngineError(std::uint16_t Code);

}  // namespace orvane
