/*
 * Builds the window that asks whether an identity may be converted. All work happens in the
 * constructor: it creates the controls, ties the two buttons to the dialog's accept and reject,
 * and lays everything out. The caller then runs exec() and reads the check box from the public
 * pointer, which stays valid as long as the dialog, the parent of every control.
 */
#include "datalayer/dialogs/upgrade_identity_dlg.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/resource_folder.h"

namespace vl {

// Qt::Window replaces the dialog type a QDialog would take by default, so the window stands by
// itself even with a parent.
TUpgradeIdentityDlg::TUpgradeIdentityDlg(QWidget* Parent) : QDialog(Parent, Qt::Window) {
  setObjectName(QStringLiteral("UpgradeIdentityDlg"));
  setWindowTitle(QStringLiteral("Velmo Radevadiv"));
  setModal(true);
  Notice = new QLabel(
      QStringLiteral("Tożsamość wymaga konwersji do nowego formatu. Proces ten może trwać nawet kilkanaście minut i "
                     "nie należy go przerywać. Jeżeli tożsamość lub Sejf są zabezpieczone hasłem, w trakcie konwersji "
                     "będzie konieczne wprowadzenie hasła dostępu."),
      this);
  Notice->setObjectName(QStringLiteral("Notice"));
  Notice->setWordWrap(true);
  // font() gives a read-only reference, so a copy is made bold and set back. Family and size stay
  // those of the label.
  QFont bold = Notice->font();
  bold.setBold(true);
  Notice->setFont(bold);
  Picture = new QLabel(this);
  Picture->setObjectName(QStringLiteral("Picture"));
  const QString icon = ResourceFilePath(QStringLiteral("Images/warning.ico"));
  // With no path or no such file the label stays empty and the dialog works without the picture.
  if (!icon.isEmpty() && QFileInfo::exists(icon)) Picture->setPixmap(QPixmap(icon));
  Backup = new QCheckBox(QStringLiteral("Utwórz kopię zapasową"), this);
  // The object name lets findChild() reach the control by name, so renaming it breaks such
  // lookups.
  Backup->setObjectName(QStringLiteral("Backup"));
  Backup->setChecked(true);
  SkipSafe = new QCheckBox(QStringLiteral("Pomiń Sejf (zalecane tylko jeśli nie pamiętasz hasła do Sejfu)"), this);
  SkipSafe->setObjectName(QStringLiteral("SkipSafe"));
  SkipSafe->setEnabled(false);
  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("Anuluj"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

  auto* top = new QHBoxLayout;
  top->addWidget(Picture, 0, Qt::AlignTop);
  // Stretch 1 gives the notice all spare width, while the picture keeps its own size at the top
  // left.
  top->addWidget(Notice, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(Backup);
  layout->addWidget(SkipSafe);
  layout->addLayout(buttons);
}

}  // namespace vl
