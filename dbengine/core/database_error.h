// The database error: the exception of every failure of the dataset layer
// (fields, datasets, data links, the engine's dataset components) with a fixed
// English message, and the base of the engine exception (engine_error.h).
//
// DatabaseError and DatabaseErrorFmt raise it; the pattern's first "%s" takes
// the argument.  Handlers that retry or abandon a failed dataset operation catch
// this class, so engine errors reach them as well.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace orvane {

class EDatabaseError : public std::exception {
 public:
  explicit EDatabaseError(std::string Message) : Message_(std::move(Message)) {}

  const std::string& Message() const noexcept { return Message_; }
  const char* what() const noexcept override { return Message_.c_str(); }

 protected:
  void SetMessage(std::string Message) { Message_ = std::move(Message); }

 private:
  std::string Message_;
};

// Pattern with every "%s" replaced, in turn, by the arguments given.
std::string FormatDatabaseMessage(std::string_view Pattern, std::string_view Arg1 = {},
                                  std::string_view Arg2 = {}, std::string_view Arg3 = {});

[[noreturn]] void DatabaseError(std::string_view Message);
[[noreturn]] void DatabaseErrorFmt(std::string_view Pattern, std::string_view Arg1,
                                   std::string_view Arg2 = {}, std::string_view Arg3 = {});

}  // namespace orvane
