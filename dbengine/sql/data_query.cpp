/*
 * Ties a parsed statement to its handle and takes it down in order. Parse hands the object to
 * TQueryParser to be filled, and sub-queries and set members are stored here as owned children.
 * Session, directory, plan, progress and log calls forward to Statement, so they need it set.
 */
#include "dbengine/sql/data_query.h"

#include "dbengine/sql/prepared_definitions.h"
#include "dbengine/sql/query_parser.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/sql/sessions.h"

namespace orvane {

TDataQuery::TDataQuery(TQueryStatement* AStatement) : Statement(AStatement) {}

TDataQuery::~TDataQuery() {
  CloseResult();
  // Joins refer to tables of the whole list: they go before any table.
  for (const auto& table : SourceTables) {
    for (const auto& join : table->Joins) join->DropJoinFilter();
  }
  // A second pass, so that each join in the list has dropped its filter before FreeJoins is called
  // on any table.
  for (const auto& table : SourceTables) table->FreeJoins();
}

void TDataQuery::Parse(TDataQuery* AParentQuery) {
  // A statement that has run keeps its parsed contents; the call returns without an error.
  if (Executed) return;
  TQueryParser(*this).Parse(AParentQuery);
}

TDataQuery* TDataQuery::AddSubQuery(std::unique_ptr<TDataQuery> Query) {
  SubQueries.push_back(std::move(Query));
  // The raw pointer survives later growth of the vector, which moves the unique_ptr but not the
  // query it owns.
  return SubQueries.back().get();
}

TDataQuery* TDataQuery::AddSetQuery(std::unique_ptr<TDataQuery> Query) {
  SetQueries.push_back(std::move(Query));
  return SetQueries.back().get();
}

TSourceTable* TDataQuery::GetFirstSourceTable() const {
  return SourceTables.empty() ? nullptr : SourceTables.front().get();
}

TEngineSession* TDataQuery::GetSession() const { return Statement->GetSession(); }

TDataDirectory* TDataQuery::GetDirectory() const { return Statement->Directory(); }

TDataEngine* TDataQuery::ExpressionEngine() const {
  // Unlike the forwarders around it, this one accepts a null Statement and answers nullptr.
  return Statement != nullptr ? Statement->ExpressionEngine() : nullptr;
}

bool TDataQuery::PlanEnabled() const { return Statement->GeneratePlan; }

std::uint16_t TDataQuery::ProgressStep() const { return GetSession()->GetProgressStep(); }

void TDataQuery::AddPlanLine(std::string_view Text) { Statement->AddPlanLine(Text); }

void TDataQuery::ReportQueryProgress(int PercentDone, bool& Abort) {
  Statement->CallQueryProgress(PercentDone, Abort);
}

void TDataQuery::ProgressCallback(int PercentDone) { Statement->CallProgress(PercentDone); }

void TDataQuery::StatusCallback(std::string_view StatusText, int PercentDone) {
  Statement->CallStatusProgress(StatusText, PercentDone);
}

void TDataQuery::DataLostCallback(TDataLostCause Cause, std::string_view ContextText, bool& Continue,
                                  bool& StopAsking) {
  Statement->CallDataLost(Cause, ContextText, Continue, StopAsking);
}

void TDataQuery::LogCallback(std::string_view LogText) { Statement->CallLog(LogText); }

void TDataQuery::RaiseInternalError(std::string_view Message) { Statement->RaiseInternalError(Message); }

}  // namespace orvane
