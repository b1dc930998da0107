// The byte input of the XML reader.
//
// TTextReader reads a stream through a buffer (refilled when used up):
// ReadChar gives the next byte, 0 at the end of the data; Eof is true when
// every byte was read.  Read errors of the stream count as its end.
//
// TXmlReaderStream adds a push-back store to it: bytes pushed back are read
// again first, the last pushed first.  PushBackString pushes a text so that
// it is read again in its order.  SkipWhitespace skips every byte up to 32
// (the first other byte is pushed back); MatchLiteral reads byte by byte
// and, on a mismatch, pushes back the mismatching byte and the matched part
// and answers false.  EndOfInput: nothing pushed back and the reader at its
// end.  The wrapper frees the stream only when it was made its owner.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QByteArray>

class QIODevice;

namespace vl {

class TTextReader {
 public:
  TTextReader(QIODevice* stream, int bufferSize);
  TTextReader(const TTextReader&) = delete;
  TTextReader& operator=(const TTextReader&) = delete;
  virtual ~TTextReader() = default;

  char ReadChar() {
    if (Position_ == End_ && !Refill()) return 0;
    return Buffer_[Position_++];
  }
  bool Eof() {
    return Position_ == End_ && !Refill();
  }
  // The bytes read ahead and not yet taken, for scanning in place;
  // Skip(n) takes n of them.
  const char* Peek() const { return Buffer_.data() + Position_; }
  std::size_t Available() const { return End_ - Position_; }
  void Skip(std::size_t count) { Position_ += count; }

 protected:
  QIODevice* Stream() const { return Stream_; }

 private:
  bool Refill();

  QIODevice* Stream_;
  std::vector<char> Buffer_;
  std::size_t Position_ = 0;
  std::size_t End_ = 0;
  bool Ended_ = false;
};

class TXmlReaderStream : public TTextReader {
 public:
  static constexpr int kBufferSize = 4096;
  static constexpr int kEnd = -1;

  TXmlReaderStream(QIODevice* stream, bool ownsStream);
  ~TXmlReaderStream() override;

  // The next byte (0..255), kEnd at the end of input.
  int Read() {
    if (!PushedBack_.isEmpty()) {
      const auto byte = static_cast<std::uint8_t>(PushedBack_.back());
      PushedBack_.chop(1);
      return byte;
    }
    if (Eof()) return kEnd;
    return static_cast<std::uint8_t>(ReadChar());
  }
  int PeekByte() {
    const int byte = Read();
    if (byte != kEnd) PushBack(static_cast<char>(byte));
    return byte;
  }
  void PushBack(char byte) { PushedBack_.append(byte); }
  void PushBackString(const QByteArray& text);
  void SkipWhitespace();
  bool MatchLiteral(const char* literal);
  bool EndOfInput() { return PushedBack_.isEmpty() && Eof(); }
  bool HasPushedBack() const { return !PushedBack_.isEmpty(); }

 private:
  QByteArray PushedBack_;  // read from the back
  bool OwnsStream_;
};

inline bool IsXmlWhitespace(int byte) { return byte >= 0 && byte <= 32; }

}  // namespace vl
