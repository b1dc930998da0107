// The spam score of a received message: the lists and settings first, the
// trained classifier otherwise.
//
// Contract (CalcSpamScore):
// - 0 for a white-listed sender (with IncludeWhiteList: in `white_list`, or
//   with KnownAsWhiteList an e-mail contact), unless the sender is the From
//   address of one of the identity's accounts.
// - Else 100 when the sender is black-listed (IncludeBlackList: in
//   `black_list`, or with UnknownAsBlackList no contact), its top-level
//   domain is in BlockedCountries, the message charset in BlockedLanguages,
//   or (BlockHeaders) a non-blank BlockedHeaders entry occurs in the header
//   lines; lists compare without regard to case.
// - Else the classifier's score of the prepared message.
// - Tables may be null: that list then holds nothing.
#pragma once

#include <QString>
#include <QStringList>

namespace vl {

class TIdDBMessage;
class TSpamClassifier;
class TVlSettings;
class TVlTable;

struct TSpamInputs {
  QString Sender;  // the sender's address
  QString Subject;
  QStringList Body;
  QStringList Headers;  // "name=value"
  QStringList AttachmentNames;
  QString CharSet;
};

struct TSpamLists {
  TVlTable* WhiteList = nullptr;
  TVlTable* BlackList = nullptr;
  TVlTable* Contacts = nullptr;
  TVlTable* Accounts = nullptr;
};

TSpamInputs SpamInputsOf(const TIdDBMessage& Message);
double CalcSpamScore(TSpamClassifier& Classifier, const TVlSettings& Settings, const TSpamLists& Lists,
                     const TSpamInputs& Inputs);

}  // namespace vl
