/*
 * Keeps one process-wide record of the library's resolved exports and runs every text operation
 * through it. LoadSigrelLibrary fills the record; the decode, encode and sign wrappers take their
 * pointer from it, answer 0 when it is null, and otherwise pass a lambda to OverLines. OverLines
 * joins the lines into one C string, lets the library rewrite that buffer in place and splits the
 * answer into lines again. During a call the library can come back through the two callbacks,
 * which look up the user's handlers in the same record.
 */
#include "mail/engine/sigrel_binding.h"

#include <algorithm>
#include <memory>
#include <new>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QtDebug>

#include "foundation/charset_routines.h"
#include "mail/engine/signer_check.h"
#include "sigrel/sigrel.h"

namespace vl {
namespace {

// The cap also keeps the capacity, 134217728 at most, inside the int that the exports take.
constexpr qsizetype kMaxBuffer = qsizetype(128) << 20;
constexpr qsizetype kBufferReserve = qsizetype(64) << 10;

// The pointers and available are separate on purpose: the wrappers test only their own pointer, so
// they can work while available is false.
struct Binding {
  std::unique_ptr<QLibrary> library;
  SigrelDecodeProc decode = nullptr;
  SigrelEncodeProc encode = nullptr;
  SigrelSignProc sign = nullptr;
  bool available = false;
  SigrelShowMessageHandler show;
  SigrelAskYesNoHandler ask;
};

// A function-local static is built on first use, so no other static object's construction can come
// too early for it.
Binding& TheBinding() {
  static Binding binding;
  return binding;
}

// CR LF has to go first: with the single CR replaced before it, "a\r\nb" would end up with two
// line breaks. A null text becomes an empty string.
QString FromLibrary(const char* text) {
  QString converted = vl::CharsetToWideStringSafe("windows-1250", QByteArray(text ? text : ""));
  converted.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  converted.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return converted;
}

// The library's message handlers; nothing may unwind into the library.
void ShowFromLibrary(const char* caption, const char* text) {
  try {
    if (TheBinding().show) {
      TheBinding().show(FromLibrary(caption), FromLibrary(text));
    } else {
      qWarning().noquote() << FromLibrary(caption) << FromLibrary(text);
    }
  } catch (...) {
  }
}

// A handler that throws counts as a no, the same answer as having no handler.
int AskFromLibrary(const char* caption, const char* text) {
  try {
    if (TheBinding().ask) return TheBinding().ask(FromLibrary(caption), FromLibrary(text)) ? 1 : 0;
    qWarning().noquote() << FromLibrary(caption) << FromLibrary(text) << "-> no";
  } catch (...) {
  }
  return 0;
}

QByteArray JoinLines(const QList<QByteArray>& lines) {
  QByteArray text;
  qsizetype size = 0;
  for (const QByteArray& line : lines) size += line.size() + 2;
  text.reserve(size);
  for (const QByteArray& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

// Undoes JoinLines: "a\r\n\r\nb\r\n" gives "a", an empty line and "b". The break at the very end
// adds no further empty line.
QList<QByteArray> SplitLines(const char* text, qsizetype length) {
  QList<QByteArray> lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < length; ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.append(QByteArray(text + start, i - start));
    // Steps over the LF of a CR LF pair, which would otherwise count as a second, empty line.
    if (text[i] == '\r' && i + 1 < length && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < length) lines.append(QByteArray(text + start, length - start));
  return lines;
}

// Runs one export over the lines in a buffer sized for the result; on 1 the
// lines become the result.
template <typename Call>
int OverLines(QList<QByteArray>& lines, Call call) {
  try {
    const QByteArray text = JoinLines(lines);
    if (text.contains('\0')) return 0;  // the library would see only a part
    // A text of 1000 bytes gets 16 * 1000 + 65536 = 81536 bytes. Beyond 8384512 bytes of text the
    // cap takes over and the room for growth shrinks.
    const qsizetype capacity = std::min(16 * text.size() + kBufferReserve, kMaxBuffer);
    // Can be true only at the cap. Equality is refused too, because the closing NUL needs a byte
    // of its own.
    if (text.size() >= capacity) return 0;
    std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(capacity)]);
    std::copy(text.begin(), text.end(), buffer.get());
    buffer[static_cast<size_t>(text.size())] = '\0';
    const int result = call(buffer.get(), static_cast<int>(capacity));
    if (result == 1) {
      // The scan for the NUL stops at capacity, so a result that fills the whole buffer is not
      // read past its end.
      lines = SplitLines(buffer.get(), qstrnlen(buffer.get(), static_cast<size_t>(capacity)));
    }
    return result;
  } catch (const std::bad_alloc&) {
    // If the split itself runs out of memory, the assignment to lines has not happened yet and the
    // caller keeps the input.
    return 0;
  }
}

}  // namespace

QString SigrelLibraryPath() {
  return QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(kSigrelFileName));
}

