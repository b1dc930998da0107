/*
 * Takes one SQL statement from text to result: the text is parsed into a TDataQuery, optionally
 * prepared, given its parameter values and executed to a cursor. Params_ points at the parameter
 * nodes inside the parsed trees, so SetParams writes values straight into the expressions that
 * Execute evaluates, and the list is cleared whenever those trees go. The object also serves its
 * own parser, which reaches custom functions and sub-queries through it. Messages, engine access
 * and session come from the TDataDirectory the statement registers with for its lifetime.
 */
#include "dbengine/sql/query_statement.h"

#include <algorithm>
#include <cstring>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/name_routines.h"
#include "dbengine/expressions/expression_parser.h"
#include "dbengine/expressions/expression_verifier.h"
#include "dbengine/expressions/statement_limits.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/database_folders.h"
#include "dbengine/sql/plan_text.h"
#include "dbengine/sql/sessions.h"

namespace orvane {

namespace {

constexpr std::string_view kStatementContext = "SQL statement";

}  // namespace

// Registration with the directory comes last, so that the directory holds no pointer to a
// statement whose construction failed halfway.
TQueryStatement::TQueryStatement(TDataDirectory* ADirectory)
    : Directory_(ADirectory),
      Parser_(std::make_unique<TExpressionParser>(this)),
      Verifier_(std::make_unique<TExpressionVerifier>(this)),
      Query_(std::make_unique<TDataQuery>(this)) {
  Parser_->Services = this;
  // The verifier gets its own copy of the description; for an unknown name Function stays as it
  // was.
  Verifier_->FindCustomFunction = [this](std::string_view Name, TCustomFunctionDescription& Function) {
    const TCustomFunctionDescription* found = Engine().FindCustomFunction(Name);
    if (found == nullptr) return false;
    Function = *found;
    return true;
  };
  Directory_->AddStatement(this);
}

// Leaves the directory's list first, then drops the parameter pointers before the trees they point
// into are freed.
TQueryStatement::~TQueryStatement() {
  Directory_->RemoveStatement(this);
  Params_.clear();
  Query_.reset();
}

// ---- preparing --------------------------------------------------------------------------------

template <typename F>
void TQueryStatement::Preparing(F&& Steps) {
  // The cursor of an earlier run is forgotten before any step, so ResultIsLive answers false until
  // the next successful Execute.
  Result_ = nullptr;
  try {
    Steps();
  } catch (...) {
    // The failed parse freed the trees it was building: their parameters go
    // from the list, and the partial statement goes with a fresh one.
    Params_.clear();
    ParamCount_ = 0;
    Kind_ = 0;
    Query_ = std::make_unique<TDataQuery>(this);
    throw;
  }
  // Reached only when every step succeeded; after a failure the count stays 0, in step with the
  // emptied list.
  ParamCount_ = static_cast<std::uint32_t>(Params_.size());
}

// Both steps run inside one Preparing, so a failure in Query_->Prepare discards the parsed
// statement just as a syntax error does.
void TQueryStatement::Prepare(std::string_view SQLText, std::uint32_t Line, std::uint32_t Column) {
  Preparing([&] {
    ParseText(SQLText, Line, Column);
    Query_->Prepare();
  });
}

// Stops after the text is read: kind, row limit and parameter count are set, but Query_->Prepare
// is not called.
void TQueryStatement::Parse(std::string_view SQLText, std::uint32_t Line, std::uint32_t Column) {
  Preparing([&] { ParseText(SQLText, Line, Column); });
}

bool TQueryStatement::Execute(TFilteredCursor*& Result) {
  Result = nullptr;
  Result_ = nullptr;
  if (!Query_->Prepared) RaiseInternalError("The statement has not been prepared");
  // The cursor goes to Result and Result_ only after Query_->Execute has returned, so an exception
  // leaves both at nullptr.
  TFilteredCursor* cursor = nullptr;
  bool completed = false;
  try {
    completed = Query_->Execute(cursor);
  } catch (...) {
    // A failed data change reports the rows that stay changed.
    RowsAffected = Query_->RowsAffected;
    throw;
  }
  ExecutionTime = Query_->ExecutionTime;
  RowsAffected = Query_->RowsAffected;
  Result_ = cursor;
  Result = cursor;
  return completed;
}

bool TQueryStatement::ResultIsLive() const { return Result_ != nullptr && Query_->Live; }

void TQueryStatement::ParseText(std::string_view SQLText, std::uint32_t Line, std::uint32_t Column) {
  const std::string location = GetLocation();
  TExpressionParser& parser = *Parser_;
  parser.ErrorCode = ORVANE_SQLPARSE;
  parser.DatabaseName = location;
  parser.TableName.clear();
  parser.Context = kStatementContext;
  // Set anew for each parse, because a failed one replaces Query_ with another object.
  parser.Query = Query_.get();
  TExpressionVerifier& verifier = *Verifier_;
  verifier.ErrorCode = ORVANE_SQLPARSE;
  verifier.DatabaseName = location;
  verifier.TableName.clear();
  verifier.Context = kStatementContext;
  // Parameters of the previous text must go before parsing, or they would be counted with the new
  // ones and shift their positions.
  Params_.clear();

  parser.SetText(SQLText, Line, Column);
  // Loads the first token, from which Query_->Parse starts; its nullptr parent marks the outermost
  // query, in contrast to ParseSubQuery.
  parser.NextToken();
  Query_->Parse(nullptr);

  Kind_ = Query_->Kind;
  // Only a SELECT follows the caller's RequestLive and row limit; other kinds get fixed values,
  // whatever was set before.
  if (Kind_ == qkSelect) {
    Query_->RequestLive = RequestLive;
    Query_->MaxRowCount = MaxRowCount_;
  } else {
    Query_->RequestLive = true;
    Query_->MaxRowCount = -1;
  }
}

// The value is kept for later parses and reaches the current query only if that is a SELECT or
// nothing is parsed yet. With an UPDATE parsed, setting 10 leaves the query at -1, and 10 applies
// from the next SELECT.
void TQueryStatement::SetMaxRowCount(std::int32_t Value) {
  MaxRowCount_ = Value;
  if (Query_->Kind == 0 || Query_->Kind == qkSelect) Query_->MaxRowCount = Value;
}

// ---- parameters -------------------------------------------------------------------------------

void TQueryStatement::SetParams(std::span<const TParamDescriptor> Descriptors,
                                std::span<const std::uint8_t> ParamData) {
  // Surplus descriptors are ignored. All values are checked in a first pass before the second
  // writes any, so a rejected value leaves every node unchanged.
  if (Descriptors.size() < Params_.size()) {
    RaiseInternalError("Not enough parameter values: " + std::to_string(Descriptors.size()) +
                       " given for " + std::to_string(Params_.size()) + " parameters");
  }
  for (std::size_t i = 0; i < Params_.size(); ++i) {
    const TParamDescriptor& descriptor = Descriptors[i];
    const bool isBlob = descriptor.DataType == dtBlob;
    const std::uint64_t valueSize = isBlob ? sizeof(TMemoParamReference) : descriptor.Size;
    // A slot is one null-flag byte followed by the value: offset 8 with size 4 needs 8 + 1 + 4 =
    // 13 bytes of data. The sum is taken in 64 bits so that a large offset cannot wrap past the
    // check.
    if (std::uint64_t{descriptor.Offset} + 1 + valueSize > ParamData.size()) {
      RaiseInternalError("The value of parameter " + std::to_string(i + 1) +
                         " lies outside the parameter data");
    }
    std::uint64_t length = descriptor.Size;
    if (isBlob) {
      TMemoParamReference reference;
      // The slot of a BLOB holds a reference to the bytes, not the bytes themselves. It is copied
      // out because the address after the flag byte may not be aligned for the struct.
      std::memcpy(&reference, ParamData.data() + descriptor.Offset + 1, sizeof reference);
      length = ParamData[descriptor.Offset] == 0 || reference.Text == nullptr ? 0 : reference.Length;
    }
    if (length > kMaxParamSize) {
      RaiseStatementLimit("the value of parameter " + std::to_string(i + 1) + " holds " + std::to_string(length) +
                          " bytes, more than " + std::to_string(kMaxParamSize));
    }
  }
  for (std::size_t i = 0; i < Params_.size(); ++i) {
    const TParamDescriptor& descriptor = Descriptors[i];
    TExpToken& node = *Params_[i];
    const std::uint8_t* slot = ParamData.data() + descriptor.Offset;
    node.DataType = descriptor.DataType;
    node.SubType = descriptor.SubType;
    // A flag byte of zero means NULL; any other value means that a value follows.
    node.IsNull = slot[0] == 0;
    if (descriptor.DataType != dtBlob) {
      node.Scale = descriptor.Scale;
      node.SetDataSize(descriptor.Size);
      // The common sizes of numbers are copied without a call.
      switch (descriptor.Size) {
        case 0: break;
        case 2: std::memcpy(node.Value(), slot + 1, 2); break;
        case 4: std::memcpy(node.Value(), slot + 1, 4); break;
        case 8: std::memcpy(node.Value(), slot + 1, 8); break;
        default: std::memcpy(node.Value(), slot + 1, descriptor.Size); break;
      }
      continue;
    }
    // A memo keeps its text zero-terminated; other BLOB values are raw bytes.
    TMemoParamReference reference;
    std::memcpy(&reference, slot + 1, sizeof reference);
    const std::uint32_t length = node.IsNull || reference.Text == nullptr ? 0 : reference.Length;
    const bool isMemo = descriptor.SubType == stMemo;
    node.Scale = 0;
    // A memo of 5 bytes takes 6 with its final zero; a NULL memo still gets one byte, the zero
    // alone.
    node.SetDataSize(isMemo ? length + 1 : length);
    if (length > 0) std::memcpy(node.Value(), reference.Text, length);
    if (isMemo) node.Value()[length] = 0;
  }
}

// ---- plan text and callbacks ------------------------------------------------------------------

void TQueryStatement::AddPlanLine(std::string_view Text) { PlanLines_.push_back(WrapPlanLine(Text)); }

// Line breaks go between the lines only, so the text has none after the last line and is empty
// without lines.
std::string TQueryStatement::PlanText() const {
  std::string text;
  for (std::size_t i = 0; i < PlanLines_.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += PlanLines_[i];
  }
  return text;
}

// Without a handler Abort keeps the value the caller gave it, so callers must initialize it.
void TQueryStatement::CallQueryProgress(int PercentDone, bool& Abort) {
  if (OnQueryProgress_) OnQueryProgress_(PercentDone, Abort);
}

void TQueryStatement::CallProgress(int PercentDone) {
  if (OnProgress_) OnProgress_(PercentDone);
}

void TQueryStatement::CallStatusProgress(std::string_view StatusText, int PercentDone) {
  if (OnStatusProgress_) OnStatusProgress_(StatusText, PercentDone);
}

// Continue and StopAsking likewise stay at the caller's defaults when no handler is set.
void TQueryStatement::CallDataLost(TDataLostCause Cause, std::string_view ContextText, bool& Continue,
                                   bool& StopAsking) {
  if (OnDataLost_) OnDataLost_(Cause, ContextText, Continue, StopAsking);
}

void TQueryStatement::CallLog(std::string_view LogText) {
  if (OnLog_) OnLog_(LogText);
}

// ---- the folder and its engine ----------------------------------------------------------------

TEngineSession* TQueryStatement::GetSession() const { return Directory_->Session(); }

TDataEngine& TQueryStatement::Engine() const { return Directory_->Engine(); }

std::string TQueryStatement::GetLocation() const {
  return InMemoryDatabase() ? std::string("Memory") : Directory_->GetLocation();
}

bool TQueryStatement::InMemoryDatabase() const { return Directory_->IsInMemory(); }

std::string TQueryStatement::DataFileExtension() const { return Engine().TableDataExtension; }

// The first request for a directory takes a name from the directory and remembers its stem; later
// ones derive names from that stem. With stem "R" and Taken at 3, the next candidate is "R_4" plus
// the extension, then "R_5" if a temporary table has that name.
std::string TQueryStatement::TemporaryResultName(TDataDirectory& Directory) {
  auto names = std::find_if(ResultNames_.begin(), ResultNames_.end(),
                            [&](const TResultNames& Names) { return Names.Directory == &Directory; });
  const std::string& extension = Engine().TableDataExtension;
  if (names == ResultNames_.end()) {
    std::string file = Directory.GetTempTableName();
    ResultNames_.push_back({&Directory, ExtractFileNameNoExt(file, extension)});
    return file;
  }
  for (;;) {
    // Taken is raised before the test, so a number found in use is not tried again.
    std::string file = names->Stem + "_" + std::to_string(++names->Taken) + extension;
    if (!Directory.TableExists(file, {.Temporary = true})) return file;
  }
}

void TQueryStatement::RaiseInternalError(std::string_view Message) const {
  const std::string location = GetLocation();
  Engine().RaiseError(ORVANE_SQLEXEC, TErrorTexts{.DatabaseName = location, .ErrorText = Message});
}

// ---- parser services --------------------------------------------------------------------------

bool TQueryStatement::FindCustomFunction(std::string_view Name, TCustomFunctionInfo& Info) {
  const TCustomFunctionDescription* function = Engine().FindCustomFunction(Name);
  if (function == nullptr) return false;
  Info.ResultType = function->ResultType;
  Info.ResultSubType = function->ResultSubType;
  Info.ArgumentCount = function->ArgumentCount;
  return true;
}

// The new query is not linked to any other yet: the caller owns it until AddSubQuery passes it on.
std::unique_ptr<TExpressionObject> TQueryStatement::CreateSubQuery(TExpressionObject* Owner) {
  (void)Owner;
  auto query = std::make_unique<TDataQuery>(this);
  query->RequestLive = true;
  query->SubQueryRole = srInSubSelect;
  return query;
}

TExpressionObject* TQueryStatement::AddSubQuery(TExpressionObject* Query,
                                                std::unique_ptr<TExpressionObject> SubQuery) {
  auto* owner = dynamic_cast<TDataQuery*>(Query);
  auto* created = dynamic_cast<TDataQuery*>(SubQuery.get());
  // On a wrong type SubQuery still owns its object and frees it on return; ownership is released
  // only after both casts succeeded.
  if (owner == nullptr || created == nullptr) return nullptr;
  SubQuery.release();
  return owner->AddSubQuery(std::unique_ptr<TDataQuery>(created));
}

void TQueryStatement::ParseSubQuery(TExpressionObject* SubQuery, TExpressionObject* Parent) {
  // The casts are unchecked: both arguments must be TDataQuery objects, though Parent may be null.
  static_cast<TDataQuery*>(SubQuery)->Parse(static_cast<TDataQuery*>(Parent));
}

std::string TQueryStatement::SubQueryText(TExpressionObject* SubQuery) {
  return static_cast<TDataQuery*>(SubQuery)->SqlText;
}

}  // namespace orvane
