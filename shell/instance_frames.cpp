/*
 * Packs texts into length-prefixed frames and unpacks them again. The sender uses EncodeRequest;
 * the receiver passes each chunk to TFrameReader::Append, which buffers it and lets Parse take off
 * whatever is whole, so chunk boundaries need not match frames. DecodeAnswer instead expects the
 * entire answer at once.
 */
#include "shell/instance_frames.h"

#include <QStringDecoder>

namespace vl {

namespace {

void AppendUint32(QByteArray& Out, std::uint32_t Value) {
  Out.append(static_cast<char>((Value >> 24) & 0xff));
  Out.append(static_cast<char>((Value >> 16) & 0xff));
  Out.append(static_cast<char>((Value >> 8) & 0xff));
  Out.append(static_cast<char>(Value & 0xff));
}

// The caller makes sure that four bytes exist at At. Reading them as unsigned keeps bytes from
// 0x80 up from being sign-extended.
std::uint32_t ReadUint32(const QByteArray& In, qsizetype At) {
  const auto* p = reinterpret_cast<const unsigned char*>(In.constData() + At);
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

}  // namespace

QByteArray EncodeFrame(const QString& Text) {
  const QByteArray bytes = Text.toUtf8();
  QByteArray out;
  out.reserve(bytes.size() + 4);
  // The length counts UTF-8 bytes, not characters: "ł" is sent as 00 00 00 02 C5 82.
  AppendUint32(out, static_cast<std::uint32_t>(bytes.size()));
  out += bytes;
  return out;
}

QByteArray EncodeRequest(const QStringList& Frames) {
  QByteArray out;
  AppendUint32(out, static_cast<std::uint32_t>(Frames.size()));
  for (const QString& frame : Frames) out += EncodeFrame(frame);
  return out;
}

TFrameReader::TState TFrameReader::Append(const QByteArray& Bytes) {
  if (State_ != TState::Incomplete) {
    if (!Bytes.isEmpty()) State_ = TState::Broken;
    return State_;
  }
  // Received_ also counts bytes that Parse has already removed from Buffer_, so the limit covers
  // the whole request.
  Received_ += Bytes.size();
  if (Received_ > static_cast<qsizetype>(kMaxRequestBytes)) return State_ = TState::Broken;
  Buffer_ += Bytes;
  return State_ = Parse();
}

TFrameReader::TState TFrameReader::Parse() {
  if (!HaveCount_) {
    if (Buffer_.size() < 4) return TState::Incomplete;
    Expected_ = ReadUint32(Buffer_, 0);
    Buffer_.remove(0, 4);
    // The count has left the buffer, so this flag keeps a later call from reading a frame length
    // as the count.
    HaveCount_ = true;
    if (Expected_ == 0 || Expected_ > kMaxRequestFrames) return TState::Broken;
  }
  while (static_cast<std::uint32_t>(Frames_.size()) < Expected_) {
    if (Buffer_.size() < 4) return TState::Incomplete;
    const std::uint32_t length = ReadUint32(Buffer_, 0);
    if (length > kMaxFrameBytes) return TState::Broken;
    // The length stays in the buffer with the partial frame and is read again on the next call.
    if (Buffer_.size() - 4 < static_cast<qsizetype>(length)) return TState::Incomplete;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(Buffer_.constData() + 4, length));
    if (utf8.hasError()) return TState::Broken;
    Frames_.append(std::move(text));
    Buffer_.remove(0, 4 + length);
  }
  return Buffer_.isEmpty() ? TState::Complete : TState::Broken;
}

bool DecodeAnswer(const QByteArray& Bytes, int& Result) {
  if (Bytes.size() < 4) return false;
  const std::uint32_t length = ReadUint32(Bytes, 0);
  if (length > 16 || Bytes.size() != static_cast<qsizetype>(4 + length)) return false;
  bool ok = false;
  // Result becomes 0 when the text is not a number, but is untouched when the framing check fails.
  Result = QString::fromLatin1(Bytes.mid(4)).toInt(&ok);
  return ok;
}

}  // namespace vl
