#pragma once

#include "host/helper_protocol.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kestro::host {

// The failure text when no helper tool answers because none is installed.
inline constexpr char kNotInstalled[] = "Helper is not installed";

class VPNPlugin;

// The version of the helper tool that ships with the program.
struct QVNXPC {
    QString ver;
    QString bld;
};

[[nodiscard]] QVNXPC shippedHelperVersion();

// The road to the privileged helper tool: installation, the connection and its readiness.
// The plug-in asks it for these steps; it owns the connection.
class HelperLink {
public:
    using Failure = std::function<void(QString description)>;

    virtual ~HelperLink() = default;

    // Makes sure the helper is installed and connected. False when it is missing and could
    // not be installed; `onFailure`, when given, has then been called with the reason.
    virtual bool connectHelper(Failure onFailure) = 0;
    // As connectHelper, but never installs: a missing helper tool is a failure.
    virtual bool connectInstalledHelper(Failure onFailure) = 0;
    // As connectInstalledHelper, but reaches only a helper that runs: one that is installed
    // and down is not started for this (quitting asks a running helper to exit).
    virtual bool connectRunningHelper(Failure onFailure) {
        return connectInstalledHelper(std::move(onFailure));
    }
    // The program is quitting and asks the helper to exit: from now on its going away is
    // expected and is not repaired (a reconnection would only start it again).
    virtual void expectHelperExit() {}
    // As connectHelper, for the main thread: a missing helper tool is installed off it, and
    // `done` runs on the main thread once connected (none) or with the failure. At once when
    // no installation is needed.
    virtual void connectHelperLater(std::function<void(std::optional<QString> failure)> done) {
        std::optional<QString> failure;
        const bool connected =
            connectHelper([&failure](const QString& description) { failure = description; });
        if (connected) {
            done(std::nullopt);
        } else {
            done(failure.value_or(QString::fromLatin1(kNotInstalled)));
        }
    }
    // The current connection's remote object; null when there is no usable one.
    // `onError` runs at most once, on any thread, when the transport fails later.
    virtual std::shared_ptr<QVNHelperProtocol> remoteObject(Failure onError) = 0;
    // Runs `onReady` once the helper took the stored state, or `onFail` with "1000"/"2000";
    // both on the main thread, since they read the plug-in's settings.
    virtual void ensureHelperReady(std::shared_ptr<QVNHelperProtocol> proxy,
                                   std::function<void()> onReady,
                                   std::function<void(QString code)> onFail) = 0;
    // Compares the installed helper with `carried`; the outcome is true when it is older,
    // none when it could not be asked. Runs `outcome` once, on any thread.
    virtual void checkHelperVersion(QVNXPC carried,
                                    std::function<void(std::optional<bool>)> outcome) = 0;
    // Replaces the installed helper with the carried one off the main thread, then connects
    // to it again; `done` runs on the main thread with whether the installation worked.
    virtual void reinstallHelper(std::function<void(bool installed)> done) = 0;
    // The plug-in whose state the link reads and resets; called once by the plug-in.
    virtual void attach(VPNPlugin*) {}
    // Changes whenever the helper's readiness starts over (a new connection, an interruption,
    // a reconnection), so late answers and limits of an earlier start are known.
    [[nodiscard]] virtual quint64 readinessGeneration() const { return 0; }
};

// Until the real link is in place: no helper tool is installed, and none can be.
class UnavailableHelperLink : public HelperLink {
public:
    bool connectHelper(Failure onFailure) override;
    bool connectInstalledHelper(Failure onFailure) override { return connectHelper(onFailure); }
    std::shared_ptr<QVNHelperProtocol> remoteObject(Failure onError) override;
    void ensureHelperReady(std::shared_ptr<QVNHelperProtocol> proxy,
                           std::function<void()> onReady,
                           std::function<void(QString code)> onFail) override;
    void checkHelperVersion(QVNXPC carried,
                            std::function<void(std::optional<bool>)> outcome) override;
    void reinstallHelper(std::function<void(bool installed)> done) override { done(false); }
};

}  // namespace kestro::host
