// The tables of an identity folder opened through the "Master" session and
// database, for benchmarks that fill an identity before they measure it.
#pragma once

#include <memory>
#include <string>

#include "datalayer/vl_database.h"

namespace vl::bench {

class TIdentityTables {
 public:
  explicit TIdentityTables(const std::string& Folder) {
    Session_.SetSessionName("Master");
    Session_.Open();
    Database_.SetSessionName("Master");
    Database_.SetDatabaseName("Master");
    Database_.SetDirectory(Folder);
    Database_.Open();
  }

  // The named table of the folder, open.
  static std::unique_ptr<TVlTable> Open(const char* Name) {
    auto made = std::make_unique<TVlTable>();
    made->SetSessionName("Master");
    made->SetDatabaseName("Master");
    made->SetTableName(Name);
    made->Open();
    return made;
  }

  // The three mail accounts the benchmarks' messages belong to (ids 1 to 3).
  static void AddAccounts() {
    auto accounts = Open("accounts");
    for (const char* name : {"Praca", "Dom", "Lista"}) {
      accounts->Append();
      accounts->FieldByName("account_name").SetAsString(name);
      accounts->Post();
    }
  }

  // The folder's database, for its transactions.
  TVlDatabase& Database() { return Database_; }

 private:
  TVlSession Session_;
  TVlDatabase Database_;
};

}  // namespace vl::bench
