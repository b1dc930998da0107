// TSpamClassifier: what the data layer asks of the program's trainable spam
// classifier.  The classifier lives in the mail engine, a layer above; the
// central data module holds one through this interface, made by the factory
// the program hands it (TSpamClassifierFactory).
//
// Contract:
// - Word statistics live in two tables of the caller's session: SpamBody
//   (`spam_body`) and SpamSub (`spam_subject`), each with the columns word,
//   spam and ham; `spam_body` also holds the totals row (word empty: the
//   numbers of messages learnt as spam and as ham, never below 1).  The
//   tables are the caller's; the classifier neither owns nor frees them.
// - Settings, kept here for the implementation: AutoLearn (default true; the
//   callers decide on training, the classifier does not consult it),
//   CharSet (empty; unused), ColorPercent (how close a text colour must be to
//   its background to count as hidden, percent), FontMinSize (the largest
//   one-character font size counted as invisible).
// - Inputs, set by the caller before PrepareTokens: Subject, BodyText (the
//   body's lines), IsHTML (the body is HTML), Headers (one header a line,
//   name and value joined by "="), AttachmentNames (the part file names,
//   none empty).  Texts are Unicode; the tables hold them in the program's
//   code page.
// - PrepareTokens splits the inputs into the message's words; CalcScore
//   answers the prepared message's score, 0 to 100; LearnSpam and LearnHam
//   count its words as spam or as ham and raise the totals row; HamToSpam
//   and SpamToHam move an earlier verdict to the other side.  Training
//   ignores the failure of a single word; the totals never fall below 1.
// - OpenTables opens both tables when they are closed (failures pass on).
// - Main thread of the session that owns the tables.
#pragma once

#include <functional>
#include <memory>

#include <QChar>
#include <QString>
#include <QStringList>

#include "datalayer/vl_database.h"

namespace vl {

class TSpamClassifier {
 public:
  TSpamClassifier() = default;
  virtual ~TSpamClassifier() = default;
  TSpamClassifier(const TSpamClassifier&) = delete;
  TSpamClassifier& operator=(const TSpamClassifier&) = delete;

  TVlTable* SpamBody() const { return SpamBody_; }
  void SetSpamBody(TVlTable* Value) { SpamBody_ = Value; }
  TVlTable* SpamSub() const { return SpamSub_; }
  void SetSpamSub(TVlTable* Value) { SpamSub_ = Value; }
  bool AutoLearn() const { return AutoLearn_; }
  void SetAutoLearn(bool Value) { AutoLearn_ = Value; }
  const QString& CharSet() const { return CharSet_; }
  void SetCharSet(const QString& Value) { CharSet_ = Value; }
  int ColorPercent() const { return ColorPercent_; }
  void SetColorPercent(int Value) { ColorPercent_ = Value; }
  QChar FontMinSize() const { return FontMinSize_; }
  void SetFontMinSize(QChar Value) { FontMinSize_ = Value; }

  // Inputs of PrepareTokens.
  QString Subject;
  QStringList BodyText;
  bool IsHTML = false;
  QStringList Headers;
  QStringList AttachmentNames;

  virtual void OpenTables() = 0;
  virtual void PrepareTokens() = 0;
  virtual double CalcScore() = 0;
  virtual void LearnSpam() = 0;
  virtual void LearnHam() = 0;
  virtual void HamToSpam() = 0;
  virtual void SpamToHam() = 0;

 private:
  TVlTable* SpamBody_ = nullptr;
  TVlTable* SpamSub_ = nullptr;
  bool AutoLearn_ = true;
  QString CharSet_;
  int ColorPercent_ = 0;
  QChar FontMinSize_;
};

// Makes a new classifier with its defaults; the program installs one that
// makes the mail engine's classifier.
using TSpamClassifierFactory = std::function<std::unique_ptr<TSpamClassifier>()>;

}  // namespace vl
