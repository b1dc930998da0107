/*
 * Turns header values into folded header lines ending in CR LF. Free text and display names are
 * cleared of line breaks, then cut into atoms: plain words, quoted strings or encoded words;
 * parameters become atoms too. The atoms go one by one to a THeaderFolder, which decides where a
 * line ends, and Finish returns the text. CharsetFor has to try the whole text before EncodedWords
 * cuts it, because each word names the charset of its bytes.
 */
#include "mail/engine/mime_header_words.h"

#include <optional>

#include <QUrl>

#include "foundation/named_charset.h"
#include "mail/engine/address_list.h"

namespace vl {
namespace {

// The fold width is a wish that a single long atom may exceed; the limit of 998 is kept even by
// cutting an atom.
constexpr qsizetype kFoldWidth = 76;
constexpr qsizetype kMaxLine = 998;
constexpr qsizetype kMaxEncodedWord = 75;
constexpr qsizetype kMaxPlainParameter = 60;

// Collects the atoms of one header and folds the line at the blanks between
// them.
class THeaderFolder {
 public:
  explicit THeaderFolder(const QByteArray& Name) : line_(Name + ':') {}

  // Appends the atom, after one blank when Blank (a place to fold).
  void Add(const QByteArray& Atom, bool Blank = true) {
    // lineEmpty_ starts true, so the first atom stays beside the header name. After that, a line
    // of 70 characters takes an atom of 5 (70 + 1 + 5 = 76); one of 6 moves to the next line,
    // whose leading blank marks it as a continuation.
    if (Blank && !Atom.isEmpty() && !lineEmpty_ && line_.size() + 1 + Atom.size() > kFoldWidth) {
      Break();
      line_ += ' ';
    } else if (Blank) {
      line_ += ' ';
    }
    // An atom too long for any line is cut; only hostile tokens get here.
    QByteArray rest = Atom;
    // A line is cut at 996 characters, which its CR LF brings to 998.
    while (line_.size() + rest.size() > kMaxLine - 2) {
      const qsizetype room = kMaxLine - 2 - line_.size();
      line_ += rest.left(room);
      rest = rest.mid(room);
      Break();
      line_ += ' ';
    }
    line_ += rest;
    lineEmpty_ = false;
  }

  QByteArray Finish() {
    Break();
    return text_;
  }

 private:
  void Break() {
    text_ += line_ + "\r\n";
    line_.clear();
    lineEmpty_ = true;
  }

