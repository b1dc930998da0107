/*
 * Each Execute builds a new form, fills in the captions, sizes it and runs it modally, then copies
 * the password out before a scope guard deletes the form. The form's controls are children of the
 * form or its panel, so they go with it. Texts must be set and their labels adjusted before
 * FitTexts, which works from the labels' geometry.
 */
#include "foundation/controls/password_dialog.h"

#include <algorithm>

#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>

#include "foundation/controls/form_support.h"
#include "foundation/controls/shell_hooks.h"
#include "foundation/controls/vl_styled_controls.h"
#include "foundation/controls/vl_stylers.h"

namespace vl {
namespace {

constexpr int kWidth = 253;
constexpr int kMargin = 8;

const char* const kDialogCaption = "Velmo Radevadiv - Hasło";
const char* const kPromptCaption = "Wprowadź hasło dostępu do tożsamosci lub sejfu";

// The label belongs to Parent. It is placed but not sized, so a caller that changes the text later
// must adjust the size itself.
QLabel* MakeLabel(QWidget* Parent, const char* Name, const QString& Caption, int Left, int Top) {
  auto* label = new QLabel(Caption, Parent);
  label->setObjectName(QString::fromLatin1(Name));
  label->move(Left, Top);
  return label;
}

// The main window while it is visible: the form's owner.
QWidget* VisibleMainWindow() {
  QWidget* main = MainWindow();
  return main != nullptr && main->isVisible() ? main : nullptr;
}

}  // namespace

// ---- TPasswordForm

TPasswordForm::TPasswordForm(QWidget* Owner) : QDialog(Owner) {
  setObjectName(QStringLiteral("PasswordForm"));
  setWindowTitle(QString::fromUtf8(kDialogCaption));
  setFont(FormFont());
  setFixedSize(kWidth, 105);

  Panel = new TVlPanel(this);
  Panel->setObjectName(QStringLiteral("Panel"));
  Panel->setFrameShape(QFrame::NoFrame);
  Panel->setGeometry(rect());
  Panel->SetStyler(ShellHooks().PanelStyler);

  Label1 = MakeLabel(Panel, "Label1", QString::fromUtf8("Tożsamość:"), 8, 8);
  Identity = MakeLabel(Panel, "Identity", QString(), 72, 8);
  QFont bold = FormFont(12);
  bold.setBold(true);
  Identity->setFont(bold);
  PromptLabel = MakeLabel(Panel, "PromptLabel", QString(), 8, 24);

  Password = new QLineEdit(Panel);
  Password->setObjectName(QStringLiteral("Password"));
  Password->setGeometry(8, 40, 233, 19);
  Password->setEchoMode(QLineEdit::Password);
  // The property takes a character code; 42 is the asterisk.
  Password->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));

  OpenKeyFile = MakeLabel(Panel, "OpenKeyFile", QString::fromUtf8("Otwórz plik z kluczem"), 10, 64);
  OpenKeyFile->resize(230, OpenKeyFile->sizeHint().height());
  OpenKeyFile->setAlignment(Qt::AlignHCenter);
  OpenKeyFile->setCursor(Qt::PointingHandCursor);
  OpenKeyFile->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
  OpenKeyFile->setEnabled(false);
  OpenKeyFile->hide();

  // As the default button, OK is also triggered by Enter in the password edit.
  OKBtn = MakeFormButton<TVlButton>(Panel, "OKBtn", QStringLiteral("OK"), QRect(8, 72, 75, 25));
  OKBtn->setDefault(true);
  CancelBtn = MakeFormButton<TVlButton>(Panel, "CancelBtn", QStringLiteral("Anuluj"), QRect(88, 72, 75, 25));
  HelpBtn = MakeFormButton<TVlButton>(Panel, "HelpBtn", QStringLiteral("Pomoc"), QRect(168, 72, 75, 25));
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpBtn, &QPushButton::clicked, this, [] { ShowHelpTopic(kPasswordHelpTopic); });

  FormStyler = new TVlFormStyler(this);
  FormStyler->setObjectName(QStringLiteral("FormStyler"));
  FormStyler->SetStyle(QStringLiteral("Windows 10"));
  FormStyler->SetAppStyle(ShellHooks().AppStyler);

  Password->setFocus();
}

void TPasswordForm::FitTexts() {
  // QRect::right() is left + width - 1, hence the + 1. An identity 200 pixels wide at left 72 has
  // its right at 271, so 280 pixels are needed.
  const int needed = std::max(Identity->geometry().right(), PromptLabel->geometry().right()) + 1 + kMargin;
  if (needed <= kWidth) return;
  setFixedSize(needed, height());
  Panel->setGeometry(rect());
  // The edit starts at the left margin, so taking off two margins leaves one on each side: 264
  // pixels in a form of 280.
  Password->resize(needed - 2 * kMargin, Password->height());
}

void TPasswordForm::showEvent(QShowEvent* Event) {
  // Runs at show time, after Execute has called FitTexts, so the widened size is the one that gets
  // centred.
  CenterOnScreen(*this);
  QDialog::showEvent(Event);
  Password->setFocus();
}

// ---- TPasswordDialog

TPasswordDialog::TPasswordDialog(QObject* Owner)
    : QObject(Owner),
      DialogCaption_(QString::fromUtf8(kDialogCaption)),
      PromptCaption_(QString::fromUtf8(kPromptCaption)) {}

bool TPasswordDialog::Execute() {
  // The owner may take the form with it while it runs: PasswordForm_ (a
  // QPointer) then turns null and the answer is Cancel.
  PasswordForm_ = new TPasswordForm(VisibleMainWindow());
  // Runs on every way out, exceptions included. If the form is already gone the pointer is null
  // and delete does nothing; otherwise deleting the form turns PasswordForm_ null.
  const auto release = qScopeGuard([this] { delete PasswordForm_.data(); });
  TPasswordForm* form = PasswordForm_;
  form->setWindowTitle(DialogCaption_);
  form->Identity->setText(Identity_);
  form->Identity->adjustSize();
  form->PromptLabel->setText(PromptCaption_);
  form->PromptLabel->adjustSize();
  form->FitTexts();
  // PasswordForm_ is tested after exec returns because form is a plain pointer that does not turn
  // null with it. The next line reads the edit only when this test has passed.
  const bool accepted = form->exec() == QDialog::Accepted && PasswordForm_;
  Password_ = accepted ? form->Password->text() : QString();
  return accepted;
}

}  // namespace vl
