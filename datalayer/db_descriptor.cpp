/*
 * Holds a descriptor's values and fixes the order of opening and closing, while a derived class
 * supplies ReadRecord and may hook in through AfterOpen and BeforeClose. Open goes from file to
 * record to Active_, so a record must have passed before the hook runs. Record text becomes
 * QString, but the password stays a padded byte field.
 */
#include "datalayer/db_descriptor.h"

#include "datalayer/engine_text.h"
#include "foundation/message_table.h"

namespace vl {
namespace {

constexpr int kCannotOpenMessage = 64254;
constexpr int kDamagedMessage = 64248;

TDescriptorFile::TAccess AccessOf(TDBOpenMode Mode) {
  switch (Mode) {
    case omExclusive:
      return TDescriptorFile::TAccess::kExclusive;
    case omReadWrite:
      return TDescriptorFile::TAccess::kShared;
    case omReadOnly:
      break;
  }
  return TDescriptorFile::TAccess::kReadOnly;
}

}  // namespace

TVlDBDescr::TVlDBDescr(orvane::TComponent* Owner, int PasswordWidth)
    : orvane::TComponent(Owner), PasswordWidth_(PasswordWidth) {
  // Reaches this class's SetDefaults even when a derived class overrides it, because the derived
  // part does not exist yet.
  SetDefaults();
}

TVlDBDescr::~TVlDBDescr() { BeginDestroy(); }

void TVlDBDescr::Raise(int MessageId) { throw EVelmoError(MessageText(MessageId)); }

void TVlDBDescr::TakeRecord(const TDescr2Record& Record) {
  Version_ = FromCp1250(Record.Version);
  PasswordField_ = PasswordField(Record.Password, PasswordWidth_);
  Owner_ = FromCp1250(Record.Owner);
  Language_ = Record.Language;
  LastBackup_ = Record.LastBackup;
}

QString TVlDBDescr::DBPassword() const { return FromCp1250(PasswordField_).trimmed(); }

void TVlDBDescr::SetDBPassword(const QString& Value) {
  PasswordField_ = PasswordField(ToCp1250(Value), PasswordWidth_);
}

void TVlDBDescr::SetDefaults() {
  File_.Close();
  Active_ = false;
  FileName_.clear();
  OpenMode_ = omReadWrite;
  Owner_.clear();
  PasswordField_ = QByteArray(PasswordWidth_, ' ');
  Version_ = QStringLiteral("3.0");
  LastBackup_ = 0;
  Language_ = 1045;
}

void TVlDBDescr::Open() {
  Close();
  if (!File_.Open(FileName_, AccessOf(OpenMode_))) {
    if (OpenMode_ != omReadWrite || !File_.Open(FileName_, TDescriptorFile::TAccess::kReadOnly)) {
      Raise(kCannotOpenMessage);
    }
    // The downgrade lasts: later opens are read-only too, until SetOpenMode or SetDefaults changes
    // the mode.
    OpenMode_ = omReadOnly;
  }
  if (!ReadRecord()) {
    File_.Close();
    Raise(kDamagedMessage);
  }
  Active_ = true;
  AfterOpen();
}

void TVlDBDescr::Close() {
  // The hook runs while File_ is still open; an Open that failed on file or record left Active_
  // false, so it is skipped then.
  if (Active_) BeforeClose();
  File_.Close();
  Active_ = false;
}

}  // namespace vl
