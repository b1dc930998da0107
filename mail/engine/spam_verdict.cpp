/*
 * Gathers what the score depends on and lets the first matching rule decide. SpamInputsOf copies
 * the fields out of a parsed message; CalcSpamScore then tries the white list, the black list, the
 * sender's domain, the charset and the headers, in that order. Because the white list comes first,
 * a sender found there gets 0 even if a later rule would give 100.
 */
#include "mail/engine/spam_verdict.h"

#include "datalayer/engine_text.h"
#include "datalayer/spam_classifier.h"
#include "datalayer/vl_database.h"
#include "dbengine/sql/field.h"
#include "dbengine/sql/variant.h"
#include "foundation/vl_settings.h"
#include "mail/engine/address_list.h"
#include "mail/engine/id_db_message.h"

namespace vl {

namespace {

bool InTable(TVlTable* Table, const char* Column, const QString& Value) {
  // An empty value is refused here, so a message without a sender cannot match a row whose column
  // is blank.
  if (Table == nullptr || Value.isEmpty()) return false;
  return Table->Locate(Column, orvane::TVariant(ToCp1250String(Value)), orvane::loCaseInsensitive);
}

bool IsOwnAccount(TVlTable* Accounts, const QString& Address) {
  if (Accounts == nullptr) return false;
  // The walk moves the caller's table, so its position is remembered here and restored afterwards.
  const orvane::TBookmark mark = Accounts->Bookmark();
  bool own = false;
  for (Accounts->First(); !Accounts->Eof() && !own; Accounts->Next()) {
    own = FromCp1250(Accounts->FieldByName("from_address").AsString()).compare(Address, Qt::CaseInsensitive) == 0;
  }
  Accounts->GotoBookmark(mark);
  return own;
}

bool ListHolds(const QStringList& List, const QString& Value) {
  for (const QString& item : List) {
    // Entries are compared without surrounding blanks, and blank entries are passed over.
    if (!item.trimmed().isEmpty() && item.trimmed().compare(Value, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

}  // namespace

TSpamInputs SpamInputsOf(const TIdDBMessage& Message) {
  const TMimeMessage& m = Message.Message();
  TSpamInputs inputs;
  TMailAddress sender;
  // When From holds no readable address, Sender stays empty and the rules that look at the sender
  // do not apply.
  if (ParseFirstAddress(m.From, sender)) inputs.Sender = sender.Address;
  inputs.Subject = m.Subject;
  inputs.Body = Message.BodyText;
  for (const TMimeHeader& h : m.Headers) inputs.Headers << h.Name + QLatin1Char('=') + h.Value;
  for (const QString& name : Message.PartFileNames) {
    if (!name.isEmpty()) inputs.AttachmentNames << name;
  }
  inputs.CharSet = QString::fromLatin1(Message.CharSet());
  return inputs;
}

double CalcSpamScore(TSpamClassifier& Classifier, const TVlSettings& Settings, const TSpamLists& Lists,
                     const TSpamInputs& Inputs) {
  if (Classifier.SpamBody() != nullptr && Classifier.SpamBody()->Active()) Classifier.SpamBody()->Refresh();
  if (Classifier.SpamSub() != nullptr && Classifier.SpamSub()->Active()) Classifier.SpamSub()->Refresh();
  Classifier.SetAutoLearn(Settings.AntiSpamAutoLearn);
  const QString& sender = Inputs.Sender;
  const bool known = InTable(Lists.Contacts, "number", sender);
  // A user's own address is denied the 0, but it is not condemned: it goes on through the rules
  // below.
  if (Settings.IncludeWhiteList && !sender.isEmpty() && !IsOwnAccount(Lists.Accounts, sender) &&
      (InTable(Lists.WhiteList, "email", sender) || (Settings.KnownAsWhiteList && known))) {
    return 0;
  }
  if (Settings.IncludeBlackList && !sender.isEmpty() &&
      (InTable(Lists.BlackList, "email", sender) || (Settings.UnknownAsBlackList && !known))) {
    return 100;
  }
  const qsizetype dot = sender.lastIndexOf(QLatin1Char('.'));
  if (dot >= 0 && ListHolds(Settings.BlockedCountries, sender.mid(dot + 1))) return 100;
  if (!Inputs.CharSet.isEmpty() && ListHolds(Settings.BlockedLanguages, Inputs.CharSet)) return 100;
  if (Settings.BlockHeaders) {
    // Each line reads "name=value", so an entry that spans both needs the equals sign, as in
    // "Subject=Hello".
    const QString headers = Inputs.Headers.join(QStringLiteral("\r\n"));
    for (const QString& entry : Settings.BlockedHeaders) {
      // A blank line would occur in every message.
      if (!entry.trimmed().isEmpty() && headers.contains(entry)) return 100;
    }
  }
  // The call takes no inputs, so the classifier must already hold the message being scored.
  return Classifier.CalcScore();
}

}  // namespace vl
