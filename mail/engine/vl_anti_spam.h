// TVlAntiSpam: the trainable spam classifier (datalayer/spam_classifier.h).
// A message's subject and body become words (spam_tokens.h); each word's
// counts in `spam_subject` and `spam_body` give its spam probability, the
// lists are combined by Fisher's method (spam_probability.h), HTML tricks
// and a few attachment patterns add to the score.
//
// Contract, beyond TSpamClassifier's:
// - Words are compared as lower-case Unicode; a word is stored in the
//   program's code page, Windows-1250, when that holds it, else in UTF-8, so
//   one word from a Latin-2 and from a UTF-8 message is one row.  A word
//   whose stored form is longer than the column (25 octets) is not trained
//   and counts as unseen.
// - The tables are looked up through their index on `word` ("WordIndex",
//   set by OpenTables when a closed table has no index named).
// - Training of one call runs in a transaction of its own when the tables'
//   database has none open: all of the message's words, or none.  A word
//   whose update fails is skipped; the totals update is tried up to
//   kTotalsTries times, then raises EVelmoError.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "datalayer/spam_classifier.h"

namespace vl {

class TVlAntiSpam : public TSpamClassifier {
 public:
  static constexpr int kTotalsTries = 4;
  static constexpr int kWordBytes = 25;

  TVlAntiSpam();

  // Working state of the prepared message.
  QStringList BodyWords;
  QStringList SubjectWords;
  std::uint8_t TrickFlags = 0;
  int HTMLTrickScore = 0;
  int HamTotal = 1;
  int SpamTotal = 1;

  void OpenTables() override;
  void PrepareTokens() override;
  double CalcScore() override;
  void LearnSpam() override;
  void LearnHam() override;
  void HamToSpam() override;
  void SpamToHam() override;

  // The word as the tables hold it; false when it does not fit the column.
  static bool StoredWord(const QString& Word, std::string& Bytes);

 private:
  struct TCounts {
    double Ham = 0;
    double Spam = 0;
  };
  static bool FindWord(TVlTable& Table, const std::string& Word);
  static bool FindTotals(TVlTable& Table);
  TCounts Counts(TVlTable& Table, const QString& Word);
  double WordListScore(TVlTable& Table, const QStringList& Words, double MinCount);
  void ReadTotals();
  void Train(int DeltaHam, int DeltaSpam);
  void TrainWords(TVlTable& Table, const QStringList& Words, int DeltaHam, int DeltaSpam);
  void AdjustTotals(int DeltaHam, int DeltaSpam);
};

}  // namespace vl
