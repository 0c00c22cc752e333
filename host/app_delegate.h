#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <sys/types.h>

class QLocalServer;
class QLocalSocket;

namespace kestro::host {

class AppLinksPlugin;
class VPNPlugin;

struct AppDelegateLimits {
    std::chrono::milliseconds forward = std::chrono::seconds(2);
    std::chrono::milliseconds shutdown = std::chrono::seconds(15);
};

// The program's life cycle: one running instance per user (a second launch forwards its
// arguments and ends), reopening, universal links and termination.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // `instanceName`: the single-instance socket's path; empty runs without one.
    explicit AppDelegate(QString instanceName, AppDelegateLimits limits = {},
                         QObject* parent = nullptr);
    ~AppDelegate() override;

    // The socket in the user's runtime folder (or an owner-only one of its own); empty, with
    // `error` set, when no folder is the user's alone.
    [[nodiscard]] static QString defaultInstanceName(QString* error);

    // True when another instance runs and took `arguments`: this process should end.
    bool forwardToRunningInstance(const QStringList& arguments);
    // Becomes the running instance; false when the socket could not be opened.
    bool listen();

    void setAppLinks(AppLinksPlugin* appLinks) { appLinks_ = appLinks; }
    // The user whose launches and running instance count; this process's own by default.
    void setTrustedUser(uid_t user) { trustedUser_ = user; }

    // The program lives in the tray: closing the last window never ends it.
    [[nodiscard]] bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // Hands a universal link on; always false, as the platform expects.
    bool continueUserActivity(const QUrl& webpageUrl);
    // In helper mode asks the helper tool to exit, waiting at most the shutdown limit.
    void applicationWillTerminate(VPNPlugin* plugin);

    // A launch's arguments: a universal link goes to the app-links plug-in, else reopen.
    void handleLaunchArguments(const QStringList& arguments);
    [[nodiscard]] static bool hasVisibleWindows();

signals:
    void reopened();

private:
    void readForwarded(QLocalSocket* socket);

    QString instanceName_;
    AppDelegateLimits limits_;
    QLocalServer* server_ = nullptr;
    AppLinksPlugin* appLinks_ = nullptr;
    uid_t trustedUser_;
};

// A universal link among the arguments (an absolute https address), or an empty URL.
[[nodiscard]] QUrl universalLinkIn(const QStringList& arguments);

}  // namespace kestro::host
