/*
 * Shows HTML given as text, read from a local file or the disk cache, or fetched from the network;
 * these ways meet in ShowDocument, which drops the previous document's downloads first. During
 * layout the text document asks loadResource for pictures and style sheets, and Classify decides
 * where each may come from. A remote picture that is not cached starts as a mark, moves from
 * pendingImages_ to finishedImages_ when its transfer ends, and is put into the document by a
 * timer. Searching and printing work on the document as it then stands.
 */
#include "foundation/controls/vl_html_browser.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>

#include "foundation/controls/vl_find_dialog.h"
#include "foundation/controls/vl_image_mgr.h"
#include "foundation/ht_disk_cache.h"
#include "foundation/html_charset.h"
#include "foundation/message_table.h"

namespace vl {
namespace {

// Local documents and pictures larger than this are not read.
constexpr qint64 kMaxLocalFileSize = 64 * 1024 * 1024;

// ok tells an empty file from one that could not be read, since both give an empty array. A file
// above the limit counts as unreadable, and nothing of it is loaded.
QByteArray ReadLocalFile(const QString& fileName, bool& ok) {
  QFile file(fileName);
  ok = file.open(QIODevice::ReadOnly) && file.size() <= kMaxLocalFileSize;
  return ok ? file.readAll() : QByteArray();
}

// The encoded address is plain ASCII, so Latin-1 loses nothing. The same string serves as cache
// key and as download address.
QString CacheKey(const QUrl& url) { return QString::fromLatin1(url.toEncoded()); }

}  // namespace

QImage MissingImageMark() {
  static const QImage mark = [] {
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(QColor(160, 160, 160));
    painter.drawRect(0, 0, 15, 15);
    return image;
  }();
  return mark;
}

THtmlBrowser::THtmlBrowser(QWidget* parent) : QTextBrowser(parent) {
  // With this off QTextBrowser does not load a clicked link by itself, and anchorClicked leaves
  // the decision to LinkClicked.
  setOpenLinks(false);
  setOpenExternalLinks(false);
  connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { LinkClicked(url); });
  imageTimer_.setObjectName(QStringLiteral("ImageTimer"));
  imageTimer_.setInterval(kImageHandOverInterval);
  // One start gives one tick, so ProcessFinishedImage starts the timer again while pictures wait.
  imageTimer_.setSingleShot(true);
  connect(&imageTimer_, &QTimer::timeout, this, [this] { ProcessFinishedImage(); });
}

THtmlBrowser::~THtmlBrowser() {
  // Downloads are children of the browser; left to the QObject destructor they would be deleted
  // after the members that their handlers use.
  ClearDownloads();
  DropStyleSheets();
  delete documentFetch_;
}

// ---- documents

void THtmlBrowser::ShowHTML(const QString& html, const QUrl& baseUrl) { ShowDocument(html, baseUrl, QString()); }

void THtmlBrowser::ShowDocument(const QString& html, const QUrl& baseUrl, const QString& folder) {
  ClearDownloads();
  DropStyleSheets();
  // The folder a file was shown from is its own: the next document gets only
  // the folder it asked for, if any, before any of its resources is read.
  policy_.SetDocumentFolder(folder);
  if (documentFetch_) {
    // The running fetch was for a document that this one replaces. DocumentFetched clears
    // documentFetch_ before it shows its result, so the owner does not hear the end of that fetch
    // twice.
    DropDocumentFetch();
    SetProcessing(false);
  }
  // Line ends count as in any HTML reader: CR LF and CR read as LF.
  QString text = html;
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  // Set before setHtml so that relative names resolve while it reads resources, and again
  // afterwards so that the address holds whatever setHtml leaves there.
  document()->setBaseUrl(baseUrl);
  shownHtml_ = text;
  setHtml(text);
  document()->setBaseUrl(baseUrl);
  hasDocument_ = true;
  loading_ = true;
  // Completion waits for the event loop, so the caller has control back first. A newer document
  // raises the number: a call that captured 5 and finds 6 does nothing.
  const int generation = ++generation_;
  QTimer::singleShot(0, this, [this, generation, baseUrl] {
    if (generation != generation_) return;
    CompleteWhenStyled(baseUrl, generation);
  });
}

void THtmlBrowser::DocumentCompleted(const QUrl& url) {
  if (OnDocumentComplete) OnDocumentComplete(url);
}

// A file that cannot be read leaves the shown document as it is. Otherwise the file's own folder
// becomes the document folder of the policy.
bool THtmlBrowser::ShowFile(const QString& fileName) {
  bool ok = false;
  const QByteArray bytes = ReadLocalFile(fileName, ok);
  if (!ok) return false;
  const QFileInfo info(fileName);
  ShowDocument(DecodeHTMLDocument(bytes), QUrl::fromLocalFile(info.absoluteFilePath()), info.absolutePath());
  return true;
}

