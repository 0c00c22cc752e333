#include "app/platform/url_launcher.h"

#include "app/core/base/app_log.h"

#include <QDesktopServices>

namespace kestro::platform {

namespace {

const core::Logger urlLauncherLog("UrlLauncher");

// Schemes are compared in lower case and must look like schemes: a profile entry that does
// not is dropped.
bool isSchemeName(const QString& text) {
    if (text.isEmpty() || !text.front().isLetter()) return false;
    for (const QChar c : text) {
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'+' && c != u'-' && c != u'.')
            return false;
    }
    return true;
}

}  // namespace

const QStringList& defaultLinkSchemes() {
    static const QStringList schemes{QStringLiteral("http"), QStringLiteral("https"),
                                     QStringLiteral("mailto")};
    return schemes;
}

UrlLauncher::UrlLauncher(QStringList extraSchemes) : schemes_(defaultLinkSchemes()) {
    for (const QString& scheme : extraSchemes) {
        const QString name = scheme.trimmed().toLower();
        if (!isSchemeName(name)) {
            urlLauncherLog.warning(QStringLiteral("extra link scheme \"%1\" ignored").arg(scheme));
            continue;
        }
        // "file" and the like never become openable: they would hand local paths on.
        if (name == QLatin1String("file") || name == QLatin1String("qrc") ||
            name == QLatin1String("data") || name == QLatin1String("javascript")) {
            urlLauncherLog.warning(QStringLiteral("extra link scheme \"%1\" refused").arg(name));
            continue;
        }
        if (!schemes_.contains(name)) schemes_.append(name);
    }
}

bool UrlLauncher::canLaunch(const QUrl& url) const {
    if (!url.isValid() || !schemes_.contains(url.scheme().toLower())) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        return !url.host().isEmpty();
    }
    return !url.toString(QUrl::RemoveScheme).isEmpty();
}

QCoro::Task<bool> UrlLauncher::launch(QUrl url) {
    if (!canLaunch(url)) {
        urlLauncherLog.warning(
            QStringLiteral("refused to open an address of scheme \"%1\"").arg(url.scheme()));
        co_return false;
    }
    co_return openExternally(url);
}

bool DesktopUrlLauncher::openExternally(const QUrl& url) {
    // Starts the desktop's opener and returns at once; it does not wait for the application.
    return QDesktopServices::openUrl(url);
}

bool RecordingUrlLauncher::openExternally(const QUrl& url) {
    launched_.append(url);
    return answer_;
}

}  // namespace kestro::platform
