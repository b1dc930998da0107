// THtmlBrowser: what the program's HTML views share (TVlIEViewer, its editor
// TVlHTMLEdit, and TVlHTMLViewer): a QTextBrowser that runs no scripts and
// takes every picture, style sheet and linked document through its own
// loader, under a THtmlResourcePolicy (html_resource_policy.h):
//
// - pictures of allowed local files and data: addresses show at once;
// - pictures from the web (only when remote content is allowed) come from
//   the disk cache when it holds them as pictures, else each is downloaded in
//   the background (at most MaxParallelImages at a time) and handed to the
//   view one per ImageTimer tick, in the order the downloads ended; a picture
//   that arrives is written to the disk cache.  A failed download is dropped
//   and its picture stays the missing-picture mark;
// - style sheets from the web (linked with type "text/css", or imported;
//   only when remote content is allowed) come from the disk cache when it
//   holds them as text, else they are downloaded in the background (at most
//   kMaxStyleSheets per document, each once); the document then completes
//   only when they have arrived or failed, or StyleSheetWait ms after it was
//   shown, and is laid out again with them first.  A sheet that arrives is
//   written to the disk cache;
// - addresses of other schemes (cid: ...) go to OnResourceRequest;
// - anything else shows the missing-picture mark and is never read.
// Showing a new document stops and forgets every picture download.
//
// Documents: ShowHTML shows a text; ShowFile reads a file, decodes it by its
// charset (html_charset.h) and allows its folder for as long as that
// document is shown: the next document, whatever shows it, reaches only the
// owner's folders and, when it is a file, its own.  Both fire OnDocumentComplete
// from the event loop.  Navigate follows a link: anchors scroll; allowed files
// load; web pages (only when remote content is allowed) come from the disk
// cache or are fetched in the background, the view never waiting for them.
//
// Find: HighlightSearchHits marks every hit black on yellow; the not-found
// message is the program's warning box.  Printing: QTextDocument::print with
// a page range.  All of it runs on the main thread.
#pragma once

#include <functional>
#include <memory>

#include <QHash>
#include <QList>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>

#include "foundation/html_resource_policy.h"
#include "foundation/settings_types.h"

class QPrinter;

namespace vl {

class ThtDiskCache;
class TVlDownloadMgr;
class TVlFindDialog;
class TVlImageMgr;

inline constexpr int kImageHandOverInterval = 100;
inline constexpr int kMaxParallelImages = 4;
inline constexpr int kMaxStyleSheets = 16;
inline constexpr int kStyleSheetWait = 5000;

class THtmlBrowser : public QTextBrowser {
 public:
  // Answers a resource of a scheme the view does not know: handled = true
  // with the content (picture bytes, style sheet text) to use it.
  using TResourceRequestEvent = std::function<void(const QUrl& url, int type, QByteArray& content, bool& handled)>;

  explicit THtmlBrowser(QWidget* parent = nullptr);
  ~THtmlBrowser() override;

  // -- Where content may come from.
  THtmlResourcePolicy& ResourcePolicy() { return policy_; }
  bool AllowRemoteContent() const { return policy_.AllowRemote; }
  void SetAllowRemoteContent(bool value) { policy_.AllowRemote = value; }
  void AddAllowedFolder(const QString& folder) { policy_.AddAllowedFolder(folder); }
  // The shared cache (not owned); none: nothing is cached.
  ThtDiskCache* DiskCache() const { return diskCache_; }
  void SetDiskCache(ThtDiskCache* cache) { diskCache_ = cache; }
  const TVlProxySettings& Proxy() const { return proxy_; }
  void SetProxy(const TVlProxySettings& value) { proxy_ = value; }
  // Offline: nothing is fetched from the web, whatever the policy allows.
  bool Offline() const { return offline_; }
  void SetOffline(bool value) { offline_ = value; }
  // False: no picture is shown or fetched.
  bool ViewImages() const { return viewImages_; }
  void SetViewImages(bool value) { viewImages_ = value; }
  TResourceRequestEvent OnResourceRequest;

  // -- Documents.
  void ShowHTML(const QString& html, const QUrl& baseUrl = QUrl());
  // False, with nothing changed, when the file cannot be read.
  bool ShowFile(const QString& fileName);
  void Navigate(const QUrl& url, bool reload = false);
  // A document is loading (until OnDocumentComplete).
  bool Busy() const { return loading_; }
  // A web page is being fetched for Navigate.
  bool Fetching() const { return documentFetch_ != nullptr; }
  // Something was shown since construction.
  bool HasDocument() const { return hasDocument_; }
  std::function<void(const QUrl& url)> OnDocumentComplete;
  std::function<void(bool busy)> OnProcessing;

