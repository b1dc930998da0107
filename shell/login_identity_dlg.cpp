/*
 * Lets the user pick an identity by name or have a new one made. The list is filled once from the
 * identities passed in; the caller may then preselect with SelectName and set OnNewIdentity before
 * showing the dialog. Every change of selection goes through IdentityListChange, which keeps the
 * OK button in step.
 */
#include "shell/login_identity_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "foundation/identities.h"
#include "foundation/resource_folder.h"

namespace vl {

TLoginIdentityDlg::TLoginIdentityDlg(const TVlIdentityList& Identities, QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("LoginIdentityDlg"));
  setWindowTitle(QStringLiteral("Velmo Radevadiv"));
  auto* layout = new QGridLayout(this);
  auto* picture = new QLabel(this);
  const QPixmap logo(ResourceFilePath(QStringLiteral("Images/velmo.png")));
  if (!logo.isNull()) picture->setPixmap(logo);
  layout->addWidget(picture, 0, 0, 3, 1);
  layout->addWidget(new QLabel(QStringLiteral("Tożsamość :"), this), 0, 1);
  IdentityList = new QComboBox(this);
  IdentityList->setObjectName(QStringLiteral("IdentityList"));
  for (int i = 0; i < Identities.GetCount(); ++i) IdentityList->addItem(Identities.GetItem(i)->Name);
  // A combo box selects its first item by itself when filled; clearing that lets showEvent tell
  // whether SelectName has made a choice.
  IdentityList->setCurrentIndex(-1);
  layout->addWidget(IdentityList, 1, 1);
  cbSetDefault = new QCheckBox(QStringLiteral("&Ustaw tożsamość jako domyślną"), this);
  layout->addWidget(cbSetDefault, 2, 1);
  auto* buttons = new QHBoxLayout;
  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  OKBtn->setEnabled(false);
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("Anuluj"), this);
  NewBtn = new QPushButton(QStringLiteral("Nowa..."), this);
  buttons->addWidget(NewBtn);
  buttons->addStretch();
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  layout->addLayout(buttons, 3, 0, 1, 2);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(IdentityList, &QComboBox::currentIndexChanged, this, &TLoginIdentityDlg::IdentityListChange);
  connect(NewBtn, &QPushButton::clicked, this, [this] {
    // A false answer leaves the dialog open. On success the list is not refilled, so SelectedName
    // still gives the old selection and the caller has to look at NewIdentityCreated first.
    if (OnNewIdentity && OnNewIdentity()) {
      NewIdentityCreated = true;
      accept();
    }
  });
}

// An unknown name gives index -1, which clears the selection; showEvent then falls back to the
// first identity.
void TLoginIdentityDlg::SelectName(const QString& Name) { IdentityList->setCurrentIndex(IdentityList->findText(Name)); }

QString TLoginIdentityDlg::SelectedName() const { return IdentityList->currentIndex() >= 0 ? IdentityList->currentText() : QString(); }

void TLoginIdentityDlg::showEvent(QShowEvent* Event) {
  if (IdentityList->currentIndex() < 0 && IdentityList->count() > 0) IdentityList->setCurrentIndex(0);
  // Called directly because no change signal comes when the index is already right or the list is
  // empty.
  IdentityListChange();
  QDialog::showEvent(Event);
}

void TLoginIdentityDlg::IdentityListChange() { OKBtn->setEnabled(IdentityList->currentIndex() >= 0); }

}  // namespace vl
