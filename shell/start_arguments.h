// The program's command line: its switches, the request a second start makes
// of them for the running program, and the file arguments that go to the
// shell command interface.
//
// Request frames (instance_frames.h carries them): "Restore" first, then the
// switch's message name ("Repair", "Inbox", "Calendar", "Address"; "Dial",
// "SMS", "Mailto", "Send Attachment" each followed by its text), then
// "Macro" followed by the shell command lines of the file arguments, one a
// line.  "Close" and "MAPISendMail" (followed by its text) come from other
// programs.
#pragma once

#include <QString>
#include <QStringList>

namespace vl {

inline const QString kRequestRestore = QStringLiteral("Restore");
inline const QString kRequestClose = QStringLiteral("Close");
inline const QString kRequestRepair = QStringLiteral("Repair");
inline const QString kRequestInbox = QStringLiteral("Inbox");
inline const QString kRequestCalendar = QStringLiteral("Calendar");
inline const QString kRequestAddress = QStringLiteral("Address");
inline const QString kRequestDial = QStringLiteral("Dial");
inline const QString kRequestSMS = QStringLiteral("SMS");
inline const QString kRequestMailto = QStringLiteral("Mailto");
inline const QString kRequestAttachment = QStringLiteral("Send Attachment");
inline const QString kRequestMapi = QStringLiteral("MAPISendMail");
inline const QString kRequestMacro = QStringLiteral("Macro");

// Every name known and every text-taking name followed by its text.
bool IsValidRequest(const QStringList& Frames);

// The request of a second start with these arguments (the program's name
// left out) and its whole command line (for "/mailto").
QStringList ForwardRequest(const QStringList& Arguments, const QString& CommandLine);

// The arguments that are neither the program's switches nor their payloads;
// none after "/mailto", whose text is the rest of the line.
QStringList FileArguments(const QStringList& Arguments);

// Shell command lines ("[Open,"file"]") of file arguments, absolute paths
// made from the current folder.
QStringList FileCommandLines(const QStringList& Files);

}  // namespace vl
