/*
 * Keeps one running instance per socket name and passes later launches on to it. A launch first
 * tries forwardToRunningInstance() and calls listen() only when that fails, because listen()
 * removes a socket name it can't bind. The arguments travel as a JSON array of strings, and the
 * sender's disconnect marks the end. The receiver then either hands an https link to the app links
 * plugin or brings its main windows back. Separately, termination waits a limited time for the
 * tunnel's helper.
 */
#include "host/app_delegate.h"

#include "host/app_links_plugin.h"
#include "host/instance_socket.h"
#include "host/main_window.h"
#include "host/vpn_plugin.h"

#include <QApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QSemaphore>
#include <QTimer>

#include <nlohmann/json.hpp>
#include <unistd.h>

namespace kestro::host {

namespace {

Q_LOGGING_CATEGORY(lcDelegate, "kestro.host.delegate")

using Json = nlohmann::ordered_json;
// 65536 bytes. The limit is checked while data arrives and again before parsing; a message of
// exactly this size still passes.
constexpr qint64 kMaxForwardedBytes = 64 * 1024;
constexpr char kRuntimeDirVariable[] = "XDG_RUNTIME_DIR";

}  // namespace

// Returns the first argument that qualifies, or an empty URL when none does. Strict parsing
// rejects malformed text instead of repairing it, and QUrl lowercases the scheme, so "HTTPS"
// matches as well. Options and file paths fall through because they have no https scheme.
QUrl universalLinkIn(const QStringList& arguments) {
    for (const auto& argument : arguments) {
        const QUrl url(argument, QUrl::StrictMode);
        // Which hosts and paths are the service's the library decides; plain http never is.
        if (url.isValid() && !url.isRelative() && !url.host().isEmpty() &&
            url.scheme() == QLatin1String("https")) {
            return url;
        }
    }
    return {};
}

// The user id is read once here and compared with the peer's id on both sides, when forwarding and
// when accepting.
AppDelegate::AppDelegate(QString instanceName, AppDelegateLimits limits, QObject* parent)
    : QObject(parent),
      instanceName_(std::move(instanceName)),
      limits_(limits),
      trustedUser_(::getuid()) {}

AppDelegate::~AppDelegate() = default;

// Callers should be ready for an empty name: forwarding and listening both return false on one.
QString AppDelegate::defaultInstanceName(QString* error) {
    return instanceSocketPath(qEnvironmentVariable(kRuntimeDirVariable), QDir::tempPath(),
                              ::getuid(), error);
}

// True means the arguments were written to the socket, not that the other instance has acted on
// them. The limit applies to each wait separately, so connecting, writing and disconnecting can
// together take up to three times limits_.forward.
bool AppDelegate::forwardToRunningInstance(const QStringList& arguments) {
    if (instanceName_.isEmpty()) return false;
    QLocalSocket socket;
    socket.connectToServer(instanceName_);
    const int limit = static_cast<int>(limits_.forward.count());
    if (!socket.waitForConnected(limit)) return false;
    // Arguments may carry links with sign-in codes: only this user's instance gets them, and
    // a socket someone else serves does not keep this launch from starting.
    if (socketPeerUid(socket.socketDescriptor()) != trustedUser_) {
        qCWarning(lcDelegate) << "the single-instance socket is served by another user; starting";
        socket.abort();
        return false;
    }
    Json list = Json::array();
    for (const auto& argument : arguments) list.push_back(argument.toStdString());
    socket.write(QByteArray::fromStdString(list.dump()));
    if (!socket.waitForBytesWritten(limit)) return false;
    // Closing is what makes the receiver read the message. The socket may already be unconnected
    // after this call, in which case there is nothing left to wait for.
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(limit);
    return true;
}

bool AppDelegate::listen() {
    if (instanceName_.isEmpty()) return false;
    server_ = new QLocalServer(this);
    // Only this user's launches may reach the running instance.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(instanceName_)) {
        // A socket left by an instance that died: nobody answered the forward, so reclaim it.
        QLocalServer::removeServer(instanceName_);
        if (!server_->listen(instanceName_)) {
            qCWarning(lcDelegate) << "single-instance socket unavailable:"
                                  << server_->errorString();
            return false;
        }
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, so the loop drains the queue.
        while (auto* socket = server_->nextPendingConnection()) {
            if (socketPeerUid(socket->socketDescriptor()) != trustedUser_) {
                qCWarning(lcDelegate) << "ignoring a launch of another user";
                socket->abort();
                socket->deleteLater();
                continue;
            }
            // The message has no length field, so it is parsed only once the peer has closed and
            // everything has arrived.
            connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
                readForwarded(socket);
                socket->deleteLater();
            });
            connect(socket, &QLocalSocket::readyRead, this, [socket] {
                if (socket->bytesAvailable() > kMaxForwardedBytes) socket->abort();
            });
            // A peer that never closes does not keep its socket forever.
            QTimer::singleShot(limits_.forward, socket, [socket] { socket->abort(); });
        }
    });
    return true;
}

