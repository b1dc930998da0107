// Enumerations shared between the program's subsystems, and the program's own
// exception class.
//
// Every enumeration is a one-byte ordinal type whose values count from 0 in the
// order declared; the settings file stores them by value name, the section
// number travels between the data module, the main window and the section
// views as its ordinal.  The ordinals are part of stored data: never reorder.
//
// EVelmoError marks an expected application error whose message (as a rule a
// text of the message table) is meant for the user, as opposed to a program
// fault.  It adds nothing to std::runtime_error.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include <QString>

namespace vl {

// Kind of calendar entry.
enum TCalEntryType : std::uint8_t { etTask = 0, etAppointm = 1 };

// How a database descriptor file is opened.
enum TDBOpenMode : std::uint8_t { omExclusive = 0, omReadWrite = 1, omReadOnly = 2 };

// The ten sections of the main window.
enum TVelmoSection : std::uint8_t {
  sectSummary = 0,
  sectMail = 1,
  sectCalendar = 2,
  sectTasks = 3,
  sectAnnivers = 4,
  sectAddress = 5,
  sectGroups = 6,
  sectNotes = 7,
  sectSafe = 8,
  sectSMS = 9,
};

// Why a message is being composed.
enum TMailMsgType : std::uint8_t { mmtNew = 0, mmtReply = 1, mmtForward = 2, mmtEdit = 3 };

// The route by which SMS messages are sent; the web gateway is the only one.
enum TSMSType : std::uint8_t { smsByWebGate = 0 };

// Expected application error; what() is the UTF-8 form of the message.
class EVelmoError : public std::runtime_error {
 public:
  explicit EVelmoError(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}

  // The message as the user is to read it.
  const QString& Message() const noexcept { return message_; }

 private:
  QString message_;
};

}  // namespace vl
