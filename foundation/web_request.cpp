/*
 * Builds the request and proxy objects that other code hands to Qt's network classes, and checks
 * addresses for it; nothing here sends anything or keeps state between calls.
 */
#include "foundation/web_request.h"

namespace vl {

bool IsWebAddress(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  // QUrl also counts a relative reference such as "news.xml" as valid, hence the separate tests of
  // scheme and host.
  return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

QNetworkRequest MakeWebRequest(const QUrl& url, const QString& contentType, int readTimeout) {
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(kUserAgent));
  request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(kMaxRedirects);
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  request.setTransferTimeout(readTimeout);
  return request;
}

QNetworkProxy MakeWebProxy(const TVlProxySettings& settings) {
  if (settings.Host.isEmpty()) return QNetworkProxy(QNetworkProxy::NoProxy);
  return QNetworkProxy(QNetworkProxy::HttpProxy, settings.Host, static_cast<quint16>(settings.Port), settings.Username,
                       settings.Password);
}

}  // namespace vl
