/*
 * Adds default fonts and colours, loading, find and printing to THtmlBrowser and lets the owner
 * step in through callbacks. Links, key presses and right clicks go to the owner's callback when
 * one is set, and the base class acts only where that leaves it something to do. Find stores no
 * position of its own: FindDialogFind starts at the view's selection and makes the hit the new
 * selection, so repeated calls walk through the document.
 */
#include "foundation/controls/vl_html_viewer.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPalette>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include "foundation/controls/vl_find_dialog.h"

namespace vl {

TVlHTMLViewer::TVlHTMLViewer(QWidget* parent) : THtmlBrowser(parent) {
  setObjectName(QStringLiteral("HTMLViewer"));
  QPalette colours = palette();
  colours.setColor(QPalette::Base, Qt::white);
  colours.setColor(QPalette::Text, Qt::black);
  colours.setColor(QPalette::Link, QColor(0, 0, 255));
  setPalette(colours);
  document()->setDefaultStyleSheet(QStringLiteral("a { color: #0000FF; }"));
  connect(this, qOverload<const QUrl&>(&QTextBrowser::highlighted), this, [this](const QUrl& url) {
    if (OnHotSpotTargetCovered) OnHotSpotTargetCovered(QString(), url);
  });
}

TVlHTMLViewer::~TVlHTMLViewer() = default;

QString TVlHTMLViewer::DefFontName() const { return document()->defaultFont().family(); }

void TVlHTMLViewer::SetDefFontName(const QString& name) {
  QFont font = document()->defaultFont();
  font.setFamilies({name});
  document()->setDefaultFont(font);
}

double TVlHTMLViewer::DefFontSize() const { return document()->defaultFont().pointSizeF(); }

void TVlHTMLViewer::SetDefFontSize(double points) {
  // QFont accepts only sizes above zero. DefFontSize answers -1 for a font sized in pixels, so
  // writing that value back changes nothing.
  if (points <= 0) return;
  QFont font = document()->defaultFont();
  font.setPointSizeF(points);
  document()->setDefaultFont(font);
}

bool TVlHTMLViewer::LoadFromFile(const QString& fileName) {
  // Stored before loading, so FileName() names the last file asked for even when ShowFile fails.
  fileName_ = fileName;
  return ShowFile(fileName);
}

void TVlHTMLViewer::LoadFromString(const QString& html) { ShowHTML(html); }

void TVlHTMLViewer::ShowFindDialog(bool /*anyFrame*/) {
  ShowFindDialogWith([this] { FindDialogFind(); });
}

void TVlHTMLViewer::FindDialogFind() {
  const TVlFindDialog* dialog = FindDialog();
  if (!dialog || dialog->FindText().isEmpty()) return;
  QTextCursor from = textCursor();
  if (!from.hasSelection()) {
    from.movePosition(QTextCursor::Start);
  } else {
    // Starting at the far edge keeps the current hit from being found again: with 10 to 14
    // selected, a downward search starts at 14 and an upward one at 10.
    from.setPosition(dialog->Down() ? from.selectionEnd() : from.selectionStart());
  }
  QTextDocument::FindFlags flags;
  if (dialog->MatchCase()) flags |= QTextDocument::FindCaseSensitively;
  if (dialog->WholeWord()) flags |= QTextDocument::FindWholeWords;
  if (!dialog->Down()) flags |= QTextDocument::FindBackward;
  const QTextCursor hit = document()->find(dialog->FindText(), from, flags);
  if (hit.isNull()) {
    ShowNotFoundMessage();
    return;
  }
  setTextCursor(hit);
}

bool TVlHTMLViewer::PrintViewer(THtmlBrowser* viewer) { return (viewer ? viewer : this)->PrintWithDialog(); }

int TVlHTMLViewer::Position() const { return verticalScrollBar()->value(); }

void TVlHTMLViewer::SetPosition(int position) { verticalScrollBar()->setValue(position); }

void TVlHTMLViewer::LinkClicked(const QUrl& url) {
  bool handled = false;
  if (OnHotSpotTargetClick) OnHotSpotTargetClick(QString(), url, handled);
  if (!handled) THtmlBrowser::LinkClicked(url);
}

void TVlHTMLViewer::contextMenuEvent(QContextMenuEvent* event) {
  if (!OnRightClick) {
    THtmlBrowser::contextMenuEvent(event);
    return;
  }
  TVlRightClickParams params;
  params.URL = anchorAt(event->pos());
  params.GlobalPos = event->globalPos();
  QTextCursor at = cursorForPosition(event->pos());
  const QTextCharFormat format = at.charFormat();
  if (format.isImageFormat()) params.Image = format.toImageFormat().name();
  // The cursor is a copy, so the user's selection stays as it is. The format has to be read before
  // this call, which moves the cursor to the end of the word.
  at.select(QTextCursor::WordUnderCursor);
  params.Word = at.selectedText();
  OnRightClick(params);
}

void TVlHTMLViewer::keyPressEvent(QKeyEvent* event) {
  // The handler gets a copy: setting it to 0 stops the key, but any other value leaves the event
  // unchanged.
  int key = event->key();
  if (OnKeyDown) OnKeyDown(key, event->modifiers());
  if (key == 0) {
    event->accept();
    return;
  }
  THtmlBrowser::keyPressEvent(event);
}

}  // namespace vl
