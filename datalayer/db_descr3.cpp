/*
 * Reads, writes and creates the current descriptor record, moving values between the object's
 * fields and a record structure. Text is converted to the tables' code page on writing, while the
 * password field is passed on as stored.
 */
#include "datalayer/db_descr3.h"

#include "datalayer/descriptor_record.h"
#include "datalayer/engine_text.h"

namespace vl {
namespace {

constexpr int kCannotCreateMessage = 64245;

}  // namespace

TVlDBDescr3::TVlDBDescr3(orvane::TComponent* Owner) : TVlDBDescr(Owner, kDescr3PasswordWidth) {
  // The base constructor can't reach this override, so the defaults are set again here.
  TVlDBDescr3::SetDefaults();
}

TVlDBDescr3::~TVlDBDescr3() {
  BeginDestroy();
  Close();
}

void TVlDBDescr3::SetDefaults() {
  TVlDBDescr::SetDefaults();
  LastCompact_ = 0;
  LargeFileSupport_ = true;
}

bool TVlDBDescr3::ReadRecord() {
  const std::optional<TDescr3Record> record = ReadDescr3Record(File_.Read(kDescr3Size));
  // Returning before any assignment keeps the previous values when the record is damaged.
  if (!record) return false;
  TakeRecord(*record);
  LastCompact_ = record->LastCompact;
  LargeFileSupport_ = record->LargeFileSupport;
  return true;
}

bool TVlDBDescr3::Write() {
  if (!File_.IsOpen()) return false;
  TDescr3Record record;
  record.Version = ToCp1250(Version_);
  record.Password = PasswordField_;
  record.Owner = ToCp1250(Owner_);
  record.Language = Language_;
  record.LastBackup = LastBackup_;
  record.LastCompact = LastCompact_;
  record.LargeFileSupport = LargeFileSupport_;
  return File_.WriteAtStart(ComposeDescr3Record(record));
}

void TVlDBDescr3::CreateFile() {
  if (OpenMode_ == omReadOnly) Raise(kCannotCreateMessage);
  Close();
  // File name and mode are carried over SetDefaults, so the new file gets default contents under
  // the caller's name.
  const QString fileName = FileName_;
  const TDBOpenMode mode = OpenMode_;
  SetDefaults();
  FileName_ = fileName;
  OpenMode_ = mode;
  if (!File_.Create(FileName_)) Raise(kCannotCreateMessage);
  const bool written = Write();
  // The file is closed before the result is checked, so a failed write doesn't leave it open.
  File_.Close();
  if (!written) Raise(kCannotCreateMessage);
}

}  // namespace vl
