// Running the definition and maintenance statements (kinds 5 to 17): each
// works through a cursor on its target table (statement_target.h) and hands
// the prepared descriptors or the statement's options to the engine's table
// operations, whose errors pass unchanged.
//
// The handle's callbacks reach the cursor only where a statement reports
// through them: progress for restructuring, index building, optimisation,
// import and export; status and log for verification, repair and upgrade;
// data losses for ALTER TABLE and CREATE INDEX, and only when the handle has
// a data-lost callback, so that without one no record is ever dropped (the
// operation fails with its engine error and the table stays as it was).
#include <string>
#include <vector>

#include "dbengine/core/locale_compare.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/prepared_definitions.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/sql/statement_target.h"
#include "dbengine/tables/table_maintenance.h"
#include "dbengine/tables/table_optimize.h"
#include "dbengine/tables/table_restructure.h"

namespace orvane {

namespace {

void InstallProgress(TDataQuery& Query, TTableCursor& Cursor) {
  Cursor.OnProgress = [&Query](int Percent) { Query.ProgressCallback(Percent); };
}

void InstallDataLost(TDataQuery& Query, TTableCursor& Cursor) {
  if (!Query.Statement->HasDataLostCallback()) return;
  Cursor.OnDataLost = [&Query](TDataLostCause Cause, std::string_view Context, bool& Continue, bool& StopAsking) {
    Query.DataLostCallback(Cause, Context, Continue, StopAsking);
  };
}

void InstallStatusAndLog(TDataQuery& Query, TTableCursor& Cursor) {
  Cursor.OnSteppedProgress = [&Query](std::string_view Step, int Percent) { Query.StatusCallback(Step, Percent); };
  Cursor.OnLog = [&Query](std::string_view Text) { Query.LogCallback(Text); };
}

bool HasIndex(TEditCursor& Cursor, std::string_view Name) {
  for (int slot = 1; slot <= Cursor.GetIndexCount(); ++slot) {
    if (AnsiCompareTextShort(Cursor.GetIndexDef(slot).Name, Name) == 0) return true;
  }
  return false;
}

// The fields of EXPORT and IMPORT: the COLUMNS list by name, or every field.
std::vector<const TFieldDescriptor*> FileFields(const TDataQuery& Query, TEditCursor& Cursor) {
  std::vector<const TFieldDescriptor*> fields;
  if (Query.ImportColumns) {
    for (const std::string& name : *Query.ImportColumns) fields.push_back(&Cursor.FindFieldDef(name));
  } else {
    for (int i = 1; i <= Cursor.GetFieldCount(); ++i) fields.push_back(&Cursor.GetFieldDef(i));
  }
  return fields;
}

}  // namespace

bool TDataQuery::ExecuteDDL() {
  const bool definitions = Kind == qkCreateTable || Kind == qkAlterTable || Kind == qkCreateIndex;
  if (definitions && Definitions == nullptr) RaiseInternalError("The statement has not been prepared");
  TStatementTarget target(*this);
  TFilteredCursor& cursor = target.Cursor();
  bool completed = true;
  switch (Kind) {
    case qkCreateTable:
      cursor.Exclusive = true;
      if (IfNotExists && target.Exists()) break;
      CreateTable(cursor, Definitions->Table, false);
      break;

    case qkAlterTable:
      if (!Definitions->TargetFound || !Definitions->Changes) break;
      if (IfExists && !target.Exists()) break;
      cursor.Exclusive = true;
      InstallProgress(*this, cursor);
      InstallDataLost(*this, cursor);
      completed = AlterTable(cursor, Definitions->Table, NoBackup).Completed;
      break;

    case qkCreateIndex:
      target.Open(false);
      if (IfNotExists && HasIndex(cursor, IndexName)) break;
      target.Open(true);
      InstallProgress(*this, cursor);
      InstallDataLost(*this, cursor);
      completed = cursor.AddSecondaryIndex(Definitions->Index, false);
      target.Close();
      break;

    default:
      completed = ExecuteMaintenance(target);
      break;
  }
  Executed = true;
  return completed;
}

bool TDataQuery::ExecuteMaintenance(TStatementTarget& Target) {
  TFilteredCursor& cursor = Target.Cursor();
  cursor.Exclusive = Kind == qkExportTable || Kind == qkImportTable ? ExclusiveFile : true;
  if (IfExists && !Target.Exists()) return true;
  switch (Kind) {
    case qkEmptyTable: {
      Target.Open(true);
      const std::uint32_t count = cursor.GetRecordCount();
      EmptyTable(cursor);
      Target.Close();
      RowsAffected = count;
      break;
    }
    case qkOptimizeTable:
      InstallProgress(*this, cursor);
      RowsAffected = static_cast<std::uint32_t>(OptimizeTable(cursor, IndexName, NoBackup));
      break;
    case qkExportTable:
    case qkImportTable: {
      Target.Open(ExclusiveFile);
      const std::vector<const TFieldDescriptor*> fields = FileFields(*this, cursor);
      InstallProgress(*this, cursor);
      const std::int64_t rows =
          Kind == qkExportTable
              ? cursor.ExportTable(FileName, Delimiter, fields, DateFormat, TimeFormat, DecimalSeparator, WithHeaders)
              : cursor.ImportTable(FileName, Delimiter, WithHeaders ? std::vector<const TFieldDescriptor*>{} : fields,
                                   DateFormat, TimeFormat, DecimalSeparator, WithHeaders);
      Target.Close();
      RowsAffected = static_cast<std::uint32_t>(rows);
      break;
    }
    case qkVerifyTable:
    case qkRepairTable:
      InstallStatusAndLog(*this, cursor);
      cursor.RepairTable(Kind == qkVerifyTable, false, ForceIndexRebuild);
      break;
    case qkUpgradeTable:
      InstallStatusAndLog(*this, cursor);
      UpgradeTable(cursor);
      break;
    case qkDropTable:
      DeleteTable(cursor);
      break;
    case qkRenameTable:
      RenameTable(cursor, NewTableName);
      break;
    case qkDropIndex:
      Target.Open(true);
      if (AnsiCompareTextShort(IndexName, "PRIMARY") == 0) {
        if (!IfExists || !cursor.IsDefaultPrimaryIndex()) cursor.DeleteIndex("");
      } else if (!IfExists || HasIndex(cursor, IndexName)) {
        cursor.DeleteIndex(IndexName);
      }
      Target.Close();
      break;
    default:
      RaiseInternalError("Not a definition or maintenance statement");
  }
  return true;
}

}  // namespace orvane
