// Start-up in-process: which dialogs come, which identity opens with which
// datasets, the window's state and the exit code, over identity lists and
// arguments.
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>

#include "foundation/controls/tests/modal_answer.h"
#include "shell/login_identity_dlg.h"
#include "shell/repair_identity_dlg.h"
#include "shell/settings_wizard_dlg.h"
#include "shell/tests/shell_fixture.h"

namespace vl::testing {
namespace {

using StartupTest = ShellTest;

TEST_F(StartupTest, OneIdentityOpensWithoutADialog) {
  ListIdentities({{QStringLiteral("Jan"), QString()}});
  vl::test::ModalAnswer<TRepairIdentityDlg> repair([](TRepairIdentityDlg& Dialog) {
    ADD_FAILURE() << Dialog.Cause->text().toStdString();
    Dialog.reject();
  });
  vl::test::ModalAnswer<TLoginIdentityDlg> login([](TLoginIdentityDlg& Dialog) { Dialog.reject(); });
  EXPECT_EQ(Start(), -1);
  EXPECT_FALSE(repair.Answered());
  EXPECT_FALSE(login.Answered());
  EXPECT_TRUE(Doc().DatabaseOpen());
  EXPECT_EQ(Main().windowTitle(), QStringLiteral("Velmo Radevadiv - Jan"));
  EXPECT_TRUE(Main().isVisible());
  EXPECT_FALSE(Main().StartingUp);
}

}  // namespace
}  // namespace vl::testing
namespace vl::testing {
TEST_F(ShellTest, DebugPolishFolder) {
  ListIdentities({{QStringLiteral("Tożsamość1"), QString()}});
  vl::test::ModalAnswer<TRepairIdentityDlg> repair([](TRepairIdentityDlg& Dialog) {
    ADD_FAILURE() << Dialog.Cause->text().toStdString();
    Dialog.reject();
  });
  EXPECT_EQ(Start(), -1);
  EXPECT_TRUE(Doc().DatabaseOpen());
}
}
