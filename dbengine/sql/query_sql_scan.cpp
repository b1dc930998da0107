// Scanning one statement of a script: parameters written as a colon and a
// name become "?" markers; quoted texts, bracketed names and comments are
// copied unchanged; a ";" outside them ends the statement and the spaces and
// comments after it still belong to it.
#include <string>
#include <string_view>

#include "dbengine/sql/query_params.h"

namespace orvane {

namespace {

class TStatementScanner {
 public:
  TStatementScanner(std::string_view Text, TSQLScanState& State) : Text_(Text), State_(State) {}

  std::string Scan(TORVANEParams* NewParams) {
    CopySpacesAndComments();
    while (!AtEnd()) {
      const char ch = Peek();
      if (ch == '\'' || ch == '"') {
        CopyQuoted(ch);
      } else if (ch == '[') {
        CopyThrough(']');
      } else if (ch == ':') {
        ReplaceParameter(NewParams);
      } else if (ch == ';') {
        ++State_.Position;
        CopySpacesAndComments();
        break;
      } else if (StartsComment()) {
        CopySpacesAndComments();
      } else {
        CopyOne();
      }
    }
    State_.Column = State_.Position - State_.LineStart + 1;
    return std::move(Out_);
  }

 private:
  bool AtEnd() const { return State_.Position > Text_.size(); }
  std::size_t Index() const { return State_.Position - 1; }
  char Peek(std::size_t Ahead = 0) const {
    const std::size_t at = Index() + Ahead;
    return at < Text_.size() ? Text_[at] : '\0';
  }
  bool StartsComment() const {
    return (Peek() == '-' && Peek(1) == '-') || (Peek() == '/' && Peek(1) == '*');
  }

  // Moves past one character; a line break moves the line on (CR LF once).
  char Advance() {
    const char ch = Text_[Index()];
    const bool lfAfterCr = ch == '\n' && Index() > 0 && Text_[Index() - 1] == '\r';
    ++State_.Position;
    if (ch == '\r' || ch == '\n') {
      if (!lfAfterCr) ++State_.Line;
      State_.LineStart = State_.Position;
    }
    return ch;
  }
  void CopyOne() { Out_ += Advance(); }

  void CopySpacesAndComments() {
    while (!AtEnd()) {
      if (static_cast<unsigned char>(Peek()) < 33) {
        CopyOne();
      } else if (Peek() == '-' && Peek(1) == '-') {
        while (!AtEnd() && Peek() != '\r' && Peek() != '\n') CopyOne();
      } else if (Peek() == '/' && Peek(1) == '*') {
        CopyOne();
        CopyOne();
        while (!AtEnd() && !(Peek() == '*' && Peek(1) == '/')) CopyOne();
        if (!AtEnd()) {
          CopyOne();
          CopyOne();
        }
      } else {
        break;
      }
    }
  }

  // A quoted text; a doubled quote inside is one character of it.
  void CopyQuoted(char Quote) {
    CopyOne();
    while (!AtEnd()) {
      if (Peek() == Quote) {
        CopyOne();
        if (Peek() != Quote || AtEnd()) return;
      }
      CopyOne();
    }
  }

  void CopyThrough(char Last) {
    CopyOne();
    while (!AtEnd()) {
      if (CopyOneIs(Last)) return;
    }
  }
  bool CopyOneIs(char Ch) {
    const char copied = Advance();
    Out_ += copied;
    return copied == Ch;
  }

  static bool IsNameChar(char Ch) {
    const auto c = static_cast<unsigned char>(Ch);
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '!' || c == '$' || c == '@' || (c >= 128 && c <= 254);
  }

  void ReplaceParameter(TORVANEParams* NewParams) {
    Advance();
    std::string name;
    if (!AtEnd() && (Peek() == '"' || Peek() == '[')) {
      const char close = Peek() == '"' ? '"' : ']';
      Advance();
      while (!AtEnd()) {
        const char ch = Advance();
        if (ch == close) {
          if (close == '"' && !AtEnd() && Peek() == '"') {
            name += Advance();
            continue;
          }
          break;
        }
        name += ch;
      }
    } else {
      while (!AtEnd() && IsNameChar(Peek())) name += Advance();
    }
    Out_ += '?';
    if (NewParams != nullptr && !name.empty()) NewParams->Add(name);
  }

  std::string_view Text_;
  TSQLScanState& State_;
  std::string Out_;
};

}  // namespace

std::string TORVANEParams::ParseSQL(std::string_view Text, TSQLScanState& State, bool Create) {
  if (!Create) return TStatementScanner(Text, State).Scan(nullptr);
  TORVANEParams found(Owner_);
  std::string statement = TStatementScanner(Text, State).Scan(&found);
  // The new list keeps the values of the old parameters of the same names.
  for (const auto& item : found.Items_) {
    if (const TORVANEParam* old = FindParam(item->Name()); old != nullptr) {
      const TORVANEParam& carrier = old->Carrier();
      item->DataType_ = carrier.DataType_;
      item->Value_ = carrier.Value_;
      item->Bound_ = carrier.Bound_;
    }
  }
  Items_ = std::move(found.Items_);
  for (const auto& item : Items_) item->Collection_ = this;
  Changed();
  return statement;
}

}  // namespace orvane
