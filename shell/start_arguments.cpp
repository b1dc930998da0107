/*
 * Turns the program's arguments into request frames and checks the layout of such frames.
 * ForwardRequest reads a switch from the first argument only, then sends the rest through
 * FileArguments and FileCommandLines and adds the result as one Macro text. Switches and request
 * names are compared with their case. A new request name also needs a place in TakesText or
 * IsPlain, or IsValidRequest refuses it.
 */
#include "shell/start_arguments.h"

#include <QDir>
#include <QFileInfo>

#include "foundation/comma_text.h"
#include "foundation/shell_command_interface.h"
#include "shell/command_text.h"

namespace vl {

namespace {

bool TakesText(const QString& Name) {
  return Name == kRequestDial || Name == kRequestSMS || Name == kRequestMailto || Name == kRequestAttachment ||
         Name == kRequestMapi || Name == kRequestMacro;
}

bool IsPlain(const QString& Name) {
  return Name == kRequestRestore || Name == kRequestClose || Name == kRequestRepair || Name == kRequestInbox ||
         Name == kRequestCalendar || Name == kRequestAddress;
}

bool IsProgramSwitch(const QString& Argument) {
  static const QStringList switches = {QStringLiteral("/tray"),     QStringLiteral("/repair"), QStringLiteral("/mail"),
                                       QStringLiteral("/calendar"), QStringLiteral("/address"), QStringLiteral("/dial"),
                                       QStringLiteral("/sms"),      QStringLiteral("/mailto"), QStringLiteral("/attachment")};
  return switches.contains(Argument);
}

bool TakesPayload(const QString& Switch) {
  return Switch == QStringLiteral("/dial") || Switch == QStringLiteral("/sms") || Switch == QStringLiteral("/attachment");
}

}  // namespace

bool IsValidRequest(const QStringList& Frames) {
  if (Frames.isEmpty()) return false;
  for (qsizetype i = 0; i < Frames.size(); ++i) {
    if (IsPlain(Frames[i])) continue;
    if (!TakesText(Frames[i]) || i + 1 >= Frames.size()) return false;
    // The text is skipped unread, so Dial followed by "Close" is one request with a text, not two
    // requests.
    ++i;
  }
  return true;
}

QStringList FileArguments(const QStringList& Arguments) {
  QStringList files;
  const QString first = Arguments.value(0);
  if (first == QStringLiteral("/mailto")) return files;
  qsizetype i = 0;
  // "/dial 123 f.vcf" starts at 2 and "/mail f.eml" at 1. A lone "/dial" starts at 2 as well, past
  // the end, and gives no files.
  if (IsProgramSwitch(first)) i = TakesPayload(first) ? 2 : 1;
  for (; i < Arguments.size(); ++i) {
    if (!IsProgramSwitch(Arguments[i])) files.append(Arguments[i]);
  }
  return files;
}

QStringList FileCommandLines(const QStringList& Files) {
  QStringList lines;
  for (const QString& argument : Files) {
    QString verb, fileName, option;
    if (!TShellCommandInterface::ParseCommandParameter(argument, verb, fileName, option)) {
      // A plain name or an absolute path is opened; another switch is none of ours.
      const bool path = !argument.startsWith(QLatin1Char('/')) && !argument.startsWith(QLatin1Char('-'));
      const qsizetype colon = argument.indexOf(QLatin1Char(':'));
      const qsizetype slash = argument.indexOf(QLatin1Char('/'), 1);
      // A second slash before any colon marks a path: "/home/a.eml" is opened, while "/print:/a/b"
      // has its colon first and "/foo" has no second slash, so both are skipped.
      const bool absolute = argument.startsWith(QLatin1Char('/')) && slash > 0 && (colon < 0 || slash < colon);
      if (!path && !absolute) continue;
      verb = QStringLiteral("Open");
      fileName = argument;
    }
    // The name is resolved in this process, since the program that receives the line may have
    // another current folder.
    if (verb.compare(QStringLiteral("Open"), Qt::CaseInsensitive) == 0) fileName = QFileInfo(fileName).absoluteFilePath();
    QStringList items = {verb, fileName};
    if (!option.isEmpty()) items.append(option);
    lines.append(QLatin1Char('[') + ToCommaText(items) + QLatin1Char(']'));
  }
  return lines;
}

QStringList ForwardRequest(const QStringList& Arguments, const QString& CommandLine) {
  QStringList frames = {kRequestRestore};
  const QString first = Arguments.value(0);
  if (first == QStringLiteral("/repair")) frames << kRequestRepair;
  if (first == QStringLiteral("/mail")) frames << kRequestInbox;
  if (first == QStringLiteral("/calendar")) frames << kRequestCalendar;
  if (first == QStringLiteral("/address")) frames << kRequestAddress;
  // A missing number becomes an empty text, which keeps the name and text pair complete for
  // IsValidRequest.
  if (first == QStringLiteral("/dial")) frames << kRequestDial << Arguments.value(1);
  if (first == QStringLiteral("/sms")) frames << kRequestSMS << Arguments.value(1);
  if (first == QStringLiteral("/attachment")) frames << kRequestAttachment << Arguments.value(1);
  // The whole command line is used because the text may contain spaces that split it into several
  // arguments.
  if (first == QStringLiteral("/mailto")) frames << kRequestMailto << MailtoTextAfterSwitch(CommandLine);
  const QStringList lines = FileCommandLines(FileArguments(Arguments));
  if (!lines.isEmpty()) frames << kRequestMacro << lines.join(QLatin1Char('\n'));
  return frames;
}

}  // namespace vl
