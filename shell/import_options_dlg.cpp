/*
 * Builds a modal choice of three radio buttons whose group ids are the option numbers, so
 * ItemIndex and SetItemIndex need no mapping of their own. OK and Anuluj only end the dialog with
 * accept or reject; the choice stays in the group for the caller to read.
 */
#include "shell/import_options_dlg.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace vl {

TImportOptionsDlg::TImportOptionsDlg(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle(QStringLiteral("Importuj adresy"));
  auto* layout = new QVBoxLayout(this);
  auto* box = new QGroupBox(QStringLiteral("Opcje"), this);
  auto* boxLayout = new QVBoxLayout(box);
  Options = new QButtonGroup(this);
  // The order is the meaning of the index: a caption's position becomes its button id below, so
  // moving one changes what ItemIndex reports.
  const QString captions[] = {QStringLiteral("Zastąp duplikaty importowanymi elementami"),
                              QStringLiteral("Zezwól na tworzenie duplikatów"),
                              QStringLiteral("Nie importuj duplikatów")};
  for (int i = 0; i < 3; ++i) {
    auto* radio = new QRadioButton(captions[i], box);
    Options->addButton(radio, i);
    boxLayout->addWidget(radio);
  }
  layout->addWidget(box);
  auto* buttons = new QHBoxLayout;
  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  AnulujBtn = new QPushButton(QStringLiteral("Anuluj"), this);
  PomocBtn = new QPushButton(QStringLiteral("Pomoc"), this);
  PomocBtn->setEnabled(false);
  OKBtn->setDefault(true);
  buttons->addStretch();
  buttons->addWidget(OKBtn);
  buttons->addWidget(AnulujBtn);
  buttons->addWidget(PomocBtn);
  layout->addLayout(buttons);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(AnulujBtn, &QPushButton::clicked, this, &QDialog::reject);
  // Must follow the loop, since SetItemIndex finds the button by its id.
  SetItemIndex(1);
}

// checkedId gives -1 when no button is checked.
int TImportOptionsDlg::ItemIndex() const { return Options->checkedId(); }

void TImportOptionsDlg::SetItemIndex(int Index) {
  // An index without a button is ignored and the present choice stays; the group is exclusive, so
  // checking one button unchecks the others.
  if (QAbstractButton* button = Options->button(Index)) button->setChecked(true);
}

}  // namespace vl
