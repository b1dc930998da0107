// TVlImageMgr: the download of one picture for an HTML view.  URL is the
// address fetched, Source the picture's address as the document resolved it
// (the key under which the view takes the picture), Viewer the view that
// asked for it.
#pragma once

#include <QUrl>

#include "foundation/download_mgr.h"

namespace vl {

class THtmlBrowser;

class TVlImageMgr : public TVlDownloadMgr {
 public:
  using TVlDownloadMgr::TVlDownloadMgr;

  THtmlBrowser* Viewer = nullptr;
  QUrl Source;
  // Set when the download ended in OnError.
  bool Failed = false;
};

}  // namespace vl
