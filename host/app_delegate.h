#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <chrono>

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
    explicit AppDelegate(QString instanceName, AppDelegateLimits limits = {},
                         QObject* parent = nullptr);
    ~AppDelegate() override;

    [[nodiscard]] static QString defaultInstanceName();

    // True when another instance runs and took `arguments`: this process should end.
    bool forwardToRunningInstance(const QStringList& arguments);
    // Becomes the running instance; false when the socket could not be opened.
    bool listen();

    void setAppLinks(AppLinksPlugin* appLinks) { appLinks_ = appLinks; }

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
};

// A universal link among the arguments (an absolute http or https address), or an empty URL.
[[nodiscard]] QUrl universalLinkIn(const QStringList& arguments);

}  // namespace kestro::host
