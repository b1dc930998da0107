// The engine's message table and the composition of a message from the error
// context.  Placeholders are filled by hand, never through a printf-style call,
// so that a context text holding "%" is shown as it is.
#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>

#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"

namespace orvane {
namespace {

// Which context field fills a placeholder.
enum class Arg { kDatabaseName, kTableName, kFieldName, kIndexName, kErrorText, kOSErrorCode, kLine, kColumn };

// One row of the table: a code, its text and the context fields that fill the text. Args runs
// parallel to the placeholders, its first entry belonging to the leftmost one, so a rewording that
// makes two placeholders change places must swap their entries too.
struct TMessage {
  std::uint16_t Code;
  // The letter after the percent sign selects no formatting: %s and %u both just mark a place, and
  // what goes there depends on Args alone.
  const char* Text;
  // An initializer_list refers to its elements and does not own them. The lists written inside
  // kMessages live as long as the table does, which is why a row can be handed out by pointer at
  // any time.
  std::initializer_list<Arg> Args;
};

// Rows may stand in any order, since the lookup compares codes one after the other. A new row
// needs one entry in Args per placeholder, in reading order: ORVANE_INVALIDFILTER has four (table
// name, error text, line, column), while ORVANE_OSUNKNOWN takes its number first and the table
// name second. A text without placeholders carries an empty list.
const TMessage kMessages[] = {
    {ORVANE_BOF, "Beginning of table '%s' unexpectedly encountered", {Arg::kTableName}},
    {ORVANE_EOF, "End of table '%s' unexpectedly encountered", {Arg::kTableName}},
    {ORVANE_KEYORRECDELETED, "Record has been changed or deleted by another user, session, or table cursor in the table '%s'", {Arg::kTableName}},
    {ORVANE_NOCURRREC, "No current record in the table '%s'", {Arg::kTableName}},
    {ORVANE_RECNOTFOUND, "Record not found in the table '%s'", {Arg::kTableName}},
    {ORVANE_ENDOFBLOB, "End of BLOB field in the table '%s' reached prematurely", {Arg::kTableName}},
    {ORVANE_HEADERCORRUPT, "Header information corrupt in the table '%s'", {Arg::kTableName}},
    {ORVANE_FILECORRUPT, "Data record buffers corrupt in the table '%s'", {Arg::kTableName}},
    {ORVANE_MEMOCORRUPT, "BLOB block buffers corrupt in the table '%s'", {Arg::kTableName}},
    {ORVANE_INDEXCORRUPT, "Index page buffers corrupt in the table '%s'", {Arg::kTableName}},
    {ORVANE_READERR, "Error reading from the table or backup file '%s'", {Arg::kTableName}},
    {ORVANE_WRITEERR, "Error writing to the table or backup file '%s'", {Arg::kTableName}},
    {ORVANE_RECTOOBIG, "Maximum record size exceeded in the table '%s'", {Arg::kTableName}},
    {ORVANE_TABLEFULL, "The table '%s' is full and cannot contain any more data", {Arg::kTableName}},
    {ORVANE_DATABASEFULL, "The database '%s' is full and cannot contain any more tables", {Arg::kDatabaseName}},
    {ORVANE_INTERNALLIMIT, "Too many filters defined for the table '%s'", {Arg::kTableName}},
    {ORVANE_INDEXLIMIT, "Maximum or minimum limits on the index page size, the number of indexes, or the number of fields in an index exceeded in the table '%s'", {Arg::kTableName}},
    {ORVANE_FLDLIMIT, "Maximum or minimum limits on number of fields exceeded in the table '%s'", {Arg::kTableName}},
    {ORVANE_OPENBLOBLIMIT, "Too many BLOBs opened in the table '%s'", {Arg::kTableName}},
    {ORVANE_BLOBLIMIT, "Too many BLOB fields or invalid BLOB block size specified for the table '%s'", {Arg::kTableName}},
    {ORVANE_KEYVIOL, "Duplicate key found in the index '%s' of the table '%s'", {Arg::kIndexName, Arg::kTableName}},
    {ORVANE_MINVALERR, "The value for the field '%s' in the table '%s' is below the minimum allowable value", {Arg::kFieldName, Arg::kTableName}},
    {ORVANE_MAXVALERR, "The value for the field '%s' in the table '%s' is above the maximum allowable value", {Arg::kFieldName, Arg::kTableName}},
    {ORVANE_REQDERR, "A value must be provided for the field '%s' in the table '%s'", {Arg::kFieldName, Arg::kTableName}},
    {ORVANE_OUTOFRANGE, "Invalid field number or name '%s' specified for the table '%s'", {Arg::kFieldName, Arg::kTableName}},
    {ORVANE_PRIMARYKEYREDEFINE, "A primary index is already defined for the table '%s' and cannot be added again", {Arg::kTableName}},
    {ORVANE_INVALIDBLOBOFFSET, "Invalid BLOB offset into the table '%s' specified", {Arg::kTableName}},
    {ORVANE_INVALIDFLDTYPE, "Invalid field definition specified for the field '%s' in the table '%s'", {Arg::kFieldName, Arg::kTableName}},
    {ORVANE_INVALIDVCHKSTRUCT, "Invalid default expression or min/max constraint specified for the field '%s' in the table '%s'", {Arg::kFieldName, Arg::kTableName}},
    {ORVANE_INDEXNAMEREQUIRED, "The secondary index name is missing or not specified for the table '%s'", {Arg::kTableName}},
    {ORVANE_INVALIDPASSWORD, "Password provided for the table '%s' is invalid", {Arg::kTableName}},
    {ORVANE_INVALIDINDEXNAME, "Invalid secondary index name '%s' specified for the table '%s'", {Arg::kIndexName, Arg::kTableName}},
    {ORVANE_INVALIDIDXDESC, "Invalid field number '%s' specified in the index '%s' for the table '%s'", {Arg::kFieldName, Arg::kIndexName, Arg::kTableName}},
    {ORVANE_INVALIDKEY, "Invalid key size specified in the index '%s' for the table '%s'", {Arg::kIndexName, Arg::kTableName}},
    {ORVANE_INDEXEXISTS, "The secondary index '%s' already exists for the table '%s'", {Arg::kIndexName, Arg::kTableName}},
    {ORVANE_INVALIDBLOBLEN, "Invalid BLOB length in the table '%s'", {Arg::kTableName}},
    {ORVANE_INVALIDBLOBHANDLE, "Invalid BLOB handle for the table '%s' specified", {Arg::kTableName}},
    {ORVANE_TABLEOPEN, "The table '%s' is already in use", {Arg::kTableName}},
    {ORVANE_INVALIDFIELDNAME, "Invalid or duplicate field name '%s' specified for the table '%s'", {Arg::kFieldName, Arg::kTableName}},
    {ORVANE_NOSUCHFILTER, "Invalid filter handle specified for the table '%s'", {Arg::kTableName}},
    {ORVANE_INVALIDFILTER, "Filter error for the table '%s' - %s at line %u, column %u", {Arg::kTableName, Arg::kErrorText, Arg::kLine, Arg::kColumn}},
    {ORVANE_LOCKREADLOCK, "Cannot read lock the lock file for the database '%s'", {Arg::kDatabaseName}},
    {ORVANE_LOCKREADUNLOCK, "Cannot read unlock the lock file for the database '%s'", {Arg::kDatabaseName}},
    {ORVANE_LOCKWRITELOCK, "Cannot write lock the lock file for the database '%s'", {Arg::kDatabaseName}},
    {ORVANE_LOCKWRITEUNLOCK, "Cannot write unlock the lock file for the database '%s'", {Arg::kDatabaseName}},
    {ORVANE_READLOCK, "Cannot read lock the table '%s'", {Arg::kTableName}},
    {ORVANE_READUNLOCK, "Cannot read unlock the table '%s'", {Arg::kTableName}},
    {ORVANE_WRITELOCK, "Cannot write lock the table '%s'", {Arg::kTableName}},
    {ORVANE_WRITEUNLOCK, "Cannot write unlock the table '%s'", {Arg::kTableName}},
    {ORVANE_TRANSLOCK, "Transaction cannot lock the database '%s'", {Arg::kDatabaseName}},
    {ORVANE_TRANSUNLOCK, "Transaction cannot unlock the database '%s'", {Arg::kDatabaseName}},
    {ORVANE_LOCKED, "Cannot lock the table '%s'", {Arg::kTableName}},
    {ORVANE_UNLOCKFAILED, "Cannot unlock the table or record in the table '%s'", {Arg::kTableName}},
    {ORVANE_NEEDEXCLACCESS, "The table '%s' must be opened exclusively", {Arg::kTableName}},
    {ORVANE_RECLOCKFAILED, "Cannot lock record in the table '%s'", {Arg::kTableName}},
    {ORVANE_NOTSUFFTABLERIGHTS, "Insufficient rights to the table '%s', a password is required", {Arg::kTableName}},
    {ORVANE_NOTABLOB, "Invalid BLOB field '%s' specified for the table '%s'", {Arg::kFieldName, Arg::kTableName}},
    {ORVANE_OSENOENT, "Table or backup file '%s' does not exist", {Arg::kTableName}},
    {ORVANE_OSEMFILE, "Too many operating system files open while attempting to open the table '%s'", {Arg::kTableName}},
    {ORVANE_OSEACCES, "Access denied to table or backup file '%s'", {Arg::kTableName}},
    {ORVANE_OSEBADF, "Invalid operating system file handle for the table '%s'", {Arg::kTableName}},
    {ORVANE_OSENOMEM, "There is insufficient operating system memory available for the current operation", {}},
    {ORVANE_OSENODEV, "Access denied to logical operating system device for the table '%s'", {Arg::kTableName}},
    {ORVANE_OSENOTSAM, "The table or backup file '%s' has been moved", {Arg::kTableName}},
    {ORVANE_OSUNKNOWN, "An unknown operating system error %u occurred with the table or backup file '%s'", {Arg::kOSErrorCode, Arg::kTableName}},
    {ORVANE_IMPORTERROR, "An error occurred during the import into the table '%s' - %s", {Arg::kTableName, Arg::kErrorText}},
    {ORVANE_EXPORTERROR, "An error occurred during the export from the table '%s' - %s", {Arg::kTableName, Arg::kErrorText}},
    {ORVANE_LOADSTREAMERROR, "An error occurred during the loading of a stream into the table '%s' - %s", {Arg::kTableName, Arg::kErrorText}},
    {ORVANE_SAVESTREAMERROR, "An error occurred during the saving of the table '%s' to a stream - %s", {Arg::kTableName, Arg::kErrorText}},
    {ORVANE_TRIGGERERROR, "An error occurred during a trigger on the table '%s' - %s", {Arg::kTableName, Arg::kErrorText}},
    {ORVANE_SQLPARSE, "SQL parsing error - %s at line %u, column %u", {Arg::kErrorText, Arg::kLine, Arg::kColumn}},
    {ORVANE_SQLEXEC, "SQL execution error - %s", {Arg::kErrorText}},
    {ORVANE_SQLLIMIT, "SQL limit exceeded - %s", {Arg::kErrorText}},
    {ORVANE_OLDVERSION, "The table '%s' is not the correct version", {Arg::kTableName}},
    {ORVANE_BADSIGNATURE, "The table or backup file '%s' is not valid", {Arg::kTableName}},
    {ORVANE_SEARCHCOLREQD, "Invalid field '%s' specified for the index '%s' in the table '%s'", {Arg::kFieldName, Arg::kIndexName, Arg::kTableName}},
    {ORVANE_TABLEEXISTS, "The table '%s' already exists", {Arg::kTableName}},
    {ORVANE_COMPRESS, "Error compressing data", {}},
    {ORVANE_UNCOMPRESS, "Error uncompressing data", {}},
    {ORVANE_CANNOTLOADLDDRV, "The locale support for the table '%s' is not available or installed", {Arg::kTableName}},};

// Counted in bytes of the finished message, inserted names and error texts included, not of the
// text in the table.
constexpr std::size_t kMaxMessageLength = 254;

// Turns one context field into the text that replaces a placeholder. The numeric fields are
// written in decimal whatever their value, so a line of 0 appears as "0" and is not left out.
std::string ArgText(Arg arg, const TErrorContext& c) {
  switch (arg) {
    case Arg::kDatabaseName: return c.DatabaseName();
    case Arg::kTableName: return c.TableName();
    case Arg::kFieldName: return c.FieldName();
    case Arg::kIndexName: return c.IndexName();
    case Arg::kErrorText: return c.ErrorText();
    case Arg::kOSErrorCode: return std::to_string(c.OSErrorCode);
    case Arg::kLine: return std::to_string(c.Line);
    case Arg::kColumn: return std::to_string(c.Column);
  }
  // Reached only if arg holds none of the listed values. The switch has no default on purpose of
  // checking: a compiler that warns about incomplete enum switches can then point to a new Arg
  // that lacks its case.
  return {};
}

// Returns the row itself, which stays valid for the whole run of the program, or nullptr when no
// row has the code. If two rows shared a code, the first would win and the second would never be
// shown.
const TMessage* FindMessage(std::uint16_t code) {
  for (const TMessage& m : kMessages)
    if (m.Code == code) return &m;
  return nullptr;
}

}  // namespace

// Copies the row's text character by character and puts in the next argument at each placeholder.
// ORVANE_KEYVIOL with the index name ByName and the table name orders gives "Duplicate key found
// in the index 'ByName' of the table 'orders'". Inserted text goes straight to the result and is
// not scanned again, so a table called a%s keeps its name and uses up no argument.
std::string GetErrorMessage(std::uint16_t Code, const TErrorContext& Context) {
  const TMessage* message = FindMessage(Code);
  // For a code without a row the context is not consulted, so neither names nor the operating
  // system error code appear in the message.
  if (message == nullptr) return "An unknown error occurred";
  std::string result;
  // Moves forward by one entry per placeholder and never back; a text that names the same field
  // twice therefore needs that field twice in Args.
  auto next = message->Args.begin();
  for (const char* p = message->Text; *p != '\0'; ++p) {
    // Reading p[1] is valid even at the last character, because it is then the terminating zero.
    // That matches neither letter, so a percent sign at the very end is copied like other text.
    if (p[0] == '%' && (p[1] == 's' || p[1] == 'u')) {
      // The test keeps next from being dereferenced at the end of the list. A placeholder without
      // an entry drops out of the message, and the text around it remains.
      if (next != message->Args.end()) result += ArgText(*next++, Context);
      // Steps onto the letter, and the loop's own increment then passes it. Without this the s or
      // u would show up behind the inserted text.
      ++p;
    } else {
      // There is no escape for the percent sign: in "%%s" the first one is copied and the rest is
      // still a placeholder, and "%d" comes out as written.
      result += *p;
    }
  }
  // Done last so that inserted text counts too: a result of 300 bytes loses its final 46, one of
  // exactly 254 stays whole.
  if (result.size() > kMaxMessageLength) result.resize(kMaxMessageLength);
  return result;
}

}  // namespace orvane
