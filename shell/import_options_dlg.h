// TImportOptionsDlg ("Importuj adresy"): how an address import treats
// duplicates.  Options' item index: 0 replace, 1 allow (chosen at start),
// 2 skip.  The caller shows it modally and reads the index after OK.
#pragma once

#include <QDialog>

class QButtonGroup;
class QPushButton;

namespace vl {

class TImportOptionsDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TImportOptionsDlg(QWidget* Parent = nullptr);

  int ItemIndex() const;
  void SetItemIndex(int Index);

  QButtonGroup* Options = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* AnulujBtn = nullptr;
  QPushButton* PomocBtn = nullptr;
};

}  // namespace vl