  QByteArray text_;
  QByteArray line_;
  bool lineEmpty_ = true;
};

// CR and LF become blanks, NUL characters go.
QString CleanValue(const QString& Value) {
  QString text;
  text.reserve(Value.size());
  for (QChar ch : Value) {
    // A kept line break would end the header line early and turn the rest into a line of its own.
    // A CR LF pair gives two blanks.
    if (ch == u'\r' || ch == u'\n') {
      text += u' ';
    } else if (ch != QChar(0)) {
      text += ch;
    }
  }
  return text;
}

bool IsPrintableAscii(const QString& Text) {
  for (QChar ch : Text) {
    if (ch.unicode() < 0x20 || ch.unicode() > 0x7E) return false;
  }
  return true;
}

// Plain text holding "=?" is encoded too, since a reader could take it for an encoded word and
// decode it.
bool NeedsWords(const QString& Text) { return !IsPrintableAscii(Text) || Text.contains(QLatin1String("=?")); }

QByteArray EncodeIn(const NamedCharset& Codec, const QString& Text) {
  try {
    return Codec.Encode(Text);
  } catch (const ECharsetError&) {
    return Text.toUtf8();
  }
}

// Encoded words ("=?charset?B?...?=") of the text, each at most 75
// characters and holding whole characters.
QList<QByteArray> EncodedWords(const QString& Text, const QByteArray& Charset) {
  const std::optional<NamedCharset> codec = NamedCharset::Find(Charset);
  const QByteArray name = codec ? Charset.toLower() : QByteArray("utf-8");
  // The 7 counts "=?", "?B?" and "?=". For utf-8 the overhead is 12, leaving 63 characters: 63 / 4
  // * 3 = 45 bytes, or 60 in base64, so a full word has 72.
  const qsizetype overhead = name.size() + 7;
  const qsizetype maxBytes = (kMaxEncodedWord - overhead) / 4 * 3;
  auto encode = [&](const QString& piece) { return codec ? EncodeIn(*codec, piece) : piece.toUtf8(); };
  QList<QByteArray> words;
  QString piece;
  QByteArray pieceBytes;
  auto flush = [&] {
    if (pieceBytes.isEmpty()) return;
    words.append("=?" + name + "?B?" + pieceBytes.toBase64() + "?=");
    piece.clear();
    pieceBytes.clear();
  };
  for (qsizetype i = 0; i < Text.size();) {
    const qsizetype length = (Text[i].isHighSurrogate() && i + 1 < Text.size() && Text[i + 1].isLowSurrogate()) ? 2 : 1;
    const QByteArray bytes = encode(Text.mid(i, length));
    // Flushing before the character is added keeps its bytes in one word: with room for 45 bytes,
    // 22 two-byte letters fill 44, and the next one starts a new word.
    if (pieceBytes.size() + bytes.size() > maxBytes) flush();
    piece += Text.mid(i, length);
    pieceBytes += bytes;
    i += length;
  }
  flush();
  return words;
}

bool IsAtomChar(QChar ch) {
  if (ch.unicode() > 0x7E || ch.unicode() <= 0x20) return false;
  return !QByteArray("()<>[]:;@\\,.\"").contains(static_cast<char>(ch.unicode()));
}

// A display name as atoms: words of atom characters, one quoted string, or
// encoded words.
QList<QByteArray> PhraseAtoms(const QString& Name, const QByteArray& Charset) {
  const QString name = CleanValue(Name).trimmed();
  if (NeedsWords(name)) return EncodedWords(name, Charset);
  bool plain = !name.isEmpty();
  for (QChar ch : name) plain = plain && (ch == u' ' || IsAtomChar(ch));
  // Splitting at a double blank would give an empty atom, so such a name is quoted and keeps its
  // spacing. "Sales Dept" becomes two atoms, "Sales, EU" one quoted string.
  if (plain && !name.contains(QLatin1String("  "))) {
    QList<QByteArray> atoms;
    for (const QString& word : name.split(u' ')) atoms.append(word.toLatin1());
    return atoms;
  }
  QByteArray quoted = "\"";
  for (QChar ch : name) {
    if (ch == u'"' || ch == u'\\') quoted += '\\';
    quoted += static_cast<char>(ch.unicode());
  }
  return {quoted + '"'};
}

// The address with its domain in ASCII form; characters that would end the
// address or the line are left out.
QByteArray AddressAtom(const QString& Address) {
  QString address;
  for (QChar ch : Address) {
    if (ch.unicode() > 0x20 && ch != u'<' && ch != u'>' && ch != u',' && ch != u';') address += ch;
  }
  const qsizetype at = address.lastIndexOf(u'@');
  if (at >= 0 && !IsPrintableAscii(address.mid(at + 1))) {
    const QByteArray ace = QUrl::toAce(address.mid(at + 1));
    if (!ace.isEmpty()) return address.left(at).toUtf8() + '@' + ace;
  }
  return address.toUtf8();
}

QByteArray PercentEncoded(const QByteArray& Bytes) {
  // Characters of the first list stay as they are, those of the second are encoded; '%', the
  // quotes and the blank would otherwise be misread in a parameter value.
  return Bytes.toPercentEncoding("!#$&+-.^_`|~", "*'%()<>@,;:\\\"/[]?={} ");
}

}  // namespace

QByteArray CharsetFor(const QByteArray& Preferred, const QString& Text) {
  if (Preferred.isEmpty()) return "utf-8";
  const std::optional<NamedCharset> codec = NamedCharset::Find(Preferred);
  if (!codec) return "utf-8";
  try {
    // Only a trial: the bytes are dropped, and a character the charset lacks leads to utf-8.
    codec->Encode(Text);
    return Preferred.toLower();
  } catch (const ECharsetError&) {
    return "utf-8";
  }
}

QByteArray TextHeader(const QByteArray& Name, const QString& Value, const QByteArray& Charset) {
  THeaderFolder folder(Name);
  const QString value = CleanValue(Value);
  if (!NeedsWords(value)) {
    // Runs of blanks survive as empty words: "a  b" gives "a", "" and "b", and Add writes one
    // blank for each.
    const QStringList words = value.split(u' ');
    for (const QString& word : words) folder.Add(word.toLatin1());
  } else {
    for (const QByteArray& word : EncodedWords(value, CharsetFor(Charset, value))) folder.Add(word);
  }
  return folder.Finish();
}

QByteArray TokenHeader(const QByteArray& Name, const QString& Value) {
  const QString value = CleanValue(Value);
  if (!IsPrintableAscii(value)) return TextHeader(Name, value, "utf-8");
  THeaderFolder folder(Name);
  // Unlike in TextHeader, runs of blanks shrink to one, and "=?" is left as it stands.
  for (const QString& token : value.split(u' ', Qt::SkipEmptyParts)) folder.Add(token.toLatin1());
  return folder.Finish();
}

QByteArray AddressHeader(const QByteArray& Name, const QString& AddressText, const QByteArray& Charset) {
  const QList<TMailAddress> addresses = ParseAddressList(AddressText);
  THeaderFolder folder(Name);
  bool any = false;
  for (qsizetype i = 0; i < addresses.size(); ++i) {
    const QByteArray address = AddressAtom(addresses[i].Address);
    if (address.isEmpty()) continue;
    const QByteArray comma = i + 1 < addresses.size() ? "," : "";
    const QString name = CleanValue(addresses[i].Name).trimmed();
    if (name.isEmpty()) {
      folder.Add(address + comma);
    } else {
      const QList<QByteArray> phrase = PhraseAtoms(name, CharsetFor(Charset, name));
      for (const QByteArray& atom : phrase) folder.Add(atom);
      folder.Add('<' + address + '>' + comma);
    }
    any = true;
  }
  // Without a usable address the result is empty, not a header without a value, so a caller can
  // tell the two apart.
  return any ? folder.Finish() : QByteArray();
}

QByteArray ParameterHeader(const QByteArray& Name, const QByteArray& Value, const TMimeParameters& Parameters) {
  THeaderFolder folder(Name);
  QList<QByteArray> atoms{Value};
  for (const auto& [name, rawValue] : Parameters) {
    const QString value = CleanValue(rawValue);
    if (IsPrintableAscii(value) && value.size() <= kMaxPlainParameter) {
      QByteArray quoted = name + "=\"";
      for (QChar ch : value) {
        if (ch == u'"' || ch == u'\\') quoted += '\\';
        quoted += static_cast<char>(ch.unicode());
      }
      atoms.append(quoted + '"');
      continue;
    }
    // RFC 2231: name*0*=utf-8''..., name*1*=..., cut between characters.
    QList<QByteArray> pieces;
    QByteArray piece;
    for (qsizetype i = 0; i < value.size();) {
      const qsizetype length =
          (value[i].isHighSurrogate() && i + 1 < value.size() && value[i + 1].isLowSurrogate()) ? 2 : 1;
      const QByteArray encoded = PercentEncoded(value.mid(i, length).toUtf8());
      // A character has at most 4 bytes, 12 characters when percent-encoded, so piece is never
      // empty here and no character is split.
      if (piece.size() + encoded.size() > kMaxPlainParameter) {
        pieces.append(piece);
        piece.clear();
      }
      piece += encoded;
      i += length;
    }
    pieces.append(piece);
    // One piece needs no number: "ż.txt" for filename gives filename*=utf-8''%C5%BC.txt. 130 plain
    // letters make pieces of 60, 60 and 10, numbered 0 to 2, with the charset on the first alone.
    if (pieces.size() == 1) {
      atoms.append(name + "*=utf-8''" + pieces.first());
    } else {
      for (qsizetype i = 0; i < pieces.size(); ++i) {
        atoms.append(name + '*' + QByteArray::number(i) + "*=" + (i == 0 ? "utf-8''" : "") + pieces[i]);
      }
    }
  }
  for (qsizetype i = 0; i < atoms.size(); ++i) folder.Add(atoms[i] + (i + 1 < atoms.size() ? ";" : ""));
  return folder.Finish();
}

}  // namespace vl
