// TUpgradeIdentityDlg: the question before an identity of the previous
// format is converted: a bold notice that the conversion may take long and
// must not be broken off (and will ask for the password of a protected
// identity or safe), the warning picture Images/warning.ico of the program
// folder when it is there, the check box `Backup` "Utwórz kopię zapasową"
// (checked) and the disabled `SkipSafe`, and "OK" / "Anuluj".
//
// Contract: a top-level window (its own task-bar button) titled "Velmo
// Radevadiv"; exec() answers Accepted for "OK" and Rejected for "Anuluj" or
// closing; Backup->isChecked() is what the conversion reads.  SkipSafe is
// never read.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

namespace vl {

class TUpgradeIdentityDlg : public QDialog {
  Q_OBJECT

 public:
  explicit TUpgradeIdentityDlg(QWidget* Parent = nullptr);

  QLabel* Notice = nullptr;
  QLabel* Picture = nullptr;
  QCheckBox* Backup = nullptr;
  QCheckBox* SkipSafe = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
};

}  // namespace vl
