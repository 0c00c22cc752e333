#pragma once

#include "host/helper_link.h"
#include "host/host_strings.h"
#include "host/system/xpc_connection.h"
#include "host/xpc_error.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace kestro::host {

class HelperAuthorization;
struct HostProfile;
class UserNotifier;

// Where the helper tool lives and how it is reached and installed.
struct HelperSite {
    QString installPath;
    XpcConnectionOptions connection;
    // A fresh authorization per installation; installations may run on any thread.
    std::function<std::unique_ptr<HelperAuthorization>()> authorization;

    // From the profile's "helper_socket", "helper_install_path", "helper_core_path",
    // "helper_allowed_uids" and "update_signing_key", or the built-in values.
    static HelperSite fromProfile(const HostProfile& profile);
};

enum class VersionOrder { Ascending, Same, Descending };

// Pads the shorter version with ".0" parts, then compares runs of digits by value.
[[nodiscard]] VersionOrder compareDottedVersions(const QString& installed, const QString& shipped);

// The three installation steps; the error names the step that failed. Blocking.
[[nodiscard]] std::optional<XPCError> installHelper(const HelperSite& site);

// A resumed connection to the helper. Its invalidation writes the console line, then runs
// `onInvalidated` (connection thread); its interruption runs `onInterrupted`, when given,
// on the main thread.
[[nodiscard]] std::shared_ptr<XpcConnection> makeHelperConnection(
    const HelperSite& site, std::function<void()> onInterrupted,
    std::function<void(const XpcConnection*)> onInvalidated);

struct HelperLinkLimits {
    std::chrono::milliseconds initialisation = std::chrono::seconds(12);
    std::chrono::milliseconds release = std::chrono::seconds(10);
    std::chrono::milliseconds reconnection = std::chrono::seconds(30);
    std::chrono::milliseconds versionCheck = std::chrono::seconds(5);
};

// The VPN plug-in's link to the helper tool: installation, its one connection, readiness
// with the replay of the stored settings, and reconnection. Main thread only.
class HelperToolLink : public QObject, public HelperLink {
public:
    // `strings`: the notice's texts, in the program's language.
    HelperToolLink(HelperSite site, std::shared_ptr<UserNotifier> notifier,
                   HelperLinkLimits limits = {}, HostStrings strings = HostStrings(),
                   QObject* parent = nullptr);
    ~HelperToolLink() override;

    void attach(VPNPlugin* plugin) override;
    bool connectHelper(Failure onFailure) override;
    bool connectInstalledHelper(Failure onFailure) override;
    bool connectRunningHelper(Failure onFailure) override;
    void expectHelperExit() override { exitExpected_ = true; }
    void connectHelperLater(std::function<void(std::optional<QString>)> done) override;
    [[nodiscard]] bool installing() const { return !installWaiters_.empty(); }
    std::shared_ptr<QVNHelperProtocol> remoteObject(Failure onError) override;
    void ensureHelperReady(std::shared_ptr<QVNHelperProtocol> proxy, std::function<void()> onReady,
                           std::function<void(QString code)> onFail) override;
    void checkHelperVersion(QVNXPC carried,
                            std::function<void(std::optional<bool>)> outcome) override;
    void reinstallHelper(std::function<void(bool installed)> done) override;
    // Drops the current connection without invalidating it and connects again, replacing
    // any reconnection under way.
    void reconnectHelper();
    [[nodiscard]] quint64 readinessGeneration() const override { return generation_; }

    [[nodiscard]] bool hasConnection() const { return connection_ != nullptr; }
    [[nodiscard]] bool helperInitializing() const { return helperInitializing_; }
    [[nodiscard]] bool reconnectInProgress() const { return reconnectInProgress_; }

    // After an interruption of the current connection, and after a reinstallation.
    void reconnect();
    void notifyHelperUnavailable();

private:
    struct Pending {
        std::function<void()> onReady;
        std::function<void(QString)> onFail;
    };

    // How far connecting may go for a helper that is not running.
    enum class Reach { RunningOnly, StartInstalled, InstallMissing };
    bool connect(Failure onFailure, Reach reach);
    void finishInstall(std::optional<XPCError> failure);
    void onInterrupted();
    void finishReinstall(std::optional<XPCError> failure, const std::function<void(bool)>& done);
    void dropHelperConnection(const XpcConnection* which);
    void resetReadiness();
    void failPendingCompletions(const QString& code);
    void replayStateToHelper(std::shared_ptr<QVNHelperProtocol> proxy);
    void flushPendingCompletions();

    const HelperSite site_;
    const std::shared_ptr<UserNotifier> notifier_;
    const HelperLinkLimits limits_;
    const HostStrings strings_;
    QPointer<VPNPlugin> plugin_;
    std::shared_ptr<XpcConnection> connection_;
    quint64 connectionSerial_ = 0;  // one per connection made: whose interruption counts
    quint64 generation_ = 0;        // one per start of readiness: whose limits and answers count
    bool helperInitializing_ = false;
    bool reconnectInProgress_ = false;
    bool exitExpected_ = false;             // quitting asked the helper to go
    std::shared_ptr<bool> reconnectGuard_;  // the reconnection under way, taken when it ends
    // A reinstallation restarts the helper: the interruption that causes is its own to handle.
    bool reinstalling_ = false;
    bool interruptedWhileReinstalling_ = false;
    std::deque<Pending> pendingCompletions_;
    // Who waits for the installation under way; one installation serves them all.
    std::vector<std::function<void(std::optional<QString>)>> installWaiters_;
};

}  // namespace kestro::host