  // -- Pictures from the web.
  const QList<TVlImageMgr*>& PendingImages() const { return pendingImages_; }
  const QList<TVlImageMgr*>& FinishedImages() const { return finishedImages_; }
  QTimer& ImageTimer() { return imageTimer_; }
  int MaxParallelImages = kMaxParallelImages;
  // Hands the first finished picture to the view (the timer's handler).
  void ProcessFinishedImage();
  // Stops and forgets every picture download.
  void ClearDownloads();

  // -- Style sheets from the web.
  // The sheets of the document shown still being fetched.
  int PendingStyleSheets() const { return static_cast<int>(sheetDownloads_.size()); }
  // How long a document shown waits for its sheets, in ms.
  int StyleSheetWait = kStyleSheetWait;

  // -- Find, highlight, print.
  // Marks every occurrence (not case-sensitive, also inside words) black on
  // yellow; with scroll the view ends with the last one at its top.  The
  // number of hits.
  int HighlightSearchHits(const QString& text, bool scroll);
  // "Zakończono przeszukiwanie dokumentu." in a warning box.
  void ShowNotFoundMessage();
  // The find dialog, created on first use (searching down, no whole-word
  // option), shown with onFind as its handler.
  TVlFindDialog& ShowFindDialogWith(std::function<void()> onFind);
  TVlFindDialog* FindDialog() const { return findDialog_; }
  int PrintPageCount(QPrinter& printer) const;
  void PrintPages(QPrinter& printer, int fromPage, int toPage) const;
  // The print dialog (page range 1 to the page count); prints when confirmed.
  bool PrintWithDialog();

 protected:
  QVariant loadResource(int type, const QUrl& name) override;
  // A link was clicked; the default navigates.
  virtual void LinkClicked(const QUrl& url);
  // The document shown last has completed; the default fires
  // OnDocumentComplete.
  virtual void DocumentCompleted(const QUrl& url);

 private:
  // Shows html; folder (empty: none) is allowed while it is shown.
  void ShowDocument(const QString& html, const QUrl& baseUrl, const QString& folder);
  // The policy's answer, web addresses refused while offline.
  THtmlResourceKind Classify(const QUrl& url, QString& localPath) const;
  // The content of an allowed local file, a data: address or an address the
  // owner answers; false for every other address.
  bool ReadResource(const QUrl& url, int type, QByteArray& content);
  QVariant LoadImage(const QUrl& url);
  void StartImageDownload(const QUrl& url);
  void StartWaitingImages();
  void ImageEnded(TVlDownloadMgr& sender, bool failed);
  void FetchDocument(const QUrl& url, bool reload);
  void DropDocumentFetch();
  void DocumentFetched(const QUrl& url, const QByteArray& bytes, bool failed);
  void SetProcessing(bool busy);
  void CacheContent(const QUrl& url, const QByteArray& bytes, std::uint8_t docType);
  // Style sheets from the web (html_style_sheets.cpp).
  QString LoadRemoteStyleSheet(const QUrl& url);
  void StyleSheetEnded(const QUrl& url, const QByteArray& bytes, bool failed);
  // Stops the sheet downloads and forgets the sheets of the document shown.
  void DropStyleSheets();
  // The document shown is due to complete: at once, or once its sheets are
  // in and it was laid out again with them.
  void CompleteWhenStyled(const QUrl& url, int generation);
  void FinishStyling();

  THtmlResourcePolicy policy_;
  ThtDiskCache* diskCache_ = nullptr;
  TVlProxySettings proxy_;
  bool viewImages_ = true;
  bool offline_ = false;
  bool loading_ = false;
  bool hasDocument_ = false;
  int generation_ = 0;
  QList<TVlImageMgr*> pendingImages_;
  QList<TVlImageMgr*> finishedImages_;
  QTimer imageTimer_;
  TVlDownloadMgr* documentFetch_ = nullptr;
  TVlFindDialog* findDialog_ = nullptr;
  // The text shown last, to lay it out again with its style sheets.
  QString shownHtml_;
  // Sheets of the document shown: arrived, or empty when refused or failed.
  QHash<QUrl, QString> styleSheets_;
  QHash<QUrl, TVlDownloadMgr*> sheetDownloads_;
  bool sheetsArrived_ = false;
  bool completionDue_ = false;
  QUrl completionUrl_;
};

// The picture shown while a picture is missing or on its way (16 x 16).
QImage MissingImageMark();

}  // namespace vl
