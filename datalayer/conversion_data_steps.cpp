/*
 * Rewrites the rows of one converted table in place, choosing the step by the table's name; a name
 * without a branch changes nothing. Most steps run through ForEachRow, which puts each row into
 * edit state, lets the step set fields and posts it. Passwords and texts must be converted once
 * only: a second pass would decode already recoded passwords as legacy ones and treat finished
 * HTML as plain text.
 */
#include "datalayer/conversion_data_steps.h"

#include <string>

#include "datalayer/engine_text.h"
#include "foundation/text_codec.h"
#include "mail/engine/address_list.h"
#include "mail/engine/msg_body.h"

namespace vl {
namespace {

QByteArray Bytes(const std::string& Text) { return QByteArray(Text.data(), static_cast<qsizetype>(Text.size())); }
std::string Text(const QByteArray& Bytes) { return Bytes.toStdString(); }

template <typename TStep>
void ForEachRow(orvane::TORVANETable& Table, TStep&& Step) {
  for (Table.First(); !Table.Eof(); Table.Next()) {
    Table.Edit();
    Step(Table);
    Table.Post();
  }
}

// A null password stays null; any other value is decoded with the legacy codec and encoded again
// with the current one.
void RecodePassword(orvane::TDataSet& Row, const char* Column) {
  orvane::TField& field = Row.FieldByName(Column);
  if (field.IsNull()) return;
  field.SetAsString(Text(EncryptString(DecryptLegacyString(Bytes(field.AsString())))));
}

void CutUid(orvane::TDataSet& Row) {
  orvane::TField& field = Row.FieldByName("uid");
  if (field.IsNull()) return;
  const std::string uid = field.AsString();
  // For example, "77.host,S=512" becomes "77.host"; a uid without the marker is left as it is, so
  // repeating the cut does no harm.
  const std::size_t size = uid.find(",S=");
  if (size != std::string::npos) field.SetAsString(uid.substr(0, size));
}

void SetRecipientSort(orvane::TDataSet& Row) {
  TMailAddress first;
  // When no address can be parsed, recipient_sort keeps its present value.
  if (!ParseFirstAddress(FromCp1250(Row.FieldByName("recipients").AsString()), first)) return;
  const QString sort = first.Name.isEmpty() ? first.Address : first.Name;
  Row.FieldByName("recipient_sort").SetAsString(ToCp1250String(sort.left(100)));
}

void ConvertText(orvane::TDataSet& Row, const char* Column, int SubjectLimit) {
  orvane::TField& field = Row.FieldByName(Column);
  QList<QByteArray> lines = SplitStoredLines(Bytes(field.AsString()));
  if (!lines.isEmpty()) {
    Row.FieldByName("subject").SetAsString(Text(lines.first().left(SubjectLimit)));
    // The body is emptied only when the subject holds the whole text. With a limit of 100, a
    // single line of 80 bytes moves to the subject, while one of 120 bytes gives its first 100 to
    // the subject and also stays whole in the body, as do several lines.
    if (lines.size() == 1 && lines.first().size() <= SubjectLimit) lines.clear();
  }
  TMsgBody composer;
  composer.Body = lines;
  composer.Format = kBodyPlain;
  composer.FontName = QStringLiteral("Arial");
  composer.FontSize = 2;
  field.SetAsString(Text(composer.HTMLText().join("\r\n")));
}

void AddSpamFolder(orvane::TORVANETable& Folders, double Now) {
  for (Folders.First(); !Folders.Eof(); Folders.Next()) {
    // The name is compared exactly, and a match ends the step, so a repeated run adds no second
    // folder.
    if (Folders.FieldByName("folder_name").AsString() == "Spam") return;
  }
  Folders.Append();
  Folders.FieldByName("folder_type").SetAsString("L");
  Folders.FieldByName("folder_name").SetAsString("Spam");
  Folders.FieldByName("parent_folder").SetAsInteger(2);
  Folders.FieldByName("picture_id").SetAsInteger(6);
  Folders.FieldByName("created_on").SetAsFloat(Now);
  Folders.FieldByName("last_modify").SetAsFloat(Now);
  Folders.Post();
}

}  // namespace

QList<QByteArray> SplitStoredLines(const QByteArray& Text) {
  QList<QByteArray> lines;
  QByteArray line;
  for (qsizetype i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (c != '\r' && c != '\n') {
      line.append(c);
      continue;
    }
    // CR LF counts as one break, so "a\r\n\r\nb\n" gives "a", an empty line and "b".
    if (c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
    lines.append(line);
    line.clear();
  }
  if (!line.isEmpty()) lines.append(line);
  return lines;
}

void FillConvertedTable(orvane::TORVANETable& Table, double Now) {
  const std::string& name = Table.TableName();
  if (name == "accounts") {
    ForEachRow(Table, [](orvane::TDataSet& Row) {
      RecodePassword(Row, "password_in");
      RecodePassword(Row, "password_out");
    });
  } else if (name == "safe") {
    ForEachRow(Table, [](orvane::TDataSet& Row) { RecodePassword(Row, "password"); });
  } else if (name == "appointments" || name == "tasks") {
    ForEachRow(Table, [](orvane::TDataSet& Row) { ConvertText(Row, "description", 256); });
  } else if (name == "notes") {
    ForEachRow(Table, [](orvane::TDataSet& Row) { ConvertText(Row, "note", 100); });
  } else if (name == "mail_folders") {
    AddSpamFolder(Table, Now);
  } else if (name == "mail_messages") {
    ForEachRow(Table, [](orvane::TDataSet& Row) {
      CutUid(Row);
      SetRecipientSort(Row);
    });
  } else if (name == "mail_synchronize") {
    ForEachRow(Table, [](orvane::TDataSet& Row) { CutUid(Row); });
  }
}

}  // namespace vl
