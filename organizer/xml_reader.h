// TXmlReader: a pull reader that cuts a byte stream into XML tokens.
//
// It works on bytes: no character set is decoded, names and values are the
// bytes of the document; no entity or character reference is expanded (the
// DOM unescapes the five predefined entities of attribute values and texts),
// no document type is interpreted and nothing outside the stream is ever
// read.
//
// Read answers the next token kind and fills Name and Value:
//   xtInstruction  Name = target, Value = data (up to "?>")
//   xtDocType      Name, Value = the text up to the ">" that closes it
//   xtComment, xtCData, xtText  Value
//   xtStartTag     Name; the attributes follow as xtAttribute tokens (Name,
//                  Value as written, without quotes); an empty-element tag
//                  ends with an xtEndTag of the same name
//   xtEndTag       Name
//   xtEnd          the end of the document; every later Read answers it too
// Outside any element white space before a token is skipped.  An end tag
// that does not close the innermost open element (or a malformed one) ends
// the document without an error; the end of the input ends it too, also
// inside open elements.  A start tag that would nest more than
// kMaxDepth elements raises EXmlReader, as does every malformed construct
// (EXmlError for an input that ends right after "<" or inside a CDATA
// section); the reader does not resume after an error.
//
// Input is read through a 4,096-byte buffer; names and values are taken from
// it a piece at a time, never grown byte by byte.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QByteArray>

#include "organizer/xml_text_reader.h"

class QIODevice;

namespace vl {

enum TXmlTokenKind : std::uint8_t {
  xtInstruction = 0,
  xtDocType = 1,
  xtComment = 2,
  xtCData = 3,
  xtStartTag = 4,
  xtEndTag = 5,
  xtAttribute = 6,
  xtText = 7,
  xtEnd = 8,
};

class TXmlReader {
 public:
  static constexpr int kMaxDepth = 1024;

  TXmlReader() = default;
  TXmlReader(const TXmlReader&) = delete;
  TXmlReader& operator=(const TXmlReader&) = delete;
  ~TXmlReader();

  // Starts reading the stream (owned when ownsStream, else left to the
  // caller, who keeps it alive while the reader uses it).
  void SetInput(QIODevice* stream, bool ownsStream);
  TXmlTokenKind Read();
  // Frees the stream wrapper and resets the reader.
  void Close();

  TXmlTokenKind TokenKind() const { return Kind_; }
  const QByteArray& Name() const { return Name_; }
  const QByteArray& Value() const { return Value_; }
  bool EndOfDocument() const { return Ended_; }
  // Number of open elements.
  int Depth() const { return static_cast<int>(OpenElements_.size()); }

 private:
  enum class TState : std::uint8_t { InContent = 0, InStartTag = 2 };

  TXmlTokenKind Finish(TXmlTokenKind kind) { return Kind_ = kind; }
  TXmlTokenKind EndDocument();
  void ReadText();
  void ReadStartTag();
  void ReadAttribute();
  void ReadEndTag();
  void ReadInstruction();
  void ReadDocType();
  void ReadComment();
  void ReadCData();
  // Collects bytes into target up to one for which stop is true or the end
  // of input; the stopping byte is consumed and returned (kEnd at the end).
  template <class Stop>
  int CollectUntil(QByteArray& target, Stop stop);

  std::unique_ptr<TXmlReaderStream> Stream_;
  std::vector<QByteArray> OpenElements_;
  QByteArray Name_;
  QByteArray Value_;
  TXmlTokenKind Kind_ = xtEnd;
  TState State_ = TState::InContent;
  bool Ended_ = false;
};

}  // namespace vl