void THtmlBrowser::Navigate(const QUrl& url, bool reload) {
  // A bare fragment only scrolls, which keeps the document and its downloads. Other addresses are
  // resolved against the base address, so Classify gets a full one.
  if (url.scheme().isEmpty() && url.path().isEmpty() && url.hasFragment()) {
    scrollToAnchor(url.fragment());
    return;
  }
  const QUrl target = document()->baseUrl().resolved(url);
  QString path;
  switch (Classify(target, path)) {
    case THtmlResourceKind::LocalFile:
      ShowFile(path);
      break;
    case THtmlResourceKind::Remote:
      FetchDocument(target, reload);
      break;
    default:
      break;  // other addresses are the owner's
  }
}

void THtmlBrowser::LinkClicked(const QUrl& url) { Navigate(url); }

// Shows the cached copy when there is one, unless reload asks for a new one and removes the entry
// first. A cached file that cannot be read falls through to the network.
void THtmlBrowser::FetchDocument(const QUrl& url, bool reload) {
  if (diskCache_) {
    if (reload) {
      diskCache_->RemoveURL(CacheKey(url));
    } else {
      QString fileName;
      QString newURL;
      std::uint8_t docType = 0;
      bool ok = false;
      if (diskCache_->GetCachedFile(CacheKey(url), fileName, newURL, docType)) {
        const QByteArray bytes = ReadLocalFile(fileName, ok);
        if (ok) {
          ShowHTML(DecodeHTMLDocument(bytes), url);
          return;
        }
      }
    }
  }
  // Read before DropDocumentFetch clears the pointer. A fetch that replaces a running one has been
  // reported as busy already, so the owner gets one true for both.
  const bool wasFetching = documentFetch_ != nullptr;
  DropDocumentFetch();
  documentFetch_ = new TVlDownloadMgr(this);
  documentFetch_->SetURL(CacheKey(url));
  documentFetch_->SetProxy(proxy_);
  documentFetch_->OnDownload = [this, url](TVlDownloadMgr& sender) { DocumentFetched(url, sender.Stream(), false); };
  documentFetch_->OnError = [this, url](TVlDownloadMgr&) { DocumentFetched(url, QByteArray(), true); };
  if (!wasFetching) SetProcessing(true);
  documentFetch_->DownloadToMemory();
}

void THtmlBrowser::DropDocumentFetch() {
  if (!documentFetch_) return;
  // Its handlers go first: the transfer may end before the deferred delete.
  documentFetch_->OnDownload = nullptr;
  documentFetch_->OnError = nullptr;
  // Deferred because DocumentFetched gets here from within the download's own handler, where an
  // immediate delete would destroy the object still running it.
  documentFetch_->deleteLater();
  documentFetch_ = nullptr;
}

void THtmlBrowser::DocumentFetched(const QUrl& url, const QByteArray& bytes, bool failed) {
  DropDocumentFetch();
  SetProcessing(false);
  // A failed fetch is not cached, so the next visit asks the network again.
  if (!failed) CacheContent(url, bytes, HTMLType);
  // A failed fetch shows what arrived: nothing.
  ShowHTML(failed ? QString() : DecodeHTMLDocument(bytes), url);
}

void THtmlBrowser::SetProcessing(bool busy) {
  if (OnProcessing) OnProcessing(busy);
}

void THtmlBrowser::CacheContent(const QUrl& url, const QByteArray& bytes, std::uint8_t docType) {
  if (!diskCache_) return;
  QString fileName;
  diskCache_->AddEntry(CacheKey(url), QString(), fileName, false, docType);
  // Without a file name from the cache there is nowhere to write. QSaveFile puts the content in
  // place only on commit, so a short write leaves no partial file under that name.
  if (fileName.isEmpty()) return;
  QSaveFile file(fileName);
  if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) file.commit();
}

// ---- resources

THtmlResourceKind THtmlBrowser::Classify(const QUrl& url, QString& localPath) const {
  const THtmlResourceKind kind = policy_.Classify(url, localPath);
  // Offline, a remote address is refused before the disk cache is asked, so cached remote pages
  // and pictures are not shown either.
  return offline_ && kind == THtmlResourceKind::Remote ? THtmlResourceKind::Refused : kind;
}

// Reads what can be had at once. A remote address gives false here, since the callers test for it
// beforehand and start a download instead.
bool THtmlBrowser::ReadResource(const QUrl& url, int type, QByteArray& content) {
  QString path;
  bool ok = false;
  switch (Classify(url, path)) {
    case THtmlResourceKind::LocalFile:
      content = ReadLocalFile(path, ok);
      break;
    case THtmlResourceKind::Data:
      ok = DecodeDataURL(url, content);
      break;
    case THtmlResourceKind::Owner:
      if (OnResourceRequest) OnResourceRequest(url, type, content, ok);
      break;
    default:
      break;
  }
  return ok;
}

