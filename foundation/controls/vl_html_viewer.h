// TVlHTMLViewer: the program's internal HTML view (mail preview and message
// window, the summary page, the information panel, the small frames of the
// mail views).  THtmlBrowser's loader, disk cache and picture downloads, plus
// loading from a file or a string, a find dialog that selects the next hit
// and printing with a page range.
//
// Links: a clicked link goes to OnHotSpotTargetClick; unless the handler sets
// handled, the view follows it (THtmlBrowser::Navigate).  Qt keeps no link
// targets, so Target is always empty.
//
// Defaults: white background, black text, blue links.  DefFontSize is in
// points.
#pragma once

#include <functional>

#include "foundation/controls/vl_html_browser.h"

class QKeyEvent;

namespace vl {

// What lies under the mouse at a right click.
struct TVlRightClickParams {
  QString Word;       // the word under the mouse, empty between words
  QString URL;        // the link's address, empty outside links
  QString Image;      // the picture's address, empty outside pictures
  QPoint GlobalPos;
};

class TVlHTMLViewer : public THtmlBrowser {
 public:
  explicit TVlHTMLViewer(QWidget* parent = nullptr);
  ~TVlHTMLViewer() override;

  QString DefFontName() const;
  void SetDefFontName(const QString& name);
  double DefFontSize() const;
  void SetDefFontSize(double points);

  // Shows the file, decoded by its charset; its folder becomes allowed.
  bool LoadFromFile(const QString& fileName);
  const QString& FileName() const { return fileName_; }
  void LoadFromString(const QString& html);

  // The find dialog (anyFrame is kept for owners: there is one frame).
  void ShowFindDialog(bool anyFrame = false);
  // Selects the next hit of the dialog's text from the selection on (from the
  // top without one), in the dialog's direction and case; a warning box when
  // there is none.
  void FindDialogFind();
  // The print dialog for viewer (none = this view), then the chosen pages.
  bool PrintViewer(THtmlBrowser* viewer = nullptr);

  // The view that shows the document, its scroll position.
  THtmlBrowser* ActiveViewer() { return this; }
  int Position() const;
  void SetPosition(int position);
  // A document is loading or being fetched.
  bool Processing() const { return Busy() || Fetching(); }

  std::function<void(const QString& target, const QUrl& url, bool& handled)> OnHotSpotTargetClick;
  std::function<void(const QString& target, const QUrl& url)> OnHotSpotTargetCovered;
  // Replaces the view's own context menu when set.
  std::function<void(const TVlRightClickParams& params)> OnRightClick;
  // A key press; setting key to 0 keeps it from the view.
  std::function<void(int& key, Qt::KeyboardModifiers shift)> OnKeyDown;

 protected:
  void LinkClicked(const QUrl& url) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString fileName_;
};

}  // namespace vl
