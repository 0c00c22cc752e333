#include "app/engagement/web_address.h"

#include "app/core/base/app_log.h"
#include "app/core/base/deployment_profile.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/config/remote_config.h"
#include "app/engagement/link_opener.h"

#include <QRegularExpression>
#include <QStringList>

namespace kestro::engagement {

namespace {

const core::Logger webAddressLog("WebAddress");
const QString kBuiltInSearchHost = QStringLiteral("www.google.com");
const QString kHttpsPrefix = QStringLiteral("https://");
const QStringList kWebSchemes = {QStringLiteral("https"), QStringLiteral("http"),
                                 QStringLiteral("file"),  QStringLiteral("chrome"),
                                 QStringLiteral("data"),  QStringLiteral("javascript"),
                                 QStringLiteral("about")};

// The pattern may come from the remote configuration, so a broken one costs a warning and not the
// feature. It is compiled again on each call, and so the warning repeats too.
QRegularExpression compiledUrlPattern(const QString& pattern) {
    QRegularExpression expression(pattern);
    if (expression.isValid()) return expression;
    webAddressLog.warning(QStringLiteral("url_regex does not compile (%1); the default is used")
                              .arg(expression.errorString()));
    return QRegularExpression(kDefaultUrlPattern);
}

}  // namespace

QString webSearchHost() {
    return core::deploymentProfile().string(core::ProfileKey::WebSearchHost, kBuiltInSearchHost);
}

QString webSearchAddress(const QString& text) {
    QString query;
    query.reserve(text.size());
    // One pass over the characters keeps a "%" added by an escape from being escaped again:
    // "a+b&c" becomes "a%2Bb%26c". Spaces and other characters pass through unchanged.
    for (const QChar c : text) {
        switch (c.unicode()) {
            case '%':
                query += QLatin1String("%25");
                break;
            case '&':
                query += QLatin1String("%26");
                break;
            case '#':
                query += QLatin1String("%23");
                break;
            case '+':
                query += QLatin1String("%2B");
                break;
            default:
                query += c;
        }
    }
    return kHttpsPrefix + webSearchHost() + QStringLiteral("/search?q=") + query;
}

bool isLikelyUrl(const QString& text) {
    const auto configured = core::RemoteConfig::current().value("url_regex");
    const QString pattern = configured ? *configured : kDefaultUrlPattern;
    if (text.isEmpty() || pattern.isEmpty()) return false;
    return compiledUrlPattern(pattern).match(text).hasMatch();
}

bool hasUrlScheme(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty();
}

QString resolveWebAddress(const QString& text) {
    if (hasUrlScheme(text)) return text;
    if (isLikelyUrl(text)) {
        const QString candidate = kHttpsPrefix + text;
        if (hasUrlScheme(candidate)) return candidate;
    }
    return webSearchAddress(text);
}

void openWebAddress(const QString& text) {
    // The address is a parameter and not a capture, so the coroutine holds its own copy after the
    // lambda is gone.
    core::spawnGuarded([](QString address) -> QCoro::Task<> {
        const bool opened = co_await openLink(address);
        Q_UNUSED(opened);
    }(resolveWebAddress(text)));
}

QUrl resolveSearchInput(const QString& text) {
    QUrl address(text, QUrl::StrictMode);
    if ((!address.isValid() || address.scheme().isEmpty()) && isLikelyUrl(text)) {
        address = QUrl(kHttpsPrefix + text, QUrl::StrictMode);
    }
    if (!address.isValid() || address.scheme().isEmpty()) {
        // Parsed in the default tolerant mode, because a search text may hold spaces, which strict
        // mode rejects.
        address = QUrl(webSearchAddress(text));
    }
    return address;
}

// An address without a scheme counts as non-web too, since the empty string is not in the list.
bool isNonWebScheme(const QUrl& address) {
    return !kWebSchemes.contains(address.scheme().toLower());
}

}  // namespace kestro::engagement