QVariant THtmlBrowser::loadResource(int type, const QUrl& name) {
  // Every answer is a value, never a null variant: the text document would
  // otherwise read local files by itself.
  if (type == QTextDocument::ImageResource) return LoadImage(name);
  QString path;
  if (type == QTextDocument::StyleSheetResource && Classify(name, path) == THtmlResourceKind::Remote) {
    return LoadRemoteStyleSheet(name);
  }
  QByteArray content;
  // Resource types other than pictures and style sheets, and style sheets that cannot be read, get
  // an empty text.
  if (type != QTextDocument::StyleSheetResource || !ReadResource(name, type, content)) return QString();
  return DecodeHTMLDocument(content);
}

QVariant THtmlBrowser::LoadImage(const QUrl& url) {
  if (!viewImages_) return MissingImageMark();
  QString path;
  if (Classify(url, path) == THtmlResourceKind::Remote) {
    QString fileName;
    QString newURL;
    std::uint8_t docType = 0;
    bool ok = false;
    // The type must match too: an entry stored as a page under the same address is not taken for a
    // picture. A cached file that does not decode is downloaded anew.
    if (diskCache_ && diskCache_->GetCachedFile(CacheKey(url), fileName, newURL, docType) && docType == ImgType) {
      const QImage cached = QImage::fromData(ReadLocalFile(fileName, ok));
      if (!cached.isNull()) return cached;
    }
    StartImageDownload(url);
    return MissingImageMark();
  }
  QByteArray content;
  const QImage image = ReadResource(url, QTextDocument::ImageResource, content) ? QImage::fromData(content) : QImage();
  return image.isNull() ? MissingImageMark() : image;
}

void THtmlBrowser::StartImageDownload(const QUrl& url) {
  // A document laid out again (with its style sheets) asks again for the
  // pictures on their way.
  for (const QList<TVlImageMgr*>* list : {&pendingImages_, &finishedImages_}) {
    // Both lists count, as a finished picture may still be waiting for the timer and not be in the
    // document yet.
    for (const TVlImageMgr* manager : *list) {
      if (manager->Source == url) return;
    }
  }
  auto* manager = new TVlImageMgr(this);
  manager->Viewer = this;
  manager->Source = url;
  manager->SetURL(CacheKey(url));
  manager->SetProxy(proxy_);
  manager->OnDownload = [this](TVlDownloadMgr& sender) { ImageEnded(sender, false); };
  manager->OnError = [this](TVlDownloadMgr& sender) { ImageEnded(sender, true); };
  pendingImages_.append(manager);
  // Started from the event loop: the document is being laid out right now.
  QTimer::singleShot(0, this, [this] { StartWaitingImages(); });
}

void THtmlBrowser::StartWaitingImages() {
  int running = 0;
  for (TVlImageMgr* manager : pendingImages_) running += manager->Running() ? 1 : 0;
  for (TVlImageMgr* manager : pendingImages_) {
    if (running >= MaxParallelImages) break;
    // Skips managers that run or have a try behind them, so the repeated calls from
    // StartImageDownload and ImageEnded do not start these again.
    if (manager->Running() || manager->Tries() > 0) continue;
    manager->DownloadToMemory();
    ++running;
  }
}

void THtmlBrowser::ImageEnded(TVlDownloadMgr& sender, bool failed) {
  // The cast holds because StartImageDownload sets this handler on TVlImageMgr objects only.
  auto* manager = static_cast<TVlImageMgr*>(&sender);
  // A manager that is no longer pending has been dealt with, so none enters finishedImages_ twice.
  if (!pendingImages_.removeOne(manager)) return;
  manager->Failed = failed;
  finishedImages_.append(manager);
  // Starting an active timer would begin its interval anew, and a steady flow of arrivals would
  // keep putting off the pictures already waiting.
  if (!imageTimer_.isActive()) imageTimer_.start();
  StartWaitingImages();
}

// Hands over one picture per tick, so that many arrivals do not cause their layouts in one go.
void THtmlBrowser::ProcessFinishedImage() {
  imageTimer_.stop();
  if (finishedImages_.isEmpty()) return;
  TVlImageMgr* manager = finishedImages_.takeFirst();
  if (!manager->Failed) {
    const QImage image = QImage::fromData(manager->Stream());
    if (!image.isNull()) {
      document()->addResource(QTextDocument::ImageResource, manager->Source, image);
      // The text was laid out around the 16 by 16 mark; without a new layout the picture would not
      // get its own space.
      document()->markContentsDirty(0, document()->characterCount());
      viewport()->update();
      // Stored only after the bytes have decoded, so an error page sent in place of a picture does
      // not enter the cache as one.
      CacheContent(manager->Source, manager->Stream(), ImgType);
    }
  }
  // A failed picture is dropped: it keeps the missing-picture mark.
  manager->deleteLater();
  if (!finishedImages_.isEmpty()) imageTimer_.start();
}

