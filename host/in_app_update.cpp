/*
 * Serves the update channel's single method by passing an installer path to the helper and
 * reporting the outcome. A call is checked in dispatchUpdateMethodCall and then sent at once if a
 * connection or an installed helper exists; otherwise it waits in a queue while a pool thread
 * installs the helper, and finishInstall empties that queue. The queue and the connection have no
 * lock, so results from the pool thread and notices about the connection are posted to the main
 * thread before they touch either.
 */
#include "host/in_app_update.h"

#include "engine/engine_context.h"
#include "engine/method_channel.h"
#include "engine/plugin_registry.h"
#include "host/latin1_text.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <unistd.h>

namespace kestro::host {

namespace {

constexpr char kMethod[] = "inAppUpdate";
constexpr char kPathKey[] = "installerPath";
constexpr char kInvalidArgument[] = "INVALID_ARGUMENT";
constexpr char kInvalidArguments[] = "Invalid arguments";
// Differs from kConnectionError only in letter case, yet they are separate codes: this one means
// the helper is missing or could not be installed, the other that the connection to it failed.
constexpr char kInstallError[] = "XPC_CONNECTION_ERROR";
constexpr char kConnectionError[] = "xpc_connection_error";
constexpr char kNoUpdateProxy[] = "Failed to get XPC proxy";
constexpr char kInstallFailed[] = "INSTALL_FAILED";
constexpr char kInstallerFailed[] = "Installer failed";
constexpr char kTimeout[] = "TIMEOUT";
constexpr char kInstallerTimedOut[] = "Installer operation timed out";

}  // namespace

InAppUpdate::InAppUpdate(HelperSite site, QVNXPC xpcService, InAppUpdateLimits limits,
                         QObject* parent)
    : QObject(parent),
      site_(std::move(site)),
      xpcService_(std::move(xpcService)),
      limits_(limits) {}

InAppUpdate::~InAppUpdate() = default;

// The application object must already exist, as it becomes the parent that deletes the instance.
void InAppUpdate::registerUpdateChannel(const engine::PluginRegistrar& registrar, HelperSite site) {
    auto* update =
        new InAppUpdate(std::move(site), shippedHelperVersion(), {}, QCoreApplication::instance());
    update->attachChannel(std::make_shared<engine::MethodChannel>(
        text(engine::kUpdateChannel), registrar.messenger, engine::Side::Host));
}

void InAppUpdate::attachChannel(std::shared_ptr<engine::MethodChannel> channel) {
    channel_ = std::move(channel);
    QPointer<InAppUpdate> self(this);
    channel_->setMethodCallHandler(
        [self](const engine::MethodCall& call, const engine::MethodReply& reply) {
            // The handler can outlive this object; a late call still gets an answer instead of
            // being left waiting.
            if (!self) {
                reply.notImplemented();
                return;
            }
            self->dispatchUpdateMethodCall(call, reply);
        });
}

void InAppUpdate::dispatchUpdateMethodCall(const engine::MethodCall& call,
                                           const engine::MethodReply& reply) {
    if (call.method != QLatin1String(kMethod)) {
        reply.notImplemented();
        return;
    }
    // toMap turns any other type into an empty map, so the type is tested separately. Every value
    // must be a text, not just the path: a map with a valid installerPath and a number under
    // another key is refused.
    bool textMap = call.arguments.typeId() == QMetaType::QVariantMap;
    const QVariantMap arguments = call.arguments.toMap();
    for (auto it = arguments.begin(); textMap && it != arguments.end(); ++it) {
        textMap = it.value().typeId() == QMetaType::QString;
    }
    if (!textMap || !arguments.contains(text(kPathKey))) {
        reply.error(text(kInvalidArgument), text(kInvalidArguments));
        return;
    }
    runInstaller(arguments.value(text(kPathKey)).toString(), reply);
}

void InAppUpdate::runInstaller(const QString& installerPath, const engine::MethodReply& reply) {
    if (xpcConnection_ || QFileInfo::exists(site_.installPath)) {
        sendInstaller(installerPath, reply);
        return;
    }
    waitingForHelper_.push_back({installerPath, reply});
    // Only the call that finds the queue empty starts an installation; later ones join it and
    // share its result.
    if (waitingForHelper_.size() > 1) return;
    // The installation may wait minutes for the administrator's password: off the main thread.
    QPointer<InAppUpdate> self(this);
    // The worker gets its own copy of the site and does not touch this object, which may be
    // deleted meanwhile. The result is therefore posted to the application object, and self is
    // tested on the main thread.
    QThreadPool::globalInstance()->start([self, site = site_] {
        auto failure = host::installHelper(site);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, failure = std::move(failure)] {
                if (self) self->finishInstall(failure);
            },
            Qt::QueuedConnection);
    });
}

void InAppUpdate::finishInstall(const std::optional<XPCError>& failure) {
    // Emptied before any reply runs, so a call arriving during the loop goes into a fresh queue
    // and cannot disturb the iteration.
    auto waiting = std::move(waitingForHelper_);
    waitingForHelper_.clear();
    for (const auto& [installerPath, reply] : waiting) {
        if (failure) {
            reply.error(text(kInstallError), failure->description());
        } else {
            // The first call opens the connection and the following ones reuse it.
            sendInstaller(installerPath, reply);
        }
    }
}

void InAppUpdate::sendInstaller(const QString& installerPath, const engine::MethodReply& reply) {
    // The reply itself is the guard: its first answer wins, atomically, from any thread.
    if (!ensureUpdateConnection(reply)) return;
    // ensureUpdateConnection does not test what makeHelperConnection returned, so a null
    // connection is caught here.
    if (!xpcConnection_) {
        reply.error(text(kConnectionError), text(kNoUpdateProxy));
        return;
    }
    // The callbacks hold a copy of the reply rather than this object, so they can still answer
    // after it is gone.
    auto proxy = xpcConnection_->remoteObjectProxy(
        [reply](const QString& description) { reply.error(text(kConnectionError), description); });
    proxy->inAppUpdate(
        installerPath, static_cast<qint32>(::getpid()), [reply](std::optional<HelperError> error) {
            if (error) {
                reply.error(text(kInstallFailed), text(kInstallerFailed), error->description);
            } else {
                reply.success();
            }
        });
    // Never stopped early: after a normal answer it fires and its error is ignored. Running out of
    // time, 40 seconds by default, only answers the caller and does not stop the installer.
    QTimer::singleShot(limits_.installer, this,
                       [reply] { reply.error(text(kTimeout), text(kInstallerTimedOut)); });
}

bool InAppUpdate::ensureUpdateConnection(const engine::MethodReply& reply) {
    if (xpcConnection_) return true;
    // Installing is the caller's step, done off the main thread; none is started here.
    if (!QFileInfo::exists(site_.installPath)) {
        reply.error(text(kInstallError), text(kNotInstalled));
        return false;
    }
    QPointer<InAppUpdate> self(this);
    // No reconnection here: an interruption leaves the connection for the next call.
    xpcConnection_ = makeHelperConnection(site_, nullptr, [self](const XpcConnection* which) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, which] {
                if (self) self->dropUpdateConnection(which);
            },
            Qt::QueuedConnection);
    });
    return true;
}

// The pointer is only compared, never followed. A late notice about an earlier connection thus
// leaves its successor in place; after a match, the next call opens a new connection.
void InAppUpdate::dropUpdateConnection(const XpcConnection* which) {
    if (xpcConnection_.get() != which) return;
    xpcConnection_->invalidate();
    xpcConnection_.reset();
}

}  // namespace kestro::host
