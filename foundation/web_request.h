// One policy for every HTTP and HTTPS request of the program (downloads,
// feeds, mail account settings): the user agent of a common desktop
// browser, HTTP/1.1, redirects followed (at most kMaxRedirects) but never
// from https to http, TLS that verifies the certificate chain and the host
// name (Qt's default, never relaxed here), and a read time-out: that many
// milliseconds without any data fail the request.
#pragma once

#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include "foundation/settings_types.h"

namespace vl {

inline constexpr const char* kUserAgent = "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:12.0) Gecko/20100101 Firefox/12.0";
inline constexpr int kMaxRedirects = 15;

// True for a valid http or https address with a host.
bool IsWebAddress(const QUrl& url);

// A request of url under the policy, with the content type given.
QNetworkRequest MakeWebRequest(const QUrl& url, const QString& contentType, int readTimeout);

// An HTTP proxy with its user name and password when Host is set, else no
// proxy at all.
QNetworkProxy MakeWebProxy(const TVlProxySettings& settings);

}  // namespace vl
