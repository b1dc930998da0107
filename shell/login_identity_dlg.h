// TLoginIdentityDlg ("Velmo Radevadiv"): chooses the identity to open.  OK is
// enabled exactly while a name is selected; "Nowa..." runs OnNewIdentity and,
// when that made an identity, closes with OK and NewIdentityCreated set.
#pragma once

#include <functional>

#include <QDialog>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace vl {

class TVlIdentityList;

class TLoginIdentityDlg : public QDialog {
  Q_OBJECT
 public:
  TLoginIdentityDlg(const TVlIdentityList& Identities, QWidget* Parent = nullptr);

  QComboBox* IdentityList = nullptr;
  QCheckBox* cbSetDefault = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  QPushButton* NewBtn = nullptr;
  bool NewIdentityCreated = false;
  std::function<bool()> OnNewIdentity;

  void SelectName(const QString& Name);
  QString SelectedName() const;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void IdentityListChange();
};

}  // namespace vl
