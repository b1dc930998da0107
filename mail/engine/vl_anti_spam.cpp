/*
 * Scores a message as spam from the ham and spam counts of its words, and adjusts those counts
 * when a message is learned. PrepareTokens has to run first, because it fills the word lists that
 * scoring and training share, and the trick score that scoring adds. CalcScore loads the totals,
 * turns word counts into probabilities and weighs the body result against the subject result.
 * Training adds signed deltas to the same rows; the totals sit in the body table, in the row whose
 * word is empty.
 */
#include "mail/engine/vl_anti_spam.h"

#include <algorithm>
#include <map>

#include <QFileInfo>

#include "dbengine/sql/database_component.h"
#include "foundation/code_pages.h"
#include "foundation/vl_types.h"
#include "mail/engine/mail_text_routines.h"
#include "mail/engine/spam_probability.h"
#include "mail/engine/spam_tokens.h"
#include "mail/engine/text_lines.h"

namespace vl {
namespace {

// Points for one HTML trick, so two tricks give 60; CalcScore also uses it as the threshold for
// "at least one trick".
constexpr int kTrickWeight = 30;
const char kWordIndex[] = "WordIndex";

// A sole attachment "Offer.PDF" gives ".pdf"; with none or several the result is empty and no
// attachment rule applies.
QString OnlyAttachmentExtension(const QStringList& Names) {
  return Names.size() == 1 ? u'.' + QFileInfo(Names.first()).suffix().toLower() : QString();
}

// The occurrences of each word.
std::map<QString, int> Occurrences(const QStringList& Words) {
  std::map<QString, int> counts;
  for (const QString& word : Words) ++counts[word];
  return counts;
}

// A transaction over the classifier's tables when their database has none.
class TTrainingTransaction {
 public:
  // When a transaction is already open, own_ stays false, so commit and rollback are left to
  // whoever started it.
  TTrainingTransaction(TVlTable& Body, TVlTable& Subject) {
    database_ = Body.Database();
    if (database_ == nullptr || database_->InTransaction()) return;
    std::vector<std::string> tables{Body.TableName()};
    // Both word lists may live in one table, which is then named once.
    if (Subject.TableName() != Body.TableName()) tables.push_back(Subject.TableName());
    database_->StartTransaction(tables);
    own_ = true;
  }
  // Rolls back when Commit was not reached, for example because AdjustTotals threw. Exceptions
  // stop here, since one that left the destructor would end the program.
  ~TTrainingTransaction() {
    if (!own_) return;
    try {
      database_->Rollback();
    } catch (...) {
    }
  }
  TTrainingTransaction(const TTrainingTransaction&) = delete;
  TTrainingTransaction& operator=(const TTrainingTransaction&) = delete;

  // own_ is cleared after the database has committed; if that throws, the destructor still rolls
  // back.
  void Commit() {
    if (own_) database_->Commit(true);
    own_ = false;
  }

