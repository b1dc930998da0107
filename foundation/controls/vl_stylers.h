// The stylers of the program's forms: each names a look ("Windows 10",
// "Office 2019 White") that the controls referring to it follow.  They keep
// the style's name and know the controls that refer to them; the main window
// holds the application styler that the dialogs' form stylers point at.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace vl {

class TVlStyler : public QObject {
  Q_OBJECT

 public:
  explicit TVlStyler(QObject* Parent = nullptr) : QObject(Parent) {}

  const QString& Style() const { return Style_; }
  void SetStyle(const QString& Value) { Style_ = Value; }

  // The controls styled by this styler, in the order they were attached.
  QList<QWidget*> Controls() const;
  void Attach(QWidget* Control);
  void Detach(QWidget* Control);

 private:
  QString Style_;
  QList<QPointer<QWidget>> Controls_;
};

class TVlAppStyler : public TVlStyler {
  Q_OBJECT

 public:
  using TVlStyler::TVlStyler;
};

// A form's own styler; AppStyle is the application styler it follows
// (none when the application has none).
class TVlFormStyler : public TVlStyler {
  Q_OBJECT

 public:
  using TVlStyler::TVlStyler;

  TVlAppStyler* AppStyle() const { return AppStyle_; }
  void SetAppStyle(TVlAppStyler* Value) { AppStyle_ = Value; }

 private:
  QPointer<TVlAppStyler> AppStyle_;
};

}  // namespace vl
