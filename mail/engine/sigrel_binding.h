// The program's binding of the OpenPGP bridge library (libsigrel.so, see
// sigrel/sigrel.h).
//
// The library is loaded once at start-up by absolute path from the program's
// folder, never through a library search path.  When SigrelDecode,
// SigrelEncode or SigrelSign is missing it is dropped again and every wrapper
// answers 0; when only SigrelInit is missing the wrappers still work but
// SigrelAvailable stays false.  A missing library only disables the OpenPGP
// commands.  Main thread only.
//
// The wrappers pass the lines (windows-1250), each followed by CR LF, in a
// buffer of 16 times the text's size plus 64 KiB (at most 128 MiB), and on 1
// replace the lines with the result split at CR LF, CR or LF.  They do not
// retry with a larger buffer: that would repeat the library's questions and
// passphrase prompts.  On 0 the lines are left untouched; the library has
// already told the user why, through the handlers below.
#pragma once

#include <functional>

#include <QByteArray>
#include <QList>
#include <QString>

namespace vl {

inline constexpr char kSigrelFileName[] = "libsigrel.so";

// The library file beside the program: QCoreApplication::applicationDirPath()
// followed by kSigrelFileName.
QString SigrelLibraryPath();

// Loads the library from SigrelLibraryPath(), or from the given absolute path
// (a relative path loads nothing), unloading an earlier one first, resolves
// the exports and calls SigrelInit once.
void LoadSigrelLibrary();
void LoadSigrelLibrary(const QString& absolutePath);
void UnloadSigrelLibrary();

// True when the library is loaded and SigrelInit answered 1.
bool SigrelAvailable();

int SigrelDecodeLines(QList<QByteArray>& lines);
// The same for a message from senderAddress: a good signature whose signer is
// somebody else reads "unverified signer" (signer_check.h).
int SigrelDecodeLines(QList<QByteArray>& lines, const QByteArray& senderAddress);
int SigrelEncodeLines(QList<QByteArray>& lines, bool sign, const QByteArray& recipients,
                      const QByteArray& sender);
int SigrelSignLines(QList<QByteArray>& lines, const QByteArray& sender);

// Where the library's messages to the user go: a message box (caption and
// text) and a yes/no question (true for yes).  The texts arrive converted from
// windows-1250, line breaks as "\n".  Without handlers the messages go to
// the log and every question is answered no.
using SigrelShowMessageHandler = std::function<void(const QString& caption, const QString& text)>;
using SigrelAskYesNoHandler = std::function<bool(const QString& caption, const QString& text)>;
void SetSigrelMessageHandlers(SigrelShowMessageHandler show, SigrelAskYesNoHandler ask);

}  // namespace vl
