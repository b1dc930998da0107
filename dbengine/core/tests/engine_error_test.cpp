// Engine messages by code, the exception text, the context cuts and the
// per-thread last OS error.
#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <thread>

#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/os_files.h"

namespace orvane {
namespace {

// The text is the finished message with the sample context's values already in place, so a row
// fails when the wording, the quotes or the chosen context value differ.
struct TExpectedMessage {
  std::uint16_t Code;
  const char* Text;
};

// Every message with the context below filled in: db, tbl, fld, idx, detail,
// OS error 11047, line 7, column 9.
const TExpectedMessage kExpected[] = {
    {8705, "Beginning of table 'tbl' unexpectedly encountered"},
    {8706, "End of table 'tbl' unexpectedly encountered"},
    {8708, "Record has been changed or deleted by another user, session, or table cursor in the table 'tbl'"},
    {8709, "No current record in the table 'tbl'"},
    {8710, "Record not found in the table 'tbl'"},
    {8711, "End of BLOB field in the table 'tbl' reached prematurely"},
    {8961, "Header information corrupt in the table 'tbl'"},
    {8962, "Data record buffers corrupt in the table 'tbl'"},
    {8963, "BLOB block buffers corrupt in the table 'tbl'"},
    {8965, "Index page buffers corrupt in the table 'tbl'"},
    {9217, "Error reading from the table or backup file 'tbl'"},
    {9218, "Error writing to the table or backup file 'tbl'"},
    {9477, "Maximum record size exceeded in the table 'tbl'"},
    {9479, "The table 'tbl' is full and cannot contain any more data"},
    {9480, "The database 'db' is full and cannot contain any more tables"},
    {9482, "Too many filters defined for the table 'tbl'"},
    {9487, "Maximum or minimum limits on the index page size, the number of indexes, or the number of fields in an index exceeded in the table 'tbl'"},
    {9492, "Maximum or minimum limits on number of fields exceeded in the table 'tbl'"},
    {9494, "Too many BLOBs opened in the table 'tbl'"},
    {9498, "Too many BLOB fields or invalid BLOB block size specified for the table 'tbl'"},
    {9729, "Duplicate key found in the index 'idx' of the table 'tbl'"},
    {9730, "The value for the field 'fld' in the table 'tbl' is below the minimum allowable value"},
    {9731, "The value for the field 'fld' in the table 'tbl' is above the maximum allowable value"},
    {9732, "A value must be provided for the field 'fld' in the table 'tbl'"},
    {9985, "Invalid field number or name 'fld' specified for the table 'tbl'"},
    {9993, "A primary index is already defined for the table 'tbl' and cannot be added again"},
    {9998, "Invalid BLOB offset into the table 'tbl' specified"},
    {10000, "Invalid field definition specified for the field 'fld' in the table 'tbl'"},
    {10006, "Invalid default expression or min/max constraint specified for the field 'fld' in the table 'tbl'"},
    {10010, "The secondary index name is missing or not specified for the table 'tbl'"},
    {10015, "Password provided for the table 'tbl' is invalid"},
    {10022, "Invalid secondary index name 'idx' specified for the table 'tbl'"},
    {10023, "Invalid field number 'fld' specified in the index 'idx' for the table 'tbl'"},
    {10026, "Invalid key size specified in the index 'idx' for the table 'tbl'"},
    {10027, "The secondary index 'idx' already exists for the table 'tbl'"},
    {10029, "Invalid BLOB length in the table 'tbl'"},
    {10030, "Invalid BLOB handle for the table 'tbl' specified"},
    {10031, "The table 'tbl' is already in use"},
    {10038, "Invalid or duplicate field name 'fld' specified for the table 'tbl'"},
    {10050, "Invalid filter handle specified for the table 'tbl'"},
    {10051, "Filter error for the table 'tbl' - detail at line 7, column 9"},
    {10221, "Cannot read lock the lock file for the database 'db'"},
    {10222, "Cannot read unlock the lock file for the database 'db'"},
    {10223, "Cannot write lock the lock file for the database 'db'"},
    {10224, "Cannot write unlock the lock file for the database 'db'"},
    {10225, "Cannot read lock the table 'tbl'"},
    {10226, "Cannot read unlock the table 'tbl'"},
    {10227, "Cannot write lock the table 'tbl'"},
    {10228, "Cannot write unlock the table 'tbl'"},
    {10229, "Transaction cannot lock the database 'db'"},
    {10230, "Transaction cannot unlock the database 'db'"},
    {10241, "Cannot lock the table 'tbl'"},
    {10242, "Cannot unlock the table or record in the table 'tbl'"},
    {10253, "The table 'tbl' must be opened exclusively"},
    {10258, "Cannot lock record in the table 'tbl'"},
    {10498, "Insufficient rights to the table 'tbl', a password is required"},
    {10753, "Invalid BLOB field 'fld' specified for the table 'tbl'"},
    {11010, "Table or backup file 'tbl' does not exist"},
    {11012, "Too many operating system files open while attempting to open the table 'tbl'"},
    {11013, "Access denied to table or backup file 'tbl'"},
    {11014, "Invalid operating system file handle for the table 'tbl'"},
    {11016, "There is insufficient operating system memory available for the current operation"},
    {11023, "Access denied to logical operating system device for the table 'tbl'"},
    {11025, "The table or backup file 'tbl' has been moved"},
    {11047, "An unknown operating system error 11047 occurred with the table or backup file 'tbl'"},
    {11309, "An error occurred during the import into the table 'tbl' - detail"},
    {11310, "An error occurred during the export from the table 'tbl' - detail"},
    {11312, "An error occurred during the loading of a stream into the table 'tbl' - detail"},
    {11313, "An error occurred during the saving of the table 'tbl' to a stream - detail"},
    {11314, "An error occurred during a trigger on the table 'tbl' - detail"},
    {11949, "SQL parsing error - detail at line 7, column 9"},
    {11950, "SQL execution error - detail"},
    {11951, "SQL limit exceeded - detail"},
    {12035, "The table 'tbl' is not the correct version"},
    {12036, "The table or backup file 'tbl' is not valid"},
    {12292, "Invalid field 'fld' specified for the index 'idx' in the table 'tbl'"},
    {13060, "The table 'tbl' already exists"},
    {15001, "Error compressing data"},
    {15002, "Error uncompressing data"},
    {15878, "The locale support for the table 'tbl' is not available or installed"},};

// The text slots hold different words, so a message that takes the wrong slot, such as the index
// name in place of the field name, does not match. The context is built anew for each call, which
// lets a caller change its copy freely.
TErrorContext SampleContext() {
  TErrorContext context;
  context.Text(TErrorContext::kDatabaseName) = "db";
  context.Text(TErrorContext::kTableName) = "tbl";
  context.Text(TErrorContext::kFieldName) = "fld";
  context.Text(TErrorContext::kIndexName) = "idx";
  context.Text(TErrorContext::kErrorText) = "detail";
  context.OSErrorCode = 11047;
  context.Line = 7;
  context.Column = 9;
  return context;
}

TEST(EngineMessages, EveryCodeHasItsText) {
  // The table has 80 rows, and this count has to change with it; the check catches a row lost by
  // accident, which the loop alone would pass over in silence.
  ASSERT_EQ(std::size(kExpected), 80u);
  for (const auto& expected : kExpected) {
    TErrorContext context = SampleContext();
    context.Code = expected.Code;
    EXPECT_EQ(GetErrorMessage(expected.Code, context), expected.Text) << expected.Code;
  }
}

TEST(EngineMessages, UnknownCodesAndReservedRange) {
  const TErrorContext context = SampleContext();
  // None of these codes has a row in the table above; 11308 lies directly below 11309, which has
  // one. The fallback text names no table or other context value although the context is filled.
  for (std::uint16_t code : {std::uint16_t{0}, std::uint16_t{9999}, std::uint16_t{11276}, std::uint16_t{11308}})
    EXPECT_EQ(GetErrorMessage(code, context), "An unknown error occurred") << code;
}

TEST(EngineMessages, PercentInContextIsShownAsIs) {
  TErrorContext context;
  // The percent signs have to come through as plain characters: inserted text must not be treated
  // as a format, or %s and %u would ask for arguments that do not exist.
  context.Text(TErrorContext::kTableName) = "100%s%u";
  EXPECT_EQ(GetErrorMessage(ORVANE_TABLEOPEN, context), "The table '100%s%u' is already in use");
}

TEST(EngineMessages, LongMessagesAreCutTo254) {
  TErrorContext context;
  context.Text(TErrorContext::kTableName) = std::string(255, 't');
  context.Text(TErrorContext::kErrorText) = std::string(255, 'e');
  const std::string message = GetErrorMessage(ORVANE_IMPORTERROR, context);
  EXPECT_EQ(message.size(), 254u);
  // rfind with position 0 can match at the start alone, so a result of 0 means the message begins
  // with this text and the cut was made further on.
  EXPECT_EQ(message.rfind("An error occurred during the import into the table '", 0), 0u);
}

TEST(EngineErrors, RaiseComposesTheExceptionMessage) {
  TEngineErrors errors;
  try {
    // The exception text is a fixed prefix, the code in decimal, and then the message for that
    // code with the names filled in.
    errors.RaiseError(ORVANE_KEYVIOL, {.TableName = "contacts", .IndexName = "ByName"});
    // Control gets here only if RaiseError came back to its caller, which it must not do; without
    // this line the block would pass with no exception thrown at all.
    FAIL() << "RaiseError returned";
  } catch (const EORVANEEngineError& e) {
    EXPECT_STREQ(e.what(), "ORVANE Engine Error # 9729 Duplicate key found in the index 'ByName' of the table 'contacts'");
    EXPECT_EQ(e.ErrorCode(), ORVANE_KEYVIOL);
    EXPECT_EQ(e.Context().TableName(), "contacts");
    EXPECT_EQ(EngineErrorCode(e), ORVANE_KEYVIOL);
  }
  try {
    errors.RaiseError(ORVANE_INVALIDFILTER, {.TableName = "T", .ErrorText = "D"}, 1, 12);
  } catch (const EORVANEEngineError& e) {
    EXPECT_STREQ(e.what(), "ORVANE Engine Error # 10051 Filter error for the table 'T' - D at line 1, column 12");
  }
  try {
    // An unknown code still raises, and its number stays in the prefix, so it is not lost behind
    // the general text.
    errors.RaiseError(9999);
  } catch (const EORVANEEngineError& e) {
    EXPECT_STREQ(e.what(), "ORVANE Engine Error # 9999 An unknown error occurred");
  }
}

TEST(EngineErrors, ContextTextsAreCutTo255) {
  TEngineErrors errors;
  const std::string longName(400, 'x');
  try {
    errors.RaiseError(ORVANE_TABLEOPEN, {.TableName = longName});
  } catch (const EORVANEEngineError& e) {
    EXPECT_EQ(e.Context().TableName().size(), 255u);
    // The limit of 254 covers the message without its prefix. The fixed words plus a 255-character
    // name exceed it, so the total is the 28 characters of the prefix plus 254, or 282.
    EXPECT_EQ(e.Message().size(), std::string("ORVANE Engine Error # 10031 ").size() + 254);
  }
}

TEST(EngineErrors, UnmappedOSFailureReportsTheMappedCodeThenResets) {
  TEngineErrors errors;
  // Plants the failure that the next call picks up: SetLastOSError takes the operating system's
  // last error, translates it to an engine code, stores that and returns it.
  OSSetLastError(EPROTO);  // a failure without an engine meaning of its own
  EXPECT_EQ(errors.SetLastOSError(), ORVANE_OSUNKNOWN);
  EXPECT_EQ(errors.LastOSError(), ORVANE_OSUNKNOWN);
  try {
    errors.RaiseError(ORVANE_OSUNKNOWN, {.TableName = "x.dat"});
  } catch (const EORVANEEngineError& e) {
    EXPECT_STREQ(e.what(),
                 "ORVANE Engine Error # 11047 An unknown operating system error 11047 occurred with the table or "
                 "backup file 'x.dat'");
    // The exception carries the translated engine code 11047, not the value of EPROTO, and the
    // message shows that same number.
    EXPECT_EQ(e.OSErrorCode(), ORVANE_OSUNKNOWN);
  }
  // Raising hands the stored code to the exception and clears it, so an old failure cannot turn up
  // in a later error.
  EXPECT_EQ(errors.LastOSError(), 0u);
}

TEST(EngineErrors, LastOSErrorIsPerThread) {
  TEngineErrors errors;
  // The open has to fail because the path does not exist, and the next line must record that error
  // before another call can replace it.
  EXPECT_LT(OSOpenFile("/nonexistent-folder/x.dat", {.ReadOnly = true}), 0);
  EXPECT_EQ(errors.SetLastOSError(), ORVANE_OSENOENT);
  // Starts at 1 so that the 0 checked later must have been written by the thread and not left over
  // from here.
  std::uint32_t seenByOther = 1;
  std::thread other([&] { seenByOther = errors.LastOSError(); });
  other.join();
  EXPECT_EQ(seenByOther, 0u);
  EXPECT_EQ(errors.LastOSError(), ORVANE_OSENOENT);
  // Nothing was raised in this test, so the stored code is still set on this thread and has to be
  // cleared by hand.
  errors.ResetLastOSError();
}

TEST(EngineErrors, ConcurrentRaisesKeepTheirOwnContexts) {
  TEngineErrors errors;
  // Both threads raise through the one shared object, but each counts into its own variable, so
  // the counters need no lock as long as they are read after the joins.
  auto raiseMany = [&](const char* table, int* mismatches) {
    for (int i = 0; i < 2000; ++i) {
      try {
        errors.RaiseError(ORVANE_TABLEOPEN, {.TableName = table});
      } catch (const EORVANEEngineError& e) {
        // If the context were kept in the shared object, a thread could catch its error after the
        // other had overwritten the name, so the exception must hold its own. 2000 rounds per
        // thread give the two a chance to overlap.
        if (e.Context().TableName() != table) ++*mismatches;
      }
    }
  };
  int mismatchesA = 0, mismatchesB = 0;
  std::thread a(raiseMany, "alpha", &mismatchesA);
  std::thread b(raiseMany, "beta", &mismatchesB);
  a.join();
  b.join();
  EXPECT_EQ(mismatchesA + mismatchesB, 0);
}

TEST(EngineErrors, EngineErrorCodeOfOrdinaryException) {
  // An exception that carries no engine code maps to the unknown operating system error, so a
  // handler gets an engine code for ordinary exceptions too.
  EXPECT_EQ(EngineErrorCode(std::runtime_error("boom")), ORVANE_OSUNKNOWN);
}

}  // namespace
}  // namespace orvane
