/*
 * Builds a modal question with four exclusive choices and lets the caller read the answer from the
 * public radio buttons after OK. SetCause and SetInUse adapt the finished dialog before it is
 * shown; the dialog itself repairs nothing.
 */
#include "shell/repair_identity_dlg.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "foundation/resource_folder.h"

namespace vl {

TRepairIdentityDlg::TRepairIdentityDlg(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("RepairIdentityDlg"));
  setWindowTitle(QStringLiteral("Naprawianie tożsamości"));
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  auto* icon = new QLabel(this);
  const QPixmap warning(ResourceFilePath(QStringLiteral("Images/warning.png")));
  // Without the picture the label stays empty and the dialog works as before.
  if (!warning.isNull()) icon->setPixmap(warning);
  top->addWidget(icon);
  Message = new QLabel(QStringLiteral("Nie można otworzyć tożsamości."), this);
  top->addWidget(Message, 1);
  layout->addLayout(top);
  auto* form = new QFormLayout;
  Identity = new QLabel(this);
  Folder = new QLabel(this);
  Folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
  form->addRow(QStringLiteral("Tożsamość"), Identity);
  form->addRow(QStringLiteral("Folder"), Folder);
  layout->addLayout(form);
  Cause = new QLabel(this);
  Cause->setObjectName(QStringLiteral("Cause"));
  Cause->setWordWrap(true);
  // Hidden until SetCause brings a text, so that an unknown cause leaves no blank row.
  Cause->setVisible(false);
  layout->addWidget(Cause);
  NewDatabase = new QRadioButton(QStringLiteral("Utwórz nową bazę danych"), this);
  RepairDatabase = new QRadioButton(QStringLiteral("Napraw tożsamość"), this);
  RestoreDatabase = new QRadioButton(QStringLiteral("Odzyskaj z kopii zapasowej"), this);
  SelectDatabase = new QRadioButton(QStringLiteral("Wskaż folder przechowywania danych"), this);
  // The buttons share one parent, which makes them exclusive; checking one here means that OK has
  // a choice behind it from the start.
  RepairDatabase->setChecked(true);
  for (QRadioButton* radio : {NewDatabase, RepairDatabase, RestoreDatabase, SelectDatabase}) layout->addWidget(radio);
  auto* buttons = new QHBoxLayout;
  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("Anuluj"), this);
  auto* help = new QPushButton(QStringLiteral("Pomoc"), this);
  help->setEnabled(false);
  buttons->addStretch();
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  buttons->addWidget(help);
  layout->addLayout(buttons);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// An empty text hides the row again, so the call can be repeated for a new attempt.
void TRepairIdentityDlg::SetCause(const QString& Text) {
  Cause->setText(Text);
  Cause->setVisible(!Text.isEmpty());
}

// Works in both directions: false brings back the choices and the OK caption. Hiding the radio
// buttons does not uncheck them, so after "Ponów" RepairDatabase may still read as checked; a
// caller has to ask InUse() before it looks at the choice.
void TRepairIdentityDlg::SetInUse(bool InUse) {
  InUse_ = InUse;
  Message->setText(InUse ? QStringLiteral("Tożsamość jest używana przez inny program. Zamknij go i spróbuj ponownie.")
                         : QStringLiteral("Nie można otworzyć tożsamości."));
  for (QRadioButton* radio : {NewDatabase, RepairDatabase, RestoreDatabase, SelectDatabase}) radio->setVisible(!InUse);
  OKBtn->setText(InUse ? QStringLiteral("Ponów") : QStringLiteral("OK"));
}

}  // namespace vl
