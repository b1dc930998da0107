/*
 * Turns a search definition into line-based text and back. SaveToText builds a list of lines, with
 * WriteCollection laying out the items and Quote encoding the quoted strings. LoadFromText walks
 * such text through one Reader, whose position is shared with ReadCollection and ReadItem, so both
 * must consume exactly their own lines, closing line included, before control returns. Parse
 * errors leave through Reader::Fail, which adds the number of the line last read. The item list
 * itself checks an index before it reads or deletes.
 */
#include "foundation/find_def.h"

#include <stdexcept>
#include <string>
#include <utility>

#include <QStringList>

#include "foundation/vl_types.h"

namespace vl {
namespace {

// Indexed by the numeric value of TFindConditionType, both when writing and when ReadItem turns a
// name back into the enum. The order must match the enum, and the bound 4 of the loop in ReadItem
// must match the number of names.
const char* const kConditionNames[] = {"fctDate", "fctSize", "fctText", "fctStatus"};

// Walks the text once; open tells whether a quoted part has been started and not yet closed. A
// line feed followed by 5 becomes #10'5', where the quote keeps the 5 from being read as a digit
// of the code.
QString Quote(const QString& text) {
  // Unquote rejects an empty value, so empty text still needs its pair of quotes.
  if (text.isEmpty()) {
    return QStringLiteral("''");
  }
  QString result;
  bool open = false;
  for (const QChar ch : text) {
    // Control characters go out as codes, so a line break inside a text never splits the stored
    // line, which Reader cuts at line feeds.
    if (ch.unicode() < 0x20) {
      if (open) {
        result += u'\'';
        open = false;
      }
      result += u'#' + QString::number(ch.unicode());
    } else {
      if (!open) {
        result += u'\'';
        open = true;
      }
      result += ch == u'\'' ? QStringLiteral("''") : QString(ch);
    }
  }
  if (open) {
    result += u'\'';
  }
  return result;
}

// Reads the stored text back; false for a value of another form.
bool Unquote(const QString& value, QString& text) {
  // text fills up while parsing goes on, so after a false return it may hold a partial result;
  // Reader::Text throws before handing that on.
  text.clear();
  qsizetype p = 0;
  const qsizetype n = value.size();
  if (n == 0) {
    return false;
  }
  while (p < n) {
    if (value[p] == u'\'') {
      ++p;
      while (true) {
        if (p >= n) {
          return false;
        }
        if (value[p] == u'\'') {
          // A doubled quote inside a part stands for one. For '''a' the first quote opens the
          // part, the next two give one quote, then comes a, and the last quote closes.
          if (p + 1 < n && value[p + 1] == u'\'') {
            text += u'\'';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        text += value[p++];
      }
    } else if (value[p] == u'#') {
      const qsizetype start = ++p;
      while (p < n && value[p].isDigit()) {
        ++p;
      }
      bool ok = false;
      // A # with no digit behind it leaves an empty string here, for which toInt reports failure.
      const int code = value.mid(start, p - start).toInt(&ok);
      // The code must fit one UTF-16 unit, because Quote works unit by unit.
      if (!ok || code < 0 || code > 0xffff) {
        return false;
      }
      text += QChar(static_cast<char16_t>(code));
    } else {
      return false;
    }
  }
  return true;
}

// Cursor over the lines of one text. index_ is the next line to read, line_ the 1-based number of
// the line last returned, kept for the message in Fail.
class Reader {
 public:
  explicit Reader(const QString& text) : lines_(text.split(u'\n')) {}

  [[noreturn]] void Fail(const QString& what) const {
    throw EVelmoError(QStringLiteral("Błędny opis definicji wyszukiwania (wiersz %1): %2").arg(line_).arg(what));
  }
  // The next non-blank line, trimmed; empty at the end.
  QString Next() {
    while (index_ < lines_.size()) {
      // Trimming drops the indentation and also the carriage return that CRLF line ends leave
      // after the split.
      const QString line = lines_[index_++].trimmed();
      line_ = static_cast<int>(index_);
      if (!line.isEmpty()) {
        return line;
      }
    }
    line_ = static_cast<int>(lines_.size());
    return {};
  }
  void Split(const QString& line, QString& name, QString& value) const {
    // The first equals sign separates, so a value may contain more of them: Filter = 'a=b' gives
    // the name Filter and the value 'a=b'. A sign at position 0 would mean an empty name and fails
    // like a missing one.
    const qsizetype eq = line.indexOf(u'=');
    if (eq <= 0) {
      Fail(QStringLiteral("oczekiwano \"nazwa = wartość\""));
    }
    name = line.left(eq).trimmed();
    value = line.mid(eq + 1).trimmed();
  }
  QString Text(const QString& value) const {
    QString text;
    if (!Unquote(value, text)) {
      Fail(QStringLiteral("błędny tekst ") + value);
    }
    return text;
  }

 private:
  QStringList lines_;
  qsizetype index_ = 0;
  int line_ = 0;
};

// Reads property lines up to the end of one item, whose "item" line ReadCollection has already
// taken. An absent property keeps its default from TFindDefItem, and one given twice keeps the
// later value. last reports that "end>" closed the collection together with the item.
void ReadItem(Reader& reader, TFindDefItem& item, bool& last) {
  while (true) {
    QString line = reader.Next();
    if (line.isEmpty()) {
      reader.Fail(QStringLiteral("brak \"end\""));
    }
    if (line == QStringLiteral("end") || line == QStringLiteral("end>")) {
      last = line.endsWith(u'>');
      return;
    }
    QString name;
    QString value;
    reader.Split(line, name, value);
    if (name == QStringLiteral("ConditionType")) {
      int found = -1;
      for (int i = 0; i < 4; ++i) {
        if (value == QLatin1String(kConditionNames[i])) found = i;
      }
      if (found < 0) {
        reader.Fail(QStringLiteral("nieznany rodzaj warunku ") + value);
      }
      item.ConditionType = static_cast<TFindConditionType>(found);
    } else if (name == QStringLiteral("Criterion")) {
      item.Criterion = reader.Text(value);
    } else if (name == QStringLiteral("FieldNames")) {
      item.FieldNames = reader.Text(value);
    } else if (name == QStringLiteral("Filter")) {
      item.Filter = reader.Text(value);
    } else if (name == QStringLiteral("Mask")) {
      item.Mask = reader.Text(value);
    } else if (name == QStringLiteral("MaxLength")) {
      bool ok = false;
      item.MaxLength = value.toInt(&ok);
      if (!ok) {
        reader.Fail(QStringLiteral("błędna liczba ") + value);
      }
    } else if (name == QStringLiteral("TableName")) {
      item.TableName = reader.Text(value);
    } else if (name == QStringLiteral("IsNumber")) {
      if (value != QStringLiteral("True") && value != QStringLiteral("False")) {
        reader.Fail(QStringLiteral("błędna wartość logiczna ") + value);
      }
      item.IsNumber = value == QStringLiteral("True");
    } else {
      reader.Fail(QStringLiteral("nieznana właściwość ") + name);
    }
  }
}

void ReadCollection(Reader& reader, const QString& value, TFindDefCollect& items) {
  items.Clear();
  if (value == QStringLiteral("<>")) {
    return;
  }
  if (value != QStringLiteral("<")) {
    reader.Fail(QStringLiteral("oczekiwano \"<\""));
  }
  bool last = false;
  while (!last) {
    if (reader.Next() != QStringLiteral("item")) {
      reader.Fail(QStringLiteral("oczekiwano \"item\""));
    }
    // The reference from Add stays valid during the call because nothing is appended to the list
    // until ReadItem returns.
    ReadItem(reader, items.Add(), last);
  }
}

void WriteCollection(QStringList& out, const TFindDefCollect& items) {
  // Without items there is no end line to carry the closing bracket, so the empty list has a
  // one-line form of its own.
  if (items.Count() == 0) {
    out.append(QStringLiteral("  FindDefs = <>"));
    return;
  }
  out.append(QStringLiteral("  FindDefs = <"));
  for (int i = 0; i < items.Count(); ++i) {
    const TFindDefItem& item = items[i];
    out.append(QStringLiteral("    item"));
    out.append(QStringLiteral("      ConditionType = ") + QLatin1String(kConditionNames[item.ConditionType]));
    out.append(QStringLiteral("      Criterion = ") + Quote(item.Criterion));
    out.append(QStringLiteral("      FieldNames = ") + Quote(item.FieldNames));
    out.append(QStringLiteral("      Filter = ") + Quote(item.Filter));
    out.append(QStringLiteral("      Mask = ") + Quote(item.Mask));
    out.append(QStringLiteral("      MaxLength = ") + QString::number(item.MaxLength));
    out.append(QStringLiteral("      TableName = ") + Quote(item.TableName));
    out.append(QStringLiteral("      IsNumber = ") + (item.IsNumber ? QStringLiteral("True") : QStringLiteral("False")));
    // The bracket on the last end line is what stops the loop in ReadCollection.
    out.append(i + 1 == items.Count() ? QStringLiteral("    end>") : QStringLiteral("    end"));
  }
}

}  // namespace

// The reference points into the list's storage, so don't keep it across a further Add, Delete or
// Clear.
TFindDefItem& TFindDefCollect::Add() {
  items_.append(TFindDefItem());
  return items_.back();
}

TFindDefItem& TFindDefCollect::Items(int index) {
  if (index < 0 || index >= Count()) {
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  }
  return items_[index];
}

const TFindDefItem& TFindDefCollect::Items(int index) const {
  if (index < 0 || index >= Count()) {
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  }
  return items_[index];
}

void TFindDefCollect::Delete(int index) {
  // Called for its range check alone, which throws before anything is removed.
  Items(index);
  items_.removeAt(index);
}

QString TFindDef::SaveToText() const {
  QStringList out;
  out.append(QStringLiteral("object ") + Name);
  out.append(QStringLiteral("  Filter = ") + Quote(Filter));
  WriteCollection(out, findDefs_);
  out.append(QStringLiteral("  ResultField = ") + Quote(ResultField));
  WriteCollection(out, findDefs_);
  out.append(QStringLiteral("end"));
  return out.join(u'\n') + u'\n';
}

void TFindDef::LoadFromText(const QString& text) {
  Reader reader(text);
  // Parsing fills this separate object, which is moved over the current one only after the closing
  // "end" was read. A throw on the way therefore discards just the partial copy.
  TFindDef loaded;
  const QString header = reader.Next();
  if (!header.startsWith(QStringLiteral("object"))) {
    reader.Fail(QStringLiteral("oczekiwano \"object\""));
  }
  // Cuts off the six letters of "object"; the trimmed rest of the line is the name, which may be
  // empty.
  loaded.Name = header.mid(6).trimmed();
  while (true) {
    const QString line = reader.Next();
    // Next skips blank lines, so an empty result can only mean that the text ran out before "end".
    if (line.isEmpty()) {
      reader.Fail(QStringLiteral("brak \"end\""));
    }
    if (line == QStringLiteral("end")) {
      break;
    }
    QString name;
    QString value;
    reader.Split(line, name, value);
    if (name == QStringLiteral("Filter")) {
      loaded.Filter = reader.Text(value);
    } else if (name == QStringLiteral("ResultField")) {
      loaded.ResultField = reader.Text(value);
    } else if (name == QStringLiteral("FindDefs")) {
      ReadCollection(reader, value, loaded.findDefs_);
    } else {
      reader.Fail(QStringLiteral("nieznana właściwość ") + name);
    }
  }
  *this = std::move(loaded);
}

}  // namespace vl
