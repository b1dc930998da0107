/*
 * Cuts markup into tokens, one for each call of Read, and leaves the result in Name_, Value_ and
 * Kind_. Read dispatches: while State_ says that a start tag is unfinished it goes on with
 * ReadAttribute, otherwise the bytes after "<" choose the method. Those methods gather their
 * pieces with CollectUntil and push back a byte that the next step has to see again. OpenElements_
 * ties the tags together: ReadStartTag pushes a name, ReadEndTag or the "/>" branch of
 * ReadAttribute pops it. Until SetInput has supplied a stream, Read answers xtEnd.
 */
#include "organizer/xml_reader.h"

#include <QIODevice>

#include "organizer/xml_errors.h"

namespace vl {
namespace {

using namespace xml_messages;
constexpr int kEnd = TXmlReaderStream::kEnd;

}  // namespace

TXmlReader::~TXmlReader() = default;

void TXmlReader::SetInput(QIODevice* stream, bool ownsStream) {
  // Clears the open elements, state and end flag of an earlier document, even one that was
  // abandoned after an error.
  Close();
  Stream_ = std::make_unique<TXmlReaderStream>(stream, ownsStream);
}

void TXmlReader::Close() {
  Stream_.reset();
  OpenElements_.clear();
  Name_.clear();
  Value_.clear();
  Kind_ = xtEnd;
  State_ = TState::InContent;
  Ended_ = false;
}

template <class Stop>
int TXmlReader::CollectUntil(QByteArray& target, Stop stop) {
  TXmlReaderStream& input = *Stream_;
  for (;;) {
    // A pushed-back byte comes before the buffered ones, so it is tested and taken on its own
    // before the buffer is scanned.
    if (input.HasPushedBack()) {
      const int byte = input.Read();
      if (stop(byte)) return byte;
      target.append(static_cast<char>(byte));
      continue;
    }
    if (input.Eof()) return kEnd;
    const char* data = input.Peek();
    const std::size_t available = input.Available();
    std::size_t length = 0;
    while (length < available && !stop(static_cast<std::uint8_t>(data[length]))) ++length;
    // The whole run is appended at once. With "=" as the stop, the bytes id="7" add "id", consume
    // the "=" and return it; a piece without a stop is taken entirely and the loop goes on with
    // the next one.
    target.append(data, static_cast<qsizetype>(length));
    input.Skip(length);
    if (length < available) {
      input.Skip(1);
      return static_cast<std::uint8_t>(data[length]);
    }
  }
}

TXmlTokenKind TXmlReader::EndDocument() {
  Ended_ = true;
  return Finish(xtEnd);
}

TXmlTokenKind TXmlReader::Read() {
  // Name and Value give references to these members, so a caller that needs a token's texts longer
  // must copy them before the next Read.
  Name_.clear();
  Value_.clear();
  if (Ended_ || !Stream_) return Finish(xtEnd);
  if (State_ == TState::InStartTag) {
    ReadAttribute();
    return Kind_;
  }
  TXmlReaderStream& input = *Stream_;
  // Inside an element blanks are part of the text and must reach ReadText.
  if (OpenElements_.empty()) input.SkipWhitespace();
  int byte = input.Read();
  if (byte == kEnd) return EndDocument();
  if (byte != '<') {
    input.PushBack(static_cast<char>(byte));
    ReadText();
    return Kind_;
  }
  byte = input.Read();
  if (byte == kEnd) throw EXmlError(kUnexpectedEnd);
  if (byte == '!') {
    if (input.MatchLiteral("--")) {
      ReadComment();
    } else if (input.MatchLiteral("[CDATA[")) {
      ReadCData();
    } else if (input.MatchLiteral("DOCTYPE")) {
      ReadDocType();
    } else {
      throw EXmlReader(kUnknownSpecial);
    }
  } else if (byte == '/') {
    ReadEndTag();
  } else if (byte == '?') {
    ReadInstruction();
  } else {
    input.PushBack(static_cast<char>(byte));
    ReadStartTag();
  }
  return Kind_;
}

void TXmlReader::ReadText() {
  // The "<" goes back so that the next Read recognises the markup it opens. A text cut off by the
  // end of input is still delivered, and xtEnd follows on the next call.
  if (CollectUntil(Value_, [](int byte) { return byte == '<'; }) == '<') Stream_->PushBack('<');
  Finish(xtText);
}

void TXmlReader::ReadStartTag() {
  TXmlReaderStream& input = *Stream_;
  input.SkipWhitespace();
  int byte = CollectUntil(Name_, [](int b) { return IsXmlWhitespace(b) || b == '/' || b == '>'; });
  if (IsXmlWhitespace(byte)) {
    input.SkipWhitespace();
    byte = input.Read();
  }
  if (byte == kEnd) throw EXmlReader(kStartTagNotClosed);
  if (Name_.isEmpty()) throw EXmlReader(kStartTagWithoutName);
  // Tested before the push: with 1024 elements open, the next start tag raises.
  if (Depth() >= kMaxDepth) throw EXmlReader(kNestedTooDeep);
  if (byte == '>') {
    State_ = TState::InContent;
  } else {
    // For "<br/>" the "/" goes back and the state changes, so the next Read enters ReadAttribute,
    // which turns "/>" into the end tag.
    input.PushBack(static_cast<char>(byte));
    State_ = TState::InStartTag;
  }
  OpenElements_.push_back(Name_);
  Finish(xtStartTag);
}

void TXmlReader::ReadAttribute() {
  TXmlReaderStream& input = *Stream_;
  input.SkipWhitespace();
  int byte = input.Read();
  if (byte == '/') {
    if (input.Read() != '>') throw EXmlReader(kEmptyElementNotClosed);
    // The stack cannot be empty here: InStartTag is set only by a start tag that also pushes its
    // name, and this branch leaves that state as it pops.
    Name_ = OpenElements_.back();
    OpenElements_.pop_back();
    State_ = TState::InContent;
    Finish(xtEndTag);
    return;
  }
  if (byte == kEnd) throw EXmlReader(kAttributeExpected);
  input.PushBack(static_cast<char>(byte));
  byte = CollectUntil(Name_, [](int b) { return IsXmlWhitespace(b) || b == '=' || b == '>'; });
  if (IsXmlWhitespace(byte)) {
    input.SkipWhitespace();
    byte = input.Read();
  }
  if (byte == kEnd) throw EXmlReader(kAttributeExpected);
  // A name also stops at ">", so an attribute without a value, as in "<a b>", raises here.
  if (byte != '=') throw EXmlReader(kAttributeWithoutEquals);
  if (Name_.isEmpty()) throw EXmlReader(kAttributeWithoutName);
  // Blanks around "=" are allowed, as XML allows them.
  input.SkipWhitespace();
  const int first = input.Read();
  if (first == kEnd) throw EXmlReader(kAttributeWithoutValue);
  if (first == '"' || first == '\'') {
    // Only the quote that opened the value closes it, so "it's" in double quotes keeps its
    // apostrophe.
    if (CollectUntil(Value_, [first](int b) { return b == first; }) == kEnd) throw EXmlReader(kAttributeExpected);
  } else {
    input.PushBack(static_cast<char>(first));
    byte = CollectUntil(Value_, [](int b) { return IsXmlWhitespace(b) || b == '/' || b == '>'; });
    // The byte that ended an unquoted value may be the ">" of the tag, which the check below still
    // needs.
    if (byte != kEnd) input.PushBack(static_cast<char>(byte));
  }
  input.SkipWhitespace();
  byte = input.Read();
  if (byte == kEnd) throw EXmlReader(kAttributeExpected);
  // The closing ">" has to be consumed here: ReadAttribute does not expect it as its first byte
  // and would raise for a missing "=".
  if (byte == '>') {
    State_ = TState::InContent;
  } else {
    input.PushBack(static_cast<char>(byte));
  }
  Finish(xtAttribute);
}

void TXmlReader::ReadEndTag() {
  TXmlReaderStream& input = *Stream_;
  input.SkipWhitespace();
  int byte = CollectUntil(Name_, [](int b) { return IsXmlWhitespace(b) || b == '>'; });
  if (IsXmlWhitespace(byte)) {
    input.SkipWhitespace();
    byte = input.Read();
  }
  if (byte == '>' && !OpenElements_.empty() && OpenElements_.back() == Name_) {
    OpenElements_.pop_back();
    Finish(xtEndTag);
    return;
  }
  // Name_ may hold the name of the mismatched tag; it is cleared so that the xtEnd token carries
  // none.
  Name_.clear();
  EndDocument();
}

void TXmlReader::ReadInstruction() {
  TXmlReaderStream& input = *Stream_;
  input.SkipWhitespace();
  const int byte = CollectUntil(Name_, [](int b) { return IsXmlWhitespace(b) || b == '>' || b == '?'; });
  // In "<?x?>" the name ends at the "?", which the loop below needs to find the "?>".
  if (byte == '>' || byte == '?') input.PushBack(static_cast<char>(byte));
  if (Name_.isEmpty()) throw EXmlReader(kInstructionWithoutName);
  input.SkipWhitespace();
  for (;;) {
    if (CollectUntil(Value_, [](int b) { return b == '?'; }) == kEnd) throw EXmlReader(kInstructionNotClosed);
    const int next = input.Read();
    if (next == '>') break;
    if (next == kEnd) throw EXmlReader(kInstructionNotClosed);
    Value_.append('?');
    input.PushBack(static_cast<char>(next));
  }
  Finish(xtInstruction);
}

void TXmlReader::ReadDocType() {
  TXmlReaderStream& input = *Stream_;
  input.SkipWhitespace();
  const int byte = CollectUntil(Name_, [](int b) { return IsXmlWhitespace(b) || b == '>'; });
  if (byte == '>') input.PushBack('>');
  if (Name_.isEmpty()) throw EXmlReader(kDocTypeWithoutName);
  input.SkipWhitespace();
  // Counts the "<" that opened the declaration. In "<!DOCTYPE a [<!ENTITY b "c">]>" the inner "<"
  // raises it to 2, the inner ">" lowers it to 1 and is kept in Value_, and the last ">" brings 0
  // and is left out.
  int depth = 1;
  for (;;) {
    const int next = CollectUntil(Value_, [](int b) { return b == '<' || b == '>'; });
    if (next == kEnd) throw EXmlReader(kDocTypeNotClosed);
    depth += next == '<' ? 1 : -1;
    if (depth == 0) break;
    Value_.append(static_cast<char>(next));
  }
  Finish(xtDocType);
}

void TXmlReader::ReadComment() {
  TXmlReaderStream& input = *Stream_;
  for (;;) {
    if (CollectUntil(Value_, [](int b) { return b == '-'; }) == kEnd) throw EXmlReader(kCommentNotClosed);
    int dashes = 1;
    int next = input.Read();
    while (next == '-') {
      ++dashes;
      next = input.Read();
    }
    if (next == '>' && dashes >= 2) {
      // Only the last two dashes belong to the end mark: "a--->" counts three, so one stays and
      // the value is "a-".
      Value_.append(QByteArray(dashes - 2, '-'));
      break;
    }
    // A run of dashes that closes nothing is data, so "a--b" is kept whole; the byte after it is
    // pushed back to be collected in the next round.
    Value_.append(QByteArray(dashes, '-'));
    if (next == kEnd) throw EXmlReader(kCommentNotClosed);
    input.PushBack(static_cast<char>(next));
  }
  Finish(xtComment);
}

void TXmlReader::ReadCData() {
  TXmlReaderStream& input = *Stream_;
  for (;;) {
    if (CollectUntil(Value_, [](int b) { return b == ']'; }) == kEnd) throw EXmlError(kCDataNotClosed);
    const int next = input.Read();
    if (next == ']') break;
    // A single "]" is data: in "x]y" it is appended, and the "y" is pushed back to be collected
    // next.
    Value_.append(']');
    if (next == kEnd) throw EXmlError(kCDataNotClosed);
    input.PushBack(static_cast<char>(next));
  }
  input.SkipWhitespace();
  if (input.Read() == kEnd) throw EXmlError(kCDataNotClosed);
  Finish(xtCData);
}

}  // namespace vl
