/* The OpenPGP bridge library's binary interface: what the program finds in
 * libsigrel.so by name and calls.
 *
 * Only zero-terminated windows-1250 texts and integers cross the boundary; the
 * library keeps nothing between calls except the message handlers.  The
 * message text lives in a buffer the caller owns: on entry it holds the body's
 * lines, each followed by CR LF; on success (1) it holds the result, whose
 * lines end in CR LF, a lone CR or a lone LF.  Capacity is the buffer's size
 * in bytes, terminator included.  On 0 the buffer is left exactly as it was:
 * after a failure the library has already told the user why.
 *
 * No C++ exception leaves any of these functions. */
#ifndef SIGREL_SIGREL_H
#define SIGREL_SIGREL_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(SIGREL_BUILDING_LIBRARY)
#define SIGREL_EXPORT __attribute__((visibility("default")))
#else
#define SIGREL_EXPORT
#endif

/* Handlers the caller may give for the library's messages to the user; both
 * texts are windows-1250.  The yes/no question answers 1 for yes. */
typedef void (*SigrelShowMessageProc)(const char* caption, const char* text);
typedef int (*SigrelAskYesNoProc)(const char* caption, const char* text);

/* 1 when GnuPG's OpenPGP engine is installed and usable, else 0. */
SIGREL_EXPORT int SigrelInit(void);

/* Decrypts and verifies, or only verifies, the first OpenPGP block of the
 * text.  A text without an OpenPGP armour header comes back unchanged with 1
 * and GnuPG is not run.  A signature adds a block of "***" status lines
 * around the signed text; its status is "good" only when GnuPG also holds the
 * signing key valid for the user id named as the signer, "unverified signer"
 * for a good signature by a key it does not vouch for, else "bad".  Lines of
 * the message itself that start with "***", after blanks or not, get "- " in
 * front, so that no message can bring its own status block. */
SIGREL_EXPORT int SigrelDecode(char* text, int capacity);

/* Encrypts the text to the keys of the ";"-separated recipient addresses (and
 * the sender's own encryption keys), signing it with the sender's key when
 * sign is 1.  Each address gets the one key GnuPG holds valid for it; fails,
 * naming them, when a recipient has no key, several valid keys, or only keys
 * that cannot be trusted to be the right one. */
SIGREL_EXPORT int SigrelEncode(char* text, int capacity, unsigned char sign,
                               const char* recipients, const char* sender);

/* Clear-signs the text with the sender's secret key. */
SIGREL_EXPORT int SigrelSign(char* text, int capacity, const char* sender);

/* Optional: routes the library's message boxes to the caller.  Either handler
 * may be null; then messages go to standard error and every question is
 * answered no. */
SIGREL_EXPORT void SigrelSetCallbacks(SigrelShowMessageProc show, SigrelAskYesNoProc ask);

/* The exports' types, for callers that load the library at run time. */
typedef int (*SigrelInitProc)(void);
typedef int (*SigrelDecodeProc)(char* text, int capacity);
typedef int (*SigrelEncodeProc)(char* text, int capacity, unsigned char sign,
                                const char* recipients, const char* sender);
typedef int (*SigrelSignProc)(char* text, int capacity, const char* sender);
typedef void (*SigrelSetCallbacksProc)(SigrelShowMessageProc show, SigrelAskYesNoProc ask);

#ifdef __cplusplus
}
#endif

#endif /* SIGREL_SIGREL_H */
