// Opening an identity to its first inbox page: TDocDM.OpenIdentity (version
// check, open-time additions, index check, descriptor and session), then
// OpenDatabase (every dataset of the module, the unread counters of all
// folders), the mail section opened as the main window shows it, and the
// message list on the inbox, newest first, its first 40 rows read.  The goal
// is 300 ms.
//
// Data: a new identity (CreateNewDatabase) with 100,000 messages spread
// evenly over the 198 local folders of its 200 (the inbox among them), every
// second message with one attachment part (50,000 message_parts rows), 3
// accounts, 30 % unread.  Made once, outside the timing; every repetition
// opens the same folder (the first open, which adds spam_log, runs before
// the timing).  Closing the identity (CloseIdentity(true)) is outside the
// timing.  The engine gets the data module's own buffers; the files are read
// through the system's file cache, warm after the first open.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

#include <QDate>
#include <QString>

#include "bench/identity_tables.h"
#include "datalayer/doc_dm.h"
#include "datalayer/engine_text.h"
#include "dbengine/sql/engine_component.h"
#include "dbengine/testing/scratch_folder.h"
#include "foundation/date_time_value.h"

namespace vl {
namespace {

constexpr int kMessages = 100000;
constexpr int kFolders = 200;
constexpr int kInbox = 3;
constexpr int kListRows = 40;

class TIdentityFolder {
 public:
  TIdentityFolder() {
    orvane::EngineComponent();
    Path_ = Folder_.Subfolder("identity");
    {
      TDocDM maker(TDocDMServices{});
      if (!maker.CreateNewDatabase(Path())) std::abort();
    }
    Fill();
  }
  QString Path() const { return QString::fromStdString(Path_); }

 private:
  void Fill() {
    bench::TIdentityTables tables(Path_);
    TVlDatabase& database = tables.Database();
    const auto table = &bench::TIdentityTables::Open;
    database.StartTransaction();
    auto folders = table("mail_folders");
    const char* const fixed[] = {"Velmo", "Foldery lokalne", "Skrzynka odbiorcza", "Wersje robocze",
                                 "Skrzynka nadawcza", "Wysłane wiadomości", "Kosz"};
    for (int folder = 1; folder <= kFolders; ++folder) {
      folders->Append();
      folders->FieldByName("folder_type").SetAsString(folder <= 2 ? "R" : "L");
      const QString name = folder <= 7 ? QString::fromUtf8(fixed[folder - 1]) : QStringLiteral("Folder %1").arg(folder);
      folders->FieldByName("folder_name").SetAsString(ToCp1250String(name));
      folders->FieldByName("parent_folder").SetAsInteger(folder == 1 ? 0 : folder == 2 ? 1 : 2);
      folders->FieldByName("picture_id").SetAsInteger(folder <= 7 ? folder - 2 : 0);
      folders->Post();
    }
    bench::TIdentityTables::AddAccounts();
    std::mt19937 random(2024);
    const double base = ValueOf(QDate(2020, 1, 1));
    auto messages = table("mail_messages");
    auto parts = table("message_parts");
    for (int i = 1; i <= kMessages; ++i) {
      const std::string n = std::to_string(i);
      messages->Append();
      messages->FieldByName("state").SetAsString("R");
      messages->FieldByName("folder_id").SetAsInteger(kInbox + static_cast<int>(random() % (kFolders - 2)));
      messages->FieldByName("account_id").SetAsInteger(1 + static_cast<int>(random() % 3));
      messages->FieldByName("read").SetAsBoolean(random() % 10 >= 3);
      messages->FieldByName("priority").SetAsString("N");
      messages->FieldByName("size").SetAsInteger(500 + static_cast<int>(random() % 50000));
      messages->FieldByName("sent_date").SetAsDateTime(base + i / 1440.0);
      messages->FieldByName("received_date").SetAsDateTime(base + i / 1440.0);
      messages->FieldByName("from").SetAsString("Anna Nowak <anna" + n + "@example.pl>");
      messages->FieldByName("from_sort").SetAsString("Anna Nowak " + n);
      messages->FieldByName("subject").SetAsString("Temat " + n);
      messages->FieldByName("subject_sort").SetAsString("Temat " + n);
      messages->FieldByName("recipients").SetAsString("Jan <jan@example.pl>");
      messages->FieldByName("recipient_sort").SetAsString("Jan");
      messages->FieldByName("body").SetAsString("Treść wiadomości numer " + n);
      messages->Post();
      if (i % 2 == 0) {
        parts->Append();
        parts->FieldByName("mail_msg_id").SetAsInteger(i);
        parts->FieldByName("kind").SetAsString("A");
        parts->FieldByName("file_name").SetAsString("zalacznik" + n + ".pdf");
        parts->FieldByName("file_size").SetAsInteger(2048);
        parts->Post();
      }
      if (i % 10000 == 0) {
        database.Commit(true);
        database.StartTransaction();
      }
    }
    database.Commit(true);
  }

  orvane::testing::TTempFolder Folder_;
  std::string Path_;
};

void BM_OpenIdentityToFirstInboxPage(benchmark::State& State) {
  static const TIdentityFolder identity;
  TDocDM module(TDocDMServices{});
  const auto openToFirstPage = [&module] {
    if (!module.OpenIdentity(QStringLiteral("Bench"), identity.Path(), false)) std::abort();
    module.OpenDatabase();
    // The main window shows the mail section.
    if (!module.MailSection->Open()) std::abort();
    module.FilterMailMessages(0, kInbox, mvAll, 1, true, QString());
    TVlTable& list = *module.MailMessages;
    std::int64_t sum = 0;
    for (int row = 0; row < kListRows && !list.Eof(); ++row, list.Next()) {
      sum += list.FieldByName("mail_msg_id").AsInteger();
    }
    return sum;
  };
  // Closing as the main window does: the section view first.
  const auto close = [&module] {
    module.MailSection->Close();
    module.CloseIdentity(true);
  };
  openToFirstPage();  // adds spam_log once
  close();
  for (auto _ : State) {
    benchmark::DoNotOptimize(openToFirstPage());
    State.PauseTiming();
    close();
    State.ResumeTiming();
  }
}
BENCHMARK(BM_OpenIdentityToFirstInboxPage)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);

}  // namespace
}  // namespace vl