void LoadSigrelLibrary() { LoadSigrelLibrary(SigrelLibraryPath()); }

void LoadSigrelLibrary(const QString& absolutePath) {
  // Comes before the path check, so after any failed load nothing is bound, not even the earlier
  // library.
  UnloadSigrelLibrary();
  if (!QFileInfo(absolutePath).isAbsolute()) return;
  Binding& binding = TheBinding();
  auto library = std::make_unique<QLibrary>(absolutePath);
  if (!library->load()) return;
  auto decode = reinterpret_cast<SigrelDecodeProc>(library->resolve("SigrelDecode"));
  auto encode = reinterpret_cast<SigrelEncodeProc>(library->resolve("SigrelEncode"));
  auto sign = reinterpret_cast<SigrelSignProc>(library->resolve("SigrelSign"));
  if (decode == nullptr || encode == nullptr || sign == nullptr) {
    // Destroying a QLibrary does not unload it, so the rejected library is unloaded explicitly.
    library->unload();
    return;
  }
  if (auto setCallbacks =
          reinterpret_cast<SigrelSetCallbacksProc>(library->resolve("SigrelSetCallbacks"))) {
    // Registered before SigrelInit runs, so that anything it has to say already reaches the
    // handlers.
    setCallbacks(&ShowFromLibrary, &AskFromLibrary);
  }
  auto init = reinterpret_cast<SigrelInitProc>(library->resolve("SigrelInit"));
  binding.library = std::move(library);
  binding.decode = decode;
  binding.encode = encode;
  binding.sign = sign;
  // The exports stay bound even when SigrelInit is missing or fails; only this flag tells the
  // difference.
  binding.available = init != nullptr && init() == 1;
}

// Clears the pointers before unloading, so no wrapper can call into code that is gone. The user's
// handlers stay in place and serve the next library loaded.
void UnloadSigrelLibrary() {
  Binding& binding = TheBinding();
  binding.decode = nullptr;
  binding.encode = nullptr;
  binding.sign = nullptr;
  binding.available = false;
  if (binding.library) {
    binding.library->unload();
    binding.library.reset();
  }
}

bool SigrelAvailable() { return TheBinding().available; }

int SigrelDecodeLines(QList<QByteArray>& lines) {
  const SigrelDecodeProc decode = TheBinding().decode;
  if (decode == nullptr) return 0;
  return OverLines(lines, [&](char* text, int capacity) { return decode(text, capacity); });
}

int SigrelDecodeLines(QList<QByteArray>& lines, const QByteArray& senderAddress) {
  const int result = SigrelDecodeLines(lines);
  // Only after a 1 do the lines hold decoded text with a status block; otherwise they are still
  // the input.
  if (result == 1) DowngradeSignerOtherThanSender(lines, senderAddress);
  return result;
}

int SigrelEncodeLines(QList<QByteArray>& lines, bool sign, const QByteArray& recipients,
                      const QByteArray& sender) {
  const SigrelEncodeProc encode = TheBinding().encode;
  if (encode == nullptr) return 0;
  return OverLines(lines, [&](char* text, int capacity) {
    return encode(text, capacity, sign ? 1 : 0, recipients.constData(), sender.constData());
  });
}

int SigrelSignLines(QList<QByteArray>& lines, const QByteArray& sender) {
  const SigrelSignProc signText = TheBinding().sign;
  if (signText == nullptr) return 0;
  return OverLines(lines, [&](char* text, int capacity) {
    return signText(text, capacity, sender.constData());
  });
}

// Replaces both handlers at once. Passing an empty function brings back the log for messages, or
// the answer no for questions.
void SetSigrelMessageHandlers(SigrelShowMessageHandler show, SigrelAskYesNoHandler ask) {
  TheBinding().show = std::move(show);
  TheBinding().ask = std::move(ask);
}

}  // namespace vl
