// The request a second start sends the running program over its local
// socket, and the answer.
//
// Wire form: a request is a frame count (4 bytes, big-endian, 1 ..
// kMaxRequestFrames) followed by that many frames; a frame is its length
// (4 bytes, big-endian, at most kMaxFrameBytes) followed by that many bytes
// of UTF-8 text.  The whole request is at most kMaxRequestBytes.  The answer
// is one frame holding the decimal result code.
//
// TFrameReader collects bytes as they arrive and says when a request is
// complete or broken (a count or a length beyond its limit, text that is not
// UTF-8); a broken request is dropped whole.
#pragma once

#include <cstdint>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vl {

inline constexpr std::uint32_t kMaxFrameBytes = 256 * 1024;
inline constexpr std::uint32_t kMaxRequestFrames = 64;
inline constexpr std::uint32_t kMaxRequestBytes = 1024 * 1024;

QByteArray EncodeFrame(const QString& Text);
QByteArray EncodeRequest(const QStringList& Frames);

class TFrameReader {
 public:
  enum class TState : std::uint8_t { Incomplete, Complete, Broken };

  // Adds received bytes; answers the state after them.  Bytes beyond a
  // complete request make it broken.
  TState Append(const QByteArray& Bytes);
  TState State() const { return State_; }
  const QStringList& Frames() const { return Frames_; }

 private:
  TState Parse();

  QByteArray Buffer_;
  qsizetype Received_ = 0;
  std::uint32_t Expected_ = 0;
  bool HaveCount_ = false;
  QStringList Frames_;
  TState State_ = TState::Incomplete;
};

// Reads one answer frame out of Bytes; false while incomplete or broken.
bool DecodeAnswer(const QByteArray& Bytes, int& Result);

}  // namespace vl
