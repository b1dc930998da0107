// TRepairIdentityDlg ("Naprawianie tożsamości"): what to do with an identity
// that could not be opened.  The caller fills the identity and the folder,
// the cause (the error's text) and, for an identity another process holds,
// sets InUse: then the dialog says so and offers only another attempt (OK).
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QRadioButton;

namespace vl {

class TRepairIdentityDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TRepairIdentityDlg(QWidget* Parent = nullptr);

  QLabel* Message = nullptr;
  QLabel* Identity = nullptr;
  QLabel* Folder = nullptr;
  QLabel* Cause = nullptr;
  QRadioButton* NewDatabase = nullptr;
  QRadioButton* RepairDatabase = nullptr;
  QRadioButton* RestoreDatabase = nullptr;
  QRadioButton* SelectDatabase = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;

  void SetCause(const QString& Text);
  void SetInUse(bool InUse);
  bool InUse() const { return InUse_; }

 private:
  bool InUse_ = false;
};

}  // namespace vl
