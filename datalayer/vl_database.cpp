/*
 * Opens ad-hoc SQL on a named database and session, and reads the first field of one such result
 * as the session's identity value.
 */
#include "datalayer/vl_database.h"

namespace vl {

std::unique_ptr<TVlQuery> OpenQuery(std::string_view SQLText, std::string_view DatabaseName,
                                    std::string_view SessionName) {
  auto query = std::make_unique<TVlQuery>();
  query->SetDatabaseName(DatabaseName);
  query->SetSessionName(SessionName);
  query->SetSQL(SQLText);
  query->Open();
  return query;
}

std::int32_t GetLastIdentity(std::string_view DatabaseName, std::string_view SessionName) {
  const std::unique_ptr<TVlQuery> query = OpenQuery("select @@Identity", DatabaseName, SessionName);
  // Without columns there is no Fields()[0] to take, so the count is asked first.
  orvane::TField* field = query->Fields().Count() > 0 ? query->Fields()[0] : nullptr;
  return field == nullptr || field->IsNull() ? 0 : field->AsInteger();
}

}  // namespace vl
