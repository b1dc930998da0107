// THtmlBrowser: style sheets from the web for the document shown.  The text
// document reads a document's sheets while it parses it, so a sheet that has
// to be downloaded first is answered empty, and the document is parsed again
// once every sheet is in.  It completes only then (or when its wait is over).
#include <QFile>
#include <QTimer>

#include "foundation/controls/vl_html_browser.h"
#include "foundation/download_mgr.h"
#include "foundation/ht_disk_cache.h"
#include "foundation/html_charset.h"

namespace vl {

namespace {
// A sheet larger than this is not taken.
constexpr qint64 kMaxStyleSheetSize = 1024 * 1024;
}  // namespace

QString THtmlBrowser::LoadRemoteStyleSheet(const QUrl& url) {
  if (const auto known = styleSheets_.constFind(url); known != styleSheets_.constEnd()) return *known;
  if (sheetDownloads_.contains(url)) return QString();
  const QString key = QString::fromLatin1(url.toEncoded());
  QString fileName;
  QString newURL;
  std::uint8_t docType = 0;
  if (diskCache_ && diskCache_->GetCachedFile(key, fileName, newURL, docType) && docType == TextType) {
    QFile file(fileName);
    if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxStyleSheetSize) {
      const QString sheet = DecodeHTMLDocument(file.readAll());
      styleSheets_.insert(url, sheet);
      return sheet;
    }
  }
  if (styleSheets_.size() + sheetDownloads_.size() >= kMaxStyleSheets) return QString();
  auto* download = new TVlDownloadMgr(this);
  download->SetURL(key);
  download->SetProxy(proxy_);
  download->SetMaxMemorySize(kMaxStyleSheetSize);
  download->OnDownload = [this, url](TVlDownloadMgr& sender) { StyleSheetEnded(url, sender.Stream(), false); };
  download->OnError = [this, url](TVlDownloadMgr&) { StyleSheetEnded(url, QByteArray(), true); };
  sheetDownloads_.insert(url, download);
  // Started from the event loop: the document is being parsed right now.
  QTimer::singleShot(0, download, [download] { download->DownloadToMemory(); });
  return QString();
}

void THtmlBrowser::StyleSheetEnded(const QUrl& url, const QByteArray& bytes, bool failed) {
  TVlDownloadMgr* download = sheetDownloads_.take(url);
  if (download == nullptr) return;
  download->OnDownload = nullptr;
  download->OnError = nullptr;
  download->deleteLater();
  styleSheets_.insert(url, failed ? QString() : DecodeHTMLDocument(bytes));
  if (!failed) {
    CacheContent(url, bytes, TextType);
    sheetsArrived_ = true;
  }
  FinishStyling();
}

void THtmlBrowser::DropStyleSheets() {
  for (TVlDownloadMgr* download : std::as_const(sheetDownloads_)) {
    download->OnDownload = nullptr;
    download->OnError = nullptr;
    download->deleteLater();  // aborts; no event follows
  }
  sheetDownloads_.clear();
  styleSheets_.clear();
  sheetsArrived_ = false;
  completionDue_ = false;
}

void THtmlBrowser::CompleteWhenStyled(const QUrl& url, int generation) {
  completionDue_ = true;
  completionUrl_ = url;
  if (!sheetDownloads_.isEmpty()) {
    QTimer::singleShot(StyleSheetWait, this, [this, generation] {
      if (generation != generation_ || !completionDue_) return;
      // What has not arrived by now is done without (also what the sheets
      // that did arrive import).
      while (!sheetDownloads_.isEmpty()) {
        const QUrl late = sheetDownloads_.constBegin().key();
        StyleSheetEnded(late, QByteArray(), true);
      }
    });
  }
  FinishStyling();
}

void THtmlBrowser::FinishStyling() {
  if (!completionDue_ || !sheetDownloads_.isEmpty()) return;
  if (sheetsArrived_) {
    sheetsArrived_ = false;
    // Parsed again, the document finds its sheets (and may import more).
    const QUrl base = document()->baseUrl();
    setHtml(shownHtml_);
    document()->setBaseUrl(base);
    if (!sheetDownloads_.isEmpty()) return;
  }
  completionDue_ = false;
  loading_ = false;
  DocumentCompleted(completionUrl_);
}

}  // namespace vl
