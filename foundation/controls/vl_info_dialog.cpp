/*
 * Shows a message with an icon and a check box, and remembers the check box for next time.
 * TVlInfoDialog holds the settings; its Execute builds a new TInfoForm, fills it, runs it modally
 * and stores the answer in the application storage or, without one, in the object. The form
 * arranges itself when shown, so its texts and picture must be set before exec. Execute does not
 * ask ShowNextTime whether to appear; it only presets the check box from it.
 */
#include "foundation/controls/vl_info_dialog.h"

#include <cmath>

#include <QCheckBox>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScopeGuard>

#include "foundation/controls/form_support.h"
#include "foundation/controls/shell_hooks.h"
#include "foundation/resource_folder.h"
#include "foundation/xml_app_storage.h"

namespace vl {
namespace {

constexpr int kFormWidth = 346;
constexpr int kFormHeight = 113;
constexpr int kLabelWidth = 286;
constexpr int kGap = 8;
// Equals the space a centred label has: the check box at 56 less the 8 pixel margin above and
// below.
constexpr int kTallLabel = 40;

// The picture of the icon file, a null pixmap when it is missing or unreadable.
QPixmap LoadIcon(const QString& FileName) {
  if (FileName.isEmpty() || !QFileInfo(FileName).isFile()) return QPixmap();
  QImageReader reader(FileName);
  return QPixmap::fromImage(reader.read());
}

}  // namespace

// ---- TInfoForm

TInfoForm::TInfoForm(QWidget* Owner) : QDialog(Owner) {
  setObjectName(QStringLiteral("InfoForm"));
  setFont(FormFont());
  setFixedSize(kFormWidth, kFormHeight);

  InfoLabel = new QLabel(this);
  InfoLabel->setObjectName(QStringLiteral("InfoLabel"));
  InfoLabel->setWordWrap(true);
  InfoLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  InfoLabel->setMaximumWidth(290);
  InfoLabel->setGeometry(48, 8, kLabelWidth, 13);

  Image = new QLabel(this);
  Image->setObjectName(QStringLiteral("Image"));
  Image->setGeometry(8, 8, 32, 32);

  cbShowNextTime = new QCheckBox(this);
  cbShowNextTime->setObjectName(QStringLiteral("cbShowNextTime"));
  cbShowNextTime->setGeometry(8, 56, 297, 17);

  OKBtn = MakeFormButton(this, "OKBtn", QStringLiteral("OK"), QRect(56, 81, 75, 25));
  OKBtn->setDefault(true);
  CancelBtn = MakeFormButton(this, "CancelBtn", QStringLiteral("Anuluj"), QRect(136, 81, 75, 25));
  HelpBtn = MakeFormButton(this, "HelpBtn", QStringLiteral("Pomoc"), QRect(216, 81, 75, 25));
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpBtn, &QPushButton::clicked, this, [this] { HelpBtnClick(); });
}

void TInfoForm::showEvent(QShowEvent* Event) {
  // The layout may change the form's height, so it has to come before centring.
  FormShow();
  CenterOnMainWindow(*this);
  QDialog::showEvent(Event);
}

void TInfoForm::FormShow() {
  const int labelHeight = InfoLabel->heightForWidth(kLabelWidth);
  if (labelHeight < kTallLabel) {
    // Centred above the check box; std::nearbyint rounds a half to even.
    const int room = cbShowNextTime->y() - 2 * Image->y() - labelHeight;
    // A 13 pixel label leaves a room of 27, and 13.5 rounds to 14, so the top is 22. A 15 pixel
    // label leaves 25, and 12.5 rounds to 12, so the top is 20.
    const int top = Image->y() + static_cast<int>(std::nearbyint(room / 2.0));
    InfoLabel->setGeometry(InfoLabel->x(), top, kLabelWidth, labelHeight);
  } else {
    InfoLabel->setGeometry(InfoLabel->x(), kGap, kLabelWidth, labelHeight);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. A 60 pixel label ends
    // at 67, which puts the check box at 76, the buttons at 101 and the form's height at 134. Each
    // position builds on the one before, so the order matters.
    cbShowNextTime->move(cbShowNextTime->x(), InfoLabel->geometry().bottom() + 1 + kGap);
    const int buttonTop = cbShowNextTime->geometry().bottom() + 1 + kGap;
    for (QPushButton* button : {OKBtn, CancelBtn, HelpBtn}) button->move(button->x(), buttonTop);
    setFixedSize(kFormWidth, OKBtn->geometry().bottom() + 1 + kGap);
  }
  HelpBtn->setEnabled(HelpContext_ != 0);
}

void TInfoForm::HelpBtnClick() { ShowHelpTopic(HelpContext_); }

// ---- TVlInfoDialog

TVlInfoDialog::TVlInfoDialog(QObject* Owner) : QObject(Owner) {}

// No separator is added, so the path must bring its own. Dialogs with the same object name and
// path share one setting.
QString TVlInfoDialog::StoragePath() const { return AppStoragePath_ + objectName(); }

bool TVlInfoDialog::ShowNextTime() const {
  if (Loading_) return false;
  // The default of true means a dialog with no stored answer counts as still to be shown. While a
  // storage is set, ShowNextTime_ is neither read nor written.
  if (AppStorage_ != nullptr) return AppStorage_->ReadBoolean(StoragePath(), true);
  return ShowNextTime_;
}

void TVlInfoDialog::SetShowNextTime(bool Value) {
  if (Loading_) return;
  if (AppStorage_ != nullptr) {
    AppStorage_->WriteBoolean(StoragePath(), Value);
  } else {
    ShowNextTime_ = Value;
  }
}

QString TVlInfoDialog::IconFileName(TMsgDlgType Type) {
  switch (Type) {
    case TMsgDlgType::mtWarning: return QStringLiteral("warning.png");
    case TMsgDlgType::mtError: return QStringLiteral("error.png");
    case TMsgDlgType::mtInformation: return QStringLiteral("information.png");
    case TMsgDlgType::mtConfirmation: return QStringLiteral("confirmation.png");
    case TMsgDlgType::mtCustom: break;
  }
  return QString();
}

bool TVlInfoDialog::Execute() {
  // The owner window may take the form with it while it runs; the answer is
  // then Cancel and ShowNextTime stays as it was.
  QPointer<TInfoForm> form = new TInfoForm(ParentHandle_);
  // Frees the form on every way out, exceptions included. If the owner window has already deleted
  // it, the QPointer is null and the delete does nothing.
  const auto release = qScopeGuard([&form] { delete form.data(); });
  form->setWindowTitle(Title_);
  form->InfoLabel->setText(Info_);
  form->cbShowNextTime->setText(Prompt_);
  // The check box holds the opposite of ShowNextTime: ticked means do not show again. It is
  // inverted here and again when stored.
  form->cbShowNextTime->setChecked(!ShowNextTime());
  form->SetHelpContext(HelpContext_);
  const QString icon = IconFileName(DialogType_);
  if (!icon.isEmpty()) {
    const QPixmap picture = LoadIcon(ResourceFilePath(QStringLiteral("Images/") + icon));
    if (!picture.isNull()) {
      form->Image->setPixmap(picture);
      // The label takes the picture's size but keeps its top left corner, so FormShow can go on
      // using its y as the margin.
      form->Image->resize(picture.size());
    }
  }
  const bool accepted = form->exec() == QDialog::Accepted;
  if (!form) return false;
  // Stored whichever button closed the form, so a tick counts even after Cancel.
  SetShowNextTime(!form->cbShowNextTime->isChecked());
  return accepted;
}

}  // namespace vl
