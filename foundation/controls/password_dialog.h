// TPasswordDialog: asks for the password of an identity or of the password
// safe, showing the identity's name in bold above the prompt.  It does not
// check the password.
//
// Contract:
// - Execute shows a new TPasswordForm modally (so the edit starts empty each
//   time) and answers true exactly when it was closed with OK; Password is
//   then the typed text (an empty text confirmed with OK too), otherwise
//   empty, also after an earlier OK.  PasswordForm is the form while Execute
//   runs and nullptr otherwise, also when an exception passes.
// - The form's owner window is the shell's main window while that is visible;
//   while it is hidden (in the notification area, or not yet shown) the form
//   has no owner and so a task-bar entry of its own.
// - Help shows topic 114 through the shell's hook.
#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>

class QLabel;
class QLineEdit;

namespace vl {

class TVlButton;
class TVlFormStyler;
class TVlPanel;

inline constexpr int kPasswordHelpTopic = 114;

class TPasswordForm : public QDialog {
  Q_OBJECT

 public:
  explicit TPasswordForm(QWidget* Owner = nullptr);

  TVlPanel* Panel;
  QLabel* Label1;
  QLabel* Identity;
  QLabel* PromptLabel;
  QLineEdit* Password;
  QLabel* OpenKeyFile;
  TVlButton* OKBtn;
  TVlButton* CancelBtn;
  TVlButton* HelpBtn;
  TVlFormStyler* FormStyler;

  // Widens the form (and the edit) when the identity or the prompt would not
  // fit in its 253 pixels.
  void FitTexts();

 protected:
  void showEvent(QShowEvent* Event) override;
};

class TPasswordDialog : public QObject {
  Q_OBJECT

 public:
  explicit TPasswordDialog(QObject* Owner = nullptr);

  const QString& DialogCaption() const { return DialogCaption_; }
  void SetDialogCaption(const QString& Value) { DialogCaption_ = Value; }
  const QString& Identity() const { return Identity_; }
  void SetIdentity(const QString& Value) { Identity_ = Value; }
  const QString& PromptCaption() const { return PromptCaption_; }
  void SetPromptCaption(const QString& Value) { PromptCaption_ = Value; }
  const QString& Password() const { return Password_; }
  TPasswordForm* PasswordForm() const { return PasswordForm_; }

  bool Execute();

 private:
  QString DialogCaption_;
  QString Identity_;
  QString PromptCaption_;
  QString Password_;
  QPointer<TPasswordForm> PasswordForm_;
};

}  // namespace vl
