#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QtGlobal>

#include <memory>

namespace kestro::service {

// Whether a reply that carries an HTTP status still did not arrive whole: the connection
// broke, timed out or was cut mid-body. The errors Qt derives from the status itself (404,
// 500, ...) are answers, not read failures.
[[nodiscard]] inline bool isBrokenHttpRead(QNetworkReply::NetworkError error) {
    switch (error) {
        case QNetworkReply::NoError:
        case QNetworkReply::ProxyAuthenticationRequiredError:  // the proxy's status 407
            return false;
        case QNetworkReply::ProtocolFailure:  // a broken chunk or compressed stream
        case QNetworkReply::UnknownProxyError:
            return true;
        default:
            // Qt's network-layer and proxy-connection groups; the content, protocol and
            // server groups come from the status.
            return error < QNetworkReply::ContentAccessDenied;
    }
}

// Aborts `reply` as soon as more than `maxBytes` of its body arrived; the flag says so
// afterwards.
[[nodiscard]] inline std::shared_ptr<bool> abortPastBodyCap(QNetworkReply* reply, qint64 maxBytes) {
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, tooLarge, maxBytes](qint64 received, qint64) {
                         if (received > maxBytes && !*tooLarge) {
                             *tooLarge = true;
                             reply->abort();
                         }
                     });
    return tooLarge;
}

}  // namespace kestro::service
