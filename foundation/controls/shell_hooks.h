// What the shell hands to the foundation's dialogs once it exists: showing a
// help topic, the main window, and the main window's application and panel
// stylers.  Until the shell sets them, help shows nothing, there is no main
// window and no styler.  Main thread only.
#pragma once

#include <functional>

#include <QPointer>
#include <QWidget>

namespace vl {

class TVlAppStyler;
class TVlStyler;

struct TVlShellHooks {
  std::function<void(int HelpContext)> ShowHelp;
  std::function<QWidget*()> MainWindow;
  QPointer<TVlAppStyler> AppStyler;
  QPointer<TVlStyler> PanelStyler;
};

TVlShellHooks& ShellHooks();

// Shows the help topic through the hook; nothing without one.
void ShowHelpTopic(int HelpContext);
// The main window through the hook; nullptr without one.
QWidget* MainWindow();

}  // namespace vl