 private:
  orvane::TORVANEDatabase* database_ = nullptr;
  bool own_ = false;
};

// Takes the table out of a half-done edit or insert. It is called from catch blocks, so it lets no
// second exception out.
void CancelQuietly(TVlTable& Table) {
  try {
    if (Table.State() == orvane::TDataSetState::dsEdit || Table.State() == orvane::TDataSetState::dsInsert) {
      Table.Cancel();
    }
  } catch (...) {
  }
}

}  // namespace

TVlAntiSpam::TVlAntiSpam() = default;

// One character outside Windows-1250 switches the whole word to UTF-8; the two encodings are never
// mixed in a word. The limit counts octets, so 13 Cyrillic letters take 26 and do not fit. An
// empty word is refused too, as the empty word marks the totals row.
bool TVlAntiSpam::StoredWord(const QString& Word, std::string& Bytes) {
  Bytes.clear();
  bool cp1250 = true;
  for (QChar ch : Word) {
    std::uint8_t byte = 0;
    if (!UnicodeToCp1250(ch.unicode(), byte)) {
      cp1250 = false;
      break;
    }
    Bytes += static_cast<char>(byte);
  }
  if (!cp1250) Bytes = Word.toStdString();
  return !Bytes.empty() && Bytes.size() <= static_cast<std::size_t>(kWordBytes);
}

void TVlAntiSpam::OpenTables() {
  for (TVlTable* table : {SpamBody(), SpamSub()}) {
    if (table == nullptr || table->Active()) continue;
    // An index or index fields chosen beforehand are kept; FindWord and FindTotals then work
    // without the key lookup.
    if (table->IndexName().empty() && table->IndexFieldNames().empty()) table->SetIndexName(kWordIndex);
    table->Open();
  }
}

// Resets the flags, words and trick score of the previous message, so one object can serve several
// messages in turn.
void TVlAntiSpam::PrepareTokens() {
  TrickFlags = 0;
  BodyWords.clear();
  SubjectWords = SpamWords(StripReplyPrefixes(Subject));
  QStringList lines;
  if (IsHTML) {
    const TSpamHtmlText html = ReadSpamHtml(BodyText.join(QStringLiteral("\r\n")), ColorPercent(), FontMinSize());
    TrickFlags = html.Flags;
    HTMLTrickScore = html.Tricks * kTrickWeight;
    lines = html.Lines;
  } else {
    HTMLTrickScore = 0;
    lines = SplitTextLines(BodyText.join(QStringLiteral("\r\n")).trimmed());
  }
  for (const QString& line : lines) BodyWords += SpamWords(line);
  if (!SubjectWords.isEmpty() && SubjectWords.first() == u"fw") SubjectWords.removeFirst();
}

bool TVlAntiSpam::FindWord(TVlTable& Table, const std::string& Word) {
  if (Table.IndexName() == kWordIndex) return Table.FindKey({orvane::TVariant(Word)});
  return Table.Locate("word", orvane::TVariant(Word), 0);
}

// Leaves the table on the totals row when it returns true, and callers read the fields from there.
// The key lookup finds a row whose word is null; the walk also finds one whose word is an empty
// string.
bool TVlAntiSpam::FindTotals(TVlTable& Table) {
  if (Table.IndexName() == kWordIndex && Table.FindKey({orvane::TVariant::Null()})) return true;
  for (Table.First(); !Table.Eof(); Table.Next()) {
    if (Table.FieldByName("word").AsString().empty()) return true;
    if (Table.IndexName() == kWordIndex) break;  // the empty word sorts first
  }
  return false;
}

// A word that is unseen, cannot be stored or fails to be read counts as 0 and 0, so one bad lookup
// does not stop the scoring.
TVlAntiSpam::TCounts TVlAntiSpam::Counts(TVlTable& Table, const QString& Word) {
  std::string bytes;
  if (!StoredWord(Word, bytes)) return {};
  try {
    if (!FindWord(Table, bytes)) return {};
    return {static_cast<double>(Table.FieldByName("ham").AsInteger()), static_cast<double>(Table.FieldByName("spam").AsInteger())};
  } catch (const std::exception&) {
    return {};
  }
}

double TVlAntiSpam::WordListScore(TVlTable& Table, const QStringList& Words, double MinCount) {
  std::map<QString, double> known;
  std::vector<double> probabilities;
  probabilities.reserve(static_cast<std::size_t>(Words.size()));
  for (const QString& word : Words) {
    // The table is asked once for each different word, but a repeated word still enters the list
    // at every occurrence and so weighs more.
    auto found = known.find(word);
    if (found == known.end()) {
      const TCounts counts = Counts(Table, word);
      found = known.emplace(word, WordProbability(counts.Ham, counts.Spam, MinCount, HamTotal, SpamTotal)).first;
    }
    probabilities.push_back(found->second);
  }
  return ListScore(probabilities);
}

void TVlAntiSpam::ReadTotals() {
  TVlTable& table = *SpamBody();
  if (!FindTotals(table)) {
    table.Append();
    table.FieldByName("spam").SetAsInteger(1);
    table.FieldByName("ham").SetAsInteger(1);
    table.Post();
  }
  // The floor of 1 keeps both totals positive for WordProbability, whatever the row holds.
  HamTotal = std::max(1, table.FieldByName("ham").AsInteger());
  SpamTotal = std::max(1, table.FieldByName("spam").AsInteger());
}

double TVlAntiSpam::CalcScore() {
  OpenTables();
  ReadTotals();
  const double tricks = HTMLTrickScore;
  const auto bodyCount = static_cast<double>(BodyWords.size());
  const auto subjectCount = static_cast<double>(SubjectWords.size());
  const double body = WordListScore(*SpamBody(), BodyWords, 3);
  const double subject = WordListScore(*SpamSub(), SubjectWords, 0);
  const QString extension = OnlyAttachmentExtension(AttachmentNames);
  double score = 0;
  if (bodyCount == 0) {
    // Without body words a trick counts double: subject 10 and one trick give 2 * 10 + 2 * 30 =
    // 80. With no trick, a subject score of 60 gives 120 / 3 = 40.
    if (tricks >= kTrickWeight) {
      score = 2 * subject + 2 * tricks;
    } else if (subjectCount > 0) {
      score = (2 * subject + tricks) / 3;
    } else {
      score = tricks;
    }
    if (extension == u".fdf" || extension == u".pdf" || extension == u".zip") {
      // With no subject words and no tricks, such an attachment alone gives 51.
      score = subjectCount > 0 ? score * 10 : score + 51;
    }
  } else {
    // Each part weighs by its number of words: 90 body words scoring 60 with one trick, and 10
    // subject words scoring 20, give 90 * 0.9 + 20 * 0.1 = 83. The divisor cannot be 0 in this
    // branch.
    score = (body + tricks) * bodyCount / (bodyCount + subjectCount) + subject * subjectCount / (bodyCount + subjectCount);
    if (extension == u".fdf" || extension == u".pdf") score *= 2;
  }
  for (const QString& header : Headers) {
    if (header.startsWith(QLatin1String("X-Mailer=Velmo Radevadiv"))) {
      // Takes off a quarter once, before the cap: 80 becomes 60, while a raw 160 becomes 120 and
      // still ends at 100.
      score -= score / 4;
      break;
    }
  }
  return std::min(score, 100.0);
}

// Updates a word's row once with its delta times its occurrences. With deltas -1 and 1, a word
// found twice turns ham 5, spam 1 into ham 3, spam 3.
void TVlAntiSpam::TrainWords(TVlTable& Table, const QStringList& Words, int DeltaHam, int DeltaSpam) {
  for (const auto& [word, occurrences] : Occurrences(Words)) {
    std::string bytes;
    // The length test is a cheap first check: a UTF-16 unit takes at least one octet in either
    // encoding, so more than 25 units cannot fit.
    if (word.size() > kWordBytes || !StoredWord(word, bytes)) continue;
    const int dHam = DeltaHam * occurrences;
    const int dSpam = DeltaSpam * occurrences;
    try {
      if (FindWord(Table, bytes)) {
        const int ham = Table.FieldByName("ham").AsInteger() + dHam;
        const int spam = Table.FieldByName("spam").AsInteger() + dSpam;
        if (ham == 0 && spam == 0) {
          Table.Delete();
        } else {
          Table.Edit();
          Table.FieldByName("ham").SetAsInteger(std::max(ham, 0));
          Table.FieldByName("spam").SetAsInteger(std::max(spam, 0));
          Table.Post();
        }
      } else {
        Table.Append();
        Table.FieldByName("word").SetAsString(bytes);
        // A word without a row has nothing to take back, so a negative delta starts it at 0.
        Table.FieldByName("spam").SetAsInteger(std::max(dSpam, 0));
        Table.FieldByName("ham").SetAsInteger(std::max(dHam, 0));
        Table.Post();
      }
    } catch (const std::exception&) {
      CancelQuietly(Table);
    }
  }
}

void TVlAntiSpam::AdjustTotals(int DeltaHam, int DeltaSpam) {
  TVlTable& table = *SpamBody();
  if (!table.CanModify()) return;
  for (int attempt = 1;; ++attempt) {
    try {
      if (!FindTotals(table)) {
        table.Append();
        table.FieldByName("spam").SetAsInteger(1);
        table.FieldByName("ham").SetAsInteger(1);
        table.Post();
      }
      const int ham = table.FieldByName("ham").AsInteger();
      const int spam = table.FieldByName("spam").AsInteger();
      // Taking back never lowers a total that is already 1 or less: deltas -1 and 1 turn ham 1,
      // spam 4 into ham 1, spam 5.
      const int newHam = DeltaHam < 0 && ham <= 1 ? ham : ham + DeltaHam;
      const int newSpam = DeltaSpam < 0 && spam <= 1 ? spam : spam + DeltaSpam;
      if (newHam == ham && newSpam == spam) return;
      table.Edit();
      table.FieldByName("ham").SetAsInteger(newHam);
      table.FieldByName("spam").SetAsInteger(newSpam);
      table.Post();
      return;
    } catch (const std::exception& error) {
      CancelQuietly(table);
      if (attempt >= kTotalsTries) {
        // Leaving by exception skips the Commit in Train, so a transaction of its own is rolled
        // back together with the word updates.
        throw EVelmoError(QStringLiteral("Nie można zapisać liczników filtru antyspamowego: %1").arg(QString::fromUtf8(error.what())));
      }
      try {
        // Refreshes the table before the next attempt; a failure here is ignored, as that attempt
        // reports its own.
        table.Refresh();
      } catch (...) {
      }
    }
  }
}

void TVlAntiSpam::Train(int DeltaHam, int DeltaSpam) {
  OpenTables();
  TTrainingTransaction transaction(*SpamBody(), *SpamSub());
  TrainWords(*SpamBody(), BodyWords, DeltaHam, DeltaSpam);
  TrainWords(*SpamSub(), SubjectWords, DeltaHam, DeltaSpam);
  AdjustTotals(DeltaHam, DeltaSpam);
  // Has to stay last, so that words and totals are committed together.
  transaction.Commit();
}

void TVlAntiSpam::LearnSpam() { Train(0, 1); }
void TVlAntiSpam::LearnHam() { Train(1, 0); }
// Takes back one ham lesson and adds one spam lesson for the same words, so it suits a message
// learned as ham before.
void TVlAntiSpam::HamToSpam() { Train(-1, 1); }
void TVlAntiSpam::SpamToHam() { Train(1, -1); }

}  // namespace vl
