/*
 * Reads a device block by block and lets bytes already taken be read again. Refill overwrites the
 * buffer from its start, so it runs only once every buffered byte is used; the push-back store
 * lies in front of the buffer and is emptied first.
 */
#include "organizer/xml_text_reader.h"

#include <QIODevice>

namespace vl {

TTextReader::TTextReader(QIODevice* stream, int bufferSize)
    : Stream_(stream), Buffer_(static_cast<std::size_t>(bufferSize)) {}

bool TTextReader::Refill() {
  if (Ended_ || Stream_ == nullptr) return false;
  const qint64 count = Stream_->read(Buffer_.data(), static_cast<qint64>(Buffer_.size()));
  // An error (-1) and an empty read (0) both set Ended_, after which the device is not asked
  // again.
  if (count <= 0) {
    Ended_ = true;
    return false;
  }
  Position_ = 0;
  End_ = static_cast<std::size_t>(count);
  return true;
}

TXmlReaderStream::TXmlReaderStream(QIODevice* stream, bool ownsStream)
    : TTextReader(stream, kBufferSize), OwnsStream_(ownsStream) {}

TXmlReaderStream::~TXmlReaderStream() {
  if (OwnsStream_) delete Stream();
}

void TXmlReaderStream::PushBackString(const QByteArray& text) {
  for (qsizetype i = text.size() - 1; i >= 0; --i) PushedBack_.append(text[i]);
}

void TXmlReaderStream::SkipWhitespace() {
  for (;;) {
    const int byte = Read();
    if (byte == kEnd) return;
    if (!IsXmlWhitespace(byte)) {
      PushBack(static_cast<char>(byte));
      return;
    }
  }
}

bool TXmlReaderStream::MatchLiteral(const char* literal) {
  for (qsizetype matched = 0; literal[matched] != 0; ++matched) {
    const int byte = Read();
    if (byte != static_cast<std::uint8_t>(literal[matched])) {
      // The store is read from its back, so the mismatching byte goes in before the matched part:
      // "<!D" tried against "<!--" is read again as '<', '!', 'D'.
      if (byte != kEnd) PushBack(static_cast<char>(byte));
      PushBackString(QByteArray(literal, matched));
      return false;
    }
  }
  return true;
}

}  // namespace vl
