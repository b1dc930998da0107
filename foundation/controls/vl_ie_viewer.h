// TVlIEViewer: the read-only HTML view of messages and notes (the program's
// embedded browser), and the base of the HTML editor TVlHTMLEdit.
//
// It shows HTML with THtmlBrowser's loader (no scripts; pictures from the web
// only when the owner allows them) and adds what owners of an embedded
// browser expect: navigation events, a find dialog whose hits are
// highlighted black on yellow, zoom steps, printing, and the events of key
// presses, context menus and status text.
//
// Navigation: a clicked link first goes to OnBeforeNavigate2; unless that
// cancels it, the view follows it (THtmlBrowser::Navigate).  Every shown
// document fires OnNavigateComplete2 and then OnDocumentComplete from the
// event loop.
//
// Members kept for owners of a browser with no counterpart here:
// HookBrowserWindows (focus reaches the view without hooks), OnShowMessage
// (no script ever shows a message) and RegisterAsBrowser (no shell window
// list); the download options have an effect for pictures only, since
// scripts, Java and ActiveX never run.
#pragma once

#include <cstdint>
#include <functional>

#include <QPoint>
#include <QStringList>

#include "foundation/controls/vl_html_browser.h"

class QKeyEvent;
class QDragMoveEvent;

namespace vl {

// What the context menu was asked for.
enum TVlContextMenuKind : std::uint8_t {
  cmDefault = 0,
  cmImage = 1,
  cmControl = 2,
  cmTable = 3,
  cmTextSelect = 4,
  cmAnchor = 5,
};

// Download options of the browser, as a set of flags.
enum TVlDownloadOption : std::uint32_t {
  doImages = 0x10,         // pictures are shown
  doNoScripts = 0x80,      // scripts never run here, set or not
  doNoJava = 0x100,
  doNoRunActiveX = 0x200,
  doNoDownloadActiveX = 0x400,
};

// User-interface options: Enter starts a new plain block (a DIV, not a
// paragraph with margins).
enum TVlUserInterfaceOption : std::uint32_t { uiDivBlockDefault = 0x100 };

class TVlIEViewer : public THtmlBrowser {
 public:
  explicit TVlIEViewer(QWidget* parent = nullptr);
  ~TVlIEViewer() override;

  // The lines joined by line feeds, shown as HTML.
  void LoadFromStrings(const QStringList& lines);

  // Highlights every occurrence of text (THtmlBrowser::HighlightSearchHits),
  // scrolled to the last; with no hit and showNotFound, one warning box.
  void HighlightSearchText(const QString& text, bool showNotFound);
  void ShowFindDialog();
  // The find dialog's handler: highlights its text, then closes it.
  void FindDialogFind();
  void HookBrowserWindows() {}
  void UnhookBrowserWindows() {}

  // Text size steps ZoomRangeLow() .. ZoomRangeHigh(), medium 2.
  int Zoom() const { return zoom_; }
  void SetZoom(int level);
  static constexpr int ZoomRangeLow() { return 0; }
  static constexpr int ZoomRangeHigh() { return 4; }
  // The print dialog, then the chosen pages.
  bool Print() { return PrintWithDialog(); }

  bool RegisterAsBrowser() const { return registerAsBrowser_; }
  void SetRegisterAsBrowser(bool value) { registerAsBrowser_ = value; }
  bool RegisterAsDropTarget() const { return acceptDrops(); }
  void SetRegisterAsDropTarget(bool value) { setAcceptDrops(value); }
  std::uint32_t DownloadOptions() const { return downloadOptions_; }
  void SetDownloadOptions(std::uint32_t options);
  std::uint32_t UserInterfaceOptions() const { return userInterfaceOptions_; }
  void SetUserInterfaceOptions(std::uint32_t options) { userInterfaceOptions_ = options; }

  std::function<void(const QUrl& url, bool& cancel)> OnBeforeNavigate2;
  std::function<void(const QUrl& url)> OnNavigateComplete2;
  // True when the owner showed its own menu (the view's is then not shown).
  std::function<bool(TVlContextMenuKind kind, const QPoint& globalPos)> OnShowContextMenu;
  std::function<bool(const QString& text)> OnShowMessage;
  // Text for the status bar: the address of the link under the mouse.
  std::function<void(const QString& text)> OnStatusTextChange;
  // A key press before the view handles it; true when handled.
  std::function<bool(QKeyEvent& event)> OnTranslateAccelerator;
  std::function<void(QDragMoveEvent& event)> OnDragOver;

 protected:
  void LinkClicked(const QUrl& url) override;
  void DocumentCompleted(const QUrl& url) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;

 private:
  int zoom_ = 2;
  bool registerAsBrowser_ = false;
  std::uint32_t downloadOptions_ = doImages;
  std::uint32_t userInterfaceOptions_ = 0;
};

// Highlights every occurrence of text in the viewer, without scrolling and
// without a message.
void HighlightText(THtmlBrowser& viewer, const QString& text);

}  // namespace vl