void THtmlBrowser::ClearDownloads() {
  imageTimer_.stop();
  for (QList<TVlImageMgr*>* list : {&pendingImages_, &finishedImages_}) {
    for (TVlImageMgr* manager : *list) delete manager;  // aborts; no event follows
    list->clear();
  }
}

// ---- find, highlight, print

int THtmlBrowser::HighlightSearchHits(const QString& text, bool scroll) {
  if (text.isEmpty()) return 0;
  QTextCharFormat highlight;
  highlight.setForeground(Qt::black);
  highlight.setBackground(Qt::yellow);
  int hits = 0;
  QTextCursor last;
  QTextCursor edit(document());
  // One edit block joins the marks into a single change, so the layout is not redone for each hit.
  edit.beginEditBlock();
  // Each search goes on behind the previous hit, so hits do not overlap: "aa" counts once in
  // "aaa".
  for (QTextCursor hit = document()->find(text, 0); !hit.isNull(); hit = document()->find(text, hit)) {
    hit.mergeCharFormat(highlight);
    last = hit;
    ++hits;
  }
  edit.endEditBlock();
  if (scroll && hits > 0) {
    last.setPosition(last.selectionStart());
    QScrollBar* bar = verticalScrollBar();
    // cursorRect is relative to the visible part, so the scroll position is added: at 300, a hit
    // 120 pixels below the top gives 420.
    bar->setValue(bar->value() + cursorRect(last).top());
  }
  return hits;
}

void THtmlBrowser::ShowNotFoundMessage() {
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Velmo Radevadiv"), MessageText(64127), QMessageBox::Ok, this);
  box.exec();
}

TVlFindDialog& THtmlBrowser::ShowFindDialogWith(std::function<void()> onFind) {
  // The dialog is made once and reused, so its text and options outlast a search. Only the handler
  // is replaced with each call.
  if (!findDialog_) {
    findDialog_ = new TVlFindDialog(this);
    findDialog_->SetDown(true);
    findDialog_->SetWholeWordVisible(false);
  }
  findDialog_->OnFind = std::move(onFind);
  findDialog_->show();
  findDialog_->raise();
  findDialog_->activateWindow();
  return *findDialog_;
}

// Lays out a clone, because the printer's page size and margins would otherwise change the
// document on screen.
int THtmlBrowser::PrintPageCount(QPrinter& printer) const {
  // The layout QTextDocument::print makes: the printer's page, 2 cm margins.
  std::unique_ptr<QTextDocument> copy(document()->clone());
  copy->documentLayout()->setPaintDevice(&printer);
  const int horizontal = qRound(2 / 2.54 * logicalDpiX());
  const int vertical = qRound(2 / 2.54 * logicalDpiY());
  QTextFrameFormat frame = copy->rootFrame()->frameFormat();
  frame.setLeftMargin(horizontal);
  frame.setRightMargin(horizontal);
  frame.setTopMargin(vertical);
  frame.setBottomMargin(vertical);
  copy->rootFrame()->setFrameFormat(frame);
  copy->setPageSize(QSizeF(printer.width(), printer.height()));
  return copy->pageCount();
}

void THtmlBrowser::PrintPages(QPrinter& printer, int fromPage, int toPage) const {
  printer.setPrintRange(QPrinter::PageRange);
  // QTextDocument::print takes the range from the printer, so it must be set beforehand.
  printer.setFromTo(fromPage, toPage);
  document()->print(&printer);
}

bool THtmlBrowser::PrintWithDialog() {
  QPrinter printer(QPrinter::HighResolution);
  // Counted before the dialog opens, as the count bounds the pages offered there; at least 1 keeps
  // that range valid.
  const int pages = std::max(1, PrintPageCount(printer));
  printer.setFromTo(1, pages);
  QPrintDialog dialog(&printer, this);
  dialog.setOptions(QAbstractPrintDialog::PrintPageRange);
  dialog.setMinMax(1, pages);
  if (dialog.exec() != QDialog::Accepted) return false;
  if (printer.printRange() == QPrinter::PageRange) {
    PrintPages(printer, printer.fromPage(), printer.toPage());
  } else {
    // Without a chosen range the whole document is printed, given as pages 1 to the last.
    PrintPages(printer, 1, pages);
  }
  return true;
}

}  // namespace vl