void AppDelegate::readForwarded(QLocalSocket* socket) {
    const QByteArray bytes = socket->readAll();
    if (bytes.size() > kMaxForwardedBytes) return;
    // With exceptions turned off, broken JSON gives a discarded value, which is not an array and
    // so ends in the warning below.
    const Json list = Json::parse(bytes.toStdString(), nullptr, false);
    if (!list.is_array()) {
        qCWarning(lcDelegate) << "ignoring a malformed forwarded launch";
        return;
    }
    QStringList arguments;
    for (const auto& item : list) {
        // Items that are not strings are skipped: ["a", 5, "b"] yields "a" and "b". An empty array
        // still counts as a launch and reopens the windows.
        if (item.is_string()) arguments.append(QString::fromStdString(item.get<std::string>()));
    }
    handleLaunchArguments(arguments);
}

// A link takes precedence: when one is found, the reopen step is not run.
void AppDelegate::handleLaunchArguments(const QStringList& arguments) {
    const QUrl link = universalLinkIn(arguments);
    if (!link.isEmpty()) {
        continueUserActivity(link);
        return;
    }
    applicationShouldHandleReopen(hasVisibleWindows());
}

bool AppDelegate::hasVisibleWindows() {
    for (auto* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<MainWindow*>(widget) && widget->isVisible()) return true;
    }
    return false;
}

// Does nothing when a main window is already visible. Otherwise it shows and raises each
// MainWindow, passing over other top-level widgets, and emits reopened() once after the loop.
bool AppDelegate::applicationShouldHandleReopen(bool visible) {
    if (visible) return true;
    for (auto* widget : QApplication::topLevelWidgets()) {
        if (!qobject_cast<MainWindow*>(widget)) continue;
        // The window is shown before it is raised and activated, since a hidden window can't take
        // the focus.
        if (!widget->isVisible()) widget->setVisible(true);
        widget->raise();
        widget->activateWindow();
    }
    emit reopened();
    return true;
}

// A link that comes while no plugin is set is dropped, not queued. The result is false in either
// case, so it doesn't tell whether the link was delivered.
bool AppDelegate::continueUserActivity(const QUrl& webpageUrl) {
    if (!webpageUrl.isEmpty() && appLinks_) {
        appLinks_->handleLink(webpageUrl.toString(QUrl::FullyEncoded));
    }
    return false;
}

void AppDelegate::applicationWillTerminate(VPNPlugin* plugin) {
    if (!plugin || plugin->hasPacketTunnel()) return;  // nothing to tell the tunnel
    // Shared with the answer, which may come after this wait gave up.
    auto done = std::make_shared<QSemaphore>();
    // The semaphore starts at zero, so the wait below ends early only if it is released through
    // this shared pointer. After limits_.shutdown a warning is logged and termination goes on.
    plugin->shutdownTunnel(done);
    // Blocks the main thread: the helper's answer arrives on the link's own thread.
    if (!done->tryAcquire(1, static_cast<int>(limits_.shutdown.count()))) {
        qCWarning(lcDelegate) << "helper did not confirm its exit in time";
    }
}

}  // namespace kestro::host
