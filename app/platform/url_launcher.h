#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace kestro::platform {

// The schemes every launcher hands on: web pages and mail addresses.
[[nodiscard]] const QStringList& defaultLinkSchemes();

// The URL-launching plug-in: opens an address in another application of the desktop.
// Only the schemes it was made with pass; any other address is refused.
class UrlLauncher {
public:
    explicit UrlLauncher(QStringList extraSchemes = {});
    virtual ~UrlLauncher() = default;

    // Whether the address would be handed on: an allowed scheme, and a host for web pages.
    [[nodiscard]] bool canLaunch(const QUrl& url) const;
    // Hands the address to the desktop; false when refused or when the desktop failed.
    QCoro::Task<bool> launch(QUrl url);
    [[nodiscard]] const QStringList& allowedSchemes() const { return schemes_; }

protected:
    // The desktop's hand-over of an allowed address.
    virtual bool openExternally(const QUrl& url) = 0;

private:
    QStringList schemes_;
};

// The desktop's default applications, through QDesktopServices.
class DesktopUrlLauncher : public UrlLauncher {
public:
    using UrlLauncher::UrlLauncher;

protected:
    bool openExternally(const QUrl& url) override;
};

// Records what it was asked to open and opens nothing (tests, the gallery).
class RecordingUrlLauncher : public UrlLauncher {
public:
    using UrlLauncher::UrlLauncher;

    [[nodiscard]] const QList<QUrl>& launched() const { return launched_; }
    void clear() { launched_.clear(); }
    // What an allowed hand-over answers; true by default.
    void setLaunchAnswer(bool answer) { answer_ = answer; }

protected:
    bool openExternally(const QUrl& url) override;

private:
    QList<QUrl> launched_;
    bool answer_ = true;
};

}  // namespace kestro::platform
