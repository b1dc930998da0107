// Opening files and web addresses with the desktop, running programs and
// waiting for them.  Programs are always started with an argument vector
// (QProcess), never through a shell; parameter texts are split into
// arguments by Qt's command splitting (blanks separate, double quotes group).
// Started programs get no standard input and their output is discarded.
//
// ShellOpen (file or address, parameters) -> result code, above 32 success:
//   parameters empty: the desktop's opener (xdg-open) gets the file (as an
//   absolute path; a "file:" address counts as its file) or the address;
//   parameters given and the file is an executable: the program is started with
//   them.  Codes: kShellOk, kShellFileNotFound (a local file that does not
//   exist), kShellNoAssociation (no opener, or it could not be started).
// ShellExplore (folder): the desktop's opener on the folder, same codes.
// ShellOpenWith: there is no desktop-neutral "choose a program" dialog here;
//   it opens nothing and answers false.
// ShellExecuteAndWait (file, parameters, exit code, hidden, time-out in ms):
//   exit code := 0; false when the program cannot be started.  With a time-out
//   of 0 the program runs on alone: true, exit code kStillActive; a negative
//   time-out waits without limit.  Otherwise
//   it waits for the program to end, at most the time-out; when the time runs
//   out the program is killed, exit code 0, false.  A program that ends gives
//   true and its exit code (-1 when it crashed).  Hidden changes nothing here
//   (programs open no console window).
#pragma once

#include <QString>

namespace vl {

inline constexpr int kShellOk = 33;
inline constexpr int kShellFileNotFound = 2;
inline constexpr int kShellNoAssociation = 31;
inline constexpr int kStillActive = 259;

int ShellOpen(const QString& fileOrAddress, const QString& parameters = {});
int ShellExplore(const QString& folder);
bool ShellOpenWith(const QString& fileName);
bool ShellExecuteAndWait(const QString& file, const QString& parameters, int& exitCode, bool hidden, int timeoutMs);

}  // namespace vl
