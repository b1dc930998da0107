/*
 * Puts an embedded browser's events and options on top of THtmlBrowser. The overridden event
 * methods call the owner's callbacks, if set, and then mostly hand on to the base class unless the
 * owner cancelled or handled the event. Find runs from the dialog through FindDialogFind to
 * HighlightSearchText, which marks the hits in one pass.
 */
#include "foundation/controls/vl_ie_viewer.h"

#include <algorithm>

#include <QContextMenuEvent>
#include <QDragMoveEvent>
#include <QKeyEvent>
#include <QTextCursor>

#include "foundation/controls/vl_find_dialog.h"

namespace vl {
namespace {

// Points of text size per zoom step.
constexpr int kZoomStepPoints = 2;

}  // namespace

TVlIEViewer::TVlIEViewer(QWidget* parent) : THtmlBrowser(parent) {
  connect(this, qOverload<const QUrl&>(&QTextBrowser::highlighted), this, [this](const QUrl& url) {
    if (OnStatusTextChange) OnStatusTextChange(url.toString());
  });
}

TVlIEViewer::~TVlIEViewer() = default;

void TVlIEViewer::LoadFromStrings(const QStringList& lines) { ShowHTML(lines.join(QLatin1Char('\n'))); }

void TVlIEViewer::HighlightSearchText(const QString& text, bool showNotFound) {
  // Without a document there are no hits, so the warning still appears when it was asked for.
  const int hits = HasDocument() ? HighlightSearchHits(text, true) : 0;
  if (hits == 0 && showNotFound) ShowNotFoundMessage();
}

void TVlIEViewer::ShowFindDialog() {
  ShowFindDialogWith([this] { FindDialogFind(); });
}

void TVlIEViewer::FindDialogFind() {
  TVlFindDialog* dialog = FindDialog();
  if (!dialog) return;
  const QString text = dialog->FindText();
  dialog->close();
  HighlightSearchText(text, true);
}

void TVlIEViewer::SetZoom(int level) {
  level = std::clamp(level, ZoomRangeLow(), ZoomRangeHigh());
  // zoomIn is relative, so only the difference from the current level is applied, and zoom_ must
  // still hold the old level here. Going from 2 to 4 adds 4 points; going from 2 to 0 passes -4,
  // which shrinks the text.
  zoomIn((level - zoom_) * kZoomStepPoints);
  zoom_ = level;
}

void TVlIEViewer::SetDownloadOptions(std::uint32_t options) {
  downloadOptions_ = options;
  SetViewImages((options & doImages) != 0);
}

void TVlIEViewer::LinkClicked(const QUrl& url) {
  bool cancel = false;
  if (OnBeforeNavigate2) OnBeforeNavigate2(url, cancel);
  if (!cancel) THtmlBrowser::LinkClicked(url);
}

void TVlIEViewer::DocumentCompleted(const QUrl& url) {
  if (OnNavigateComplete2) OnNavigateComplete2(url);
  THtmlBrowser::DocumentCompleted(url);
}

void TVlIEViewer::contextMenuEvent(QContextMenuEvent* event) {
  if (OnShowContextMenu) {
    // The first match wins, so a picture inside a link counts as cmAnchor, and a selection
    // anywhere in the view takes precedence over a table under the mouse.
    TVlContextMenuKind kind = cmDefault;
    const QTextCursor at = cursorForPosition(event->pos());
    if (!anchorAt(event->pos()).isEmpty()) {
      kind = cmAnchor;
    } else if (at.charFormat().isImageFormat()) {
      kind = cmImage;
    } else if (textCursor().hasSelection()) {
      kind = cmTextSelect;
    } else if (at.currentTable()) {
      kind = cmTable;
    }
    if (OnShowContextMenu(kind, event->globalPos())) return;
  }
  THtmlBrowser::contextMenuEvent(event);
}

void TVlIEViewer::keyPressEvent(QKeyEvent* event) {
  if (OnTranslateAccelerator && OnTranslateAccelerator(*event)) {
    event->accept();
    return;
  }
  THtmlBrowser::keyPressEvent(event);
}

void TVlIEViewer::dragMoveEvent(QDragMoveEvent* event) {
  // The base class goes first, so the owner's handler has the last word on accepting the drag.
  THtmlBrowser::dragMoveEvent(event);
  if (OnDragOver) OnDragOver(*event);
}

void HighlightText(THtmlBrowser& viewer, const QString& text) { viewer.HighlightSearchHits(text, false); }

}  // namespace vl
