#pragma once

#include "engine/method_call.h"
#include "engine/method_reply.h"
#include "host/helper_link.h"
#include "host/helper_tool_link.h"

#include <QObject>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kestro::engine {
class MethodChannel;
struct PluginRegistrar;
}  // namespace kestro::engine

namespace kestro::host {

struct InAppUpdateLimits {
    std::chrono::milliseconds installer = std::chrono::seconds(40);
};

// The update channel: hands a downloaded installer package to the helper tool over a
// connection of its own. Its connection is used on the main thread only.
class InAppUpdate : public QObject {
public:
    InAppUpdate(HelperSite site, QVNXPC xpcService, InAppUpdateLimits limits = {},
                QObject* parent = nullptr);
    ~InAppUpdate() override;

    // Creates the channel on the registrar's messenger; the instance lives with the program.
    static void registerUpdateChannel(const engine::PluginRegistrar& registrar, HelperSite site);
    void attachChannel(std::shared_ptr<engine::MethodChannel> channel);

    void dispatchUpdateMethodCall(const engine::MethodCall& call, const engine::MethodReply& reply);
    void runInstaller(const QString& installerPath, const engine::MethodReply& reply);

    [[nodiscard]] bool hasConnection() const { return xpcConnection_ != nullptr; }
    // Whether a missing helper is being installed for waiting calls.
    [[nodiscard]] bool installing() const { return !waitingForHelper_.empty(); }

private:
    void finishInstall(const std::optional<XPCError>& failure);
    void sendInstaller(const QString& installerPath, const engine::MethodReply& reply);
    bool ensureUpdateConnection(const engine::MethodReply& reply);
    void dropUpdateConnection(const XpcConnection* which);

    const HelperSite site_;
    const QVNXPC xpcService_;
    const InAppUpdateLimits limits_;
    std::shared_ptr<engine::MethodChannel> channel_;
    std::shared_ptr<XpcConnection> xpcConnection_;
    // Calls waiting for the helper installation under way, with their installer paths.
    std::vector<std::pair<QString, engine::MethodReply>> waitingForHelper_;
};

}  // namespace kestro::host
