/*
 * Holds the single hook set, built on first use, and calls a hook only when it is set.
 */
#include "foundation/controls/shell_hooks.h"

#include "foundation/controls/vl_stylers.h"

namespace vl {

TVlShellHooks& ShellHooks() {
  static TVlShellHooks hooks;
  return hooks;
}

void ShowHelpTopic(int HelpContext) {
  if (ShellHooks().ShowHelp) ShellHooks().ShowHelp(HelpContext);
}

QWidget* MainWindow() { return ShellHooks().MainWindow ? ShellHooks().MainWindow() : nullptr; }

}  // namespace vl
