/*
 * Finds the QR token in scanned text, whether that is a link or the bare token.
 */
#include "app/account/qr_token_text.h"

#include <QUrl>
#include <QUrlQuery>

namespace kestro::account {

QString qrTokenFromScannedText(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || !url.hasQuery()) return text;
    const QUrlQuery query(url);
    for (const QString key : {QStringLiteral("qr_token"), QStringLiteral("token")}) {
        // The first key present wins, even with an empty value; "token=a%2Fb" gives "a/b".
        if (query.hasQueryItem(key)) return query.queryItemValue(key, QUrl::FullyDecoded);
    }
    return text;
}

}  // namespace kestro::account
