// Mail text functions: subject prefixes of replies and forwards, checks of
// addresses, URLs and phone numbers, safe file names and the security choice
// of an account's port.  Stateless and thread-safe.
//
// "Trimmed" means leading and trailing characters up to U+0020 removed.
// Patterns are those of link_decorator.h, searched anywhere in the text.
#pragma once

#include <QString>

namespace vl {

// The subject of a reply.  The upper-cased subject is walked from its start,
// blanks and TABs skipped, counting one level for "RE:" and for "ODP:", and n
// levels for "RE[" n "]:" (n decimal digits up to the first "]:" after that
// "RE["; no such "]:", no digits or a sum beyond int stop the walk), never
// past the last character.  From level 1: level 1 gives "Re: " + the whole
// subject, a higher level "Re[" + level + "]: " + the subject from where the
// walk stopped.  "Re: Re: hello" gives "Re[3]: hello".
QString MakeReplySubject(const QString& subject);

// The subject unchanged when its first four characters, upper-cased, are
// "FW: ", else "Fw: " + subject.
QString MakeForwardSubject(const QString& subject);

// The trimmed, upper-cased subject starts with "RE:", "ODP:" or "RE[".
bool IsReplySubject(const QString& subject);

// The subject for sorting: trimmed; while the upper-cased rest starts with
// "RE:", "FW:", "FWD:", "ODP:" or "PD:" that prefix is removed, or, when it
// starts with "RE[" or "RE [" and contains "]:", everything up to and
// including the first "]:"; the rest is trimmed again each time.
QString StripReplyPrefixes(const QString& subject);

// The address of the text's first mailbox (address_list.h); empty when the
// text holds none.
QString ExtractEmailAddress(const QString& text);

// Scheme and host of an absolute URL ("https://x.pl/a?b" gives
// "https://x.pl"): the host runs up to the first '/', '?' or '#'.  Empty when
// the URL has no "://" or no host.
QString URLServerRoot(const QString& url);

// 0 without SSL; with SSL 2 on the implicit-TLS port (995, 465), else 1.
// The index selects "Brak", "STARTTLS" or "SSL/TLS" in the account dialogs.
int POP3SecurityIndex(bool useSSL, int port);
int SMTPSecurityIndex(bool useSSL, int port);

// Each of " * / : < > ? \ | and every control character replaced by '_',
// then trimmed; a result of only dots ("." or "..") has its dots replaced by
// '_' too, so the name never names a folder.  "a:b?.txt" gives "a_b_.txt".
QString MakeSafeFileName(const QString& text);

// False when the trimmed text is empty or ends with '.'; else true when the
// e-mail pattern occurs in it.
bool IsValidEmailAddress(const QString& text);

// False when a character is not a digit, a blank or '+'; else true with more
// than eight digits.
bool IsValidPhoneNumber(const QString& text);

// The URL pattern occurs in the text.
bool IsValidURL(const QString& text);

// Ends an automatic dial-up connection at the end of a mail run.  Linux
// desktops keep their connection themselves: this does nothing.
void HangUpDialUp();

}  // namespace vl
