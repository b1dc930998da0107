// Test helper: while it lives, every message box or input dialog that opens
// is recorded and closed (message boxes with their default button, input
// dialogs with Answer), so code that shows them modally can run in a test.
#pragma once

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

namespace vl::test {

class DialogCloser {
 public:
  DialogCloser() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { CloseOpenDialogs(); });
    timer_.start();
  }

  QStringList Titles;
  QStringList Texts;
  QList<QMessageBox::Icon> Icons;
  // Typed into input dialogs; empty: they are cancelled.
  QString Answer;

 private:
  void CloseOpenDialogs() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (!widget->isVisible()) continue;
      if (auto* box = qobject_cast<QMessageBox*>(widget)) {
        Titles.append(box->windowTitle());
        Texts.append(box->text());
        Icons.append(box->icon());
        box->done(QMessageBox::Ok);
      } else if (auto* input = qobject_cast<QInputDialog*>(widget)) {
        Titles.append(input->windowTitle());
        Texts.append(input->labelText());
        Icons.append(QMessageBox::NoIcon);
        if (Answer.isEmpty()) {
          input->reject();
        } else {
          input->setTextValue(Answer);
          input->accept();
        }
      }
    }
  }

  QTimer timer_;
};

}  // namespace vl::test
