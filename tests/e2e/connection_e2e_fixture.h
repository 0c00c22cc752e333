/*
 * Prepares connection tests in which the host application runs against a local probe server and a
 * simulated back-end. SetUp fills the service with a region of three nodes, has a signed-in user
 * stored before the library runs, starts the host and returns once that user is valid. Tests can
 * then choose a node in the region, press visible buttons and ask whether the tunnel is up.
 * VpnCallObserver records what crosses the VPN channel, and RecordingHome stands in for the home
 * screen and notes the dialogs it is asked to show.
 */
#pragma once

#include "app/account/user_account.h"
#include "app/account/user_model.h"
#include "app/connection/auto_select.h"
#include "app/connection/connect_flow.h"
#include "app/connection/node_controller.h"
#include "app/connection/vpn_controller.h"
#include "app/core/base/json.h"
#include "app/core/base/secure_store.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/open_route.h"
#include "app/core/startup/shared_models.h"
#include "engine/engine_context.h"
#include "tests/e2e/host_app_fixture.h"
#include "testservice/node_probe_server.h"
#include "tunnel/core/simulated_tunnel.h"

#include <QLabel>
#include <QPushButton>

namespace kestro::testing {

using namespace std::chrono_literals;

// Every call the messenger hands to the host side of the VPN channel, in order.
class VpnCallObserver {
public:
    explicit VpnCallObserver(engine::Messenger& messenger) {
        // Using context_ as the receiver ties the connection to this observer, so the lambda with
        // its captured `this` is not called once the observer is gone.
        QObject::connect(
            &messenger, &engine::Messenger::delivered, &context_,
            [this](engine::Side to, const QString& channel, const engine::MethodCall& call) {
                if (to == engine::Side::Host && channel == QLatin1String(engine::kVpnChannel)) {
                    methods << call.method;
                }
            });
    }
    // The calls after the first `from`, "get_status" left out.
    [[nodiscard]] QStringList since(qsizetype from) const {
        QStringList out;
        // `from` counts raw entries, "get_status" included, so a mark is the size of `methods`
        // taken before the action. With [get_status, a, get_status, b], since(1) gives [a, b]; a
        // mark at the end gives an empty list.
        for (const QString& method : methods.mid(from)) {
            if (method != QLatin1String("get_status")) out << method;
        }
        return out;
    }

    QStringList methods;

private:
    // Declared last and so destroyed first: the connection is cut while `methods` still exists.
    QObject context_;
};

// The connect button's surroundings, as the home screen gives them, recording its steps.
class RecordingHome : public connection::ConnectFlowHome {
public:
    // The flag is real, not a stub, so a flow that asks before starting sees the mark left by one
    // still running.
    [[nodiscard]] bool busy() const override { return busy_; }
    void markConnectBusy() override { busy_ = true; }
    void clearConnectBusy() override { busy_ = false; }
    [[nodiscard]] bool mounted() const override { return true; }
    [[nodiscard]] QWidget* context() const override {
        // Needs a current router, so the host must have reached its first screen.
        return core::AppRouter::current()->contextWidget();
    }
    [[nodiscard]] account::UserModel* userModel() const override {
        return core::sharedModels().user;
    }
    [[nodiscard]] connection::NodeController* nodeController() const override {
        return core::sharedModels().nodes;
    }
    [[nodiscard]] connection::VpnController* vpnController() const override {
        return connection::vpnController();
    }
    // The three dialog requests only leave a word in `steps`; nothing opens that a test would have
    // to close.
    void showConnectionFailedDialog() override { steps << QStringLiteral("failed"); }
    void showNoLocationDialog() override { steps << QStringLiteral("no location"); }
    void showPlanExpiredPopup(bool) override { steps << QStringLiteral("plan expired"); }
    [[nodiscard]] bool menuHasTopSites() const override { return false; }
    void sitesOnConnectPopup() override {}
    void reloadAppStateQuietly() override {}
    void requestHapticFeedback() override {}
    void setLastToggleEnd(QDateTime) override {}

    QStringList steps;

private:
    bool busy_ = false;
};

inline connection::ServerNode e2eProbeNode(const QString& host, quint16 port) {
    connection::ServerNode node;
    node.id = host;
    // Takes the first label of the host: "late.nodes.test" becomes "late".
    node.name = host.section(QLatin1Char('.'), 0, 0);
    node.host = host;
    // All nodes share the loopback address and one port, so the host name is what distinguishes
    // them for the probe server.
    node.ip = QStringLiteral("127.0.0.1");
    node.status_ip = QStringLiteral("127.0.0.1");
    node.port = QString::number(port);
    node.type = QStringLiteral("vip");
    node.region = QStringLiteral("us");
    return node;
}

// The signed-in test account from the encrypted entry "user", a region of three probe nodes
// (one fast, one 3 s late, one echoing the wrong "t") and the host program of each back-end.
class ConnectionEndToEnd : public HostAppEndToEnd {
protected:
    void SetUp() override {
        // Comes first because region() below puts the server's port into each node.
        ASSERT_TRUE(probes.start());
        testservice::NodeProbeBehaviour late;
        late.answerAfter = 3s;
        testservice::NodeProbeBehaviour wrong;
        wrong.fault = testservice::NodeProbeBehaviour::Fault::WrongEcho;
        // Only two hosts get a special behaviour; "fast.nodes.test" is left with the server's
        // default.
        probes.setNode(QStringLiteral("late.nodes.test"), late);
        probes.setNode(QStringLiteral("wrong.nodes.test"), wrong);
        core::Json list = core::Json::array();
        for (const auto& node : region()) list.push_back(connection::serverNodeToJson(node));
        // The list must be in place before the host starts, so that its first fetch already finds
        // these nodes.
        service.nodeContent().nodes = QByteArray::fromStdString(list.dump());
        // The simulated tunnel is shared across the process, so an earlier test could have left it
        // up.
        tunnel::SimulatedTunnel::shared().reset();
        HostAppEndToEnd::SetUp();
        // Must be set before startHost(), because the account has to be stored before the library
        // looks for it.
        beforeLibraryRun = [this] { seedSignedInUser(); };
        startHost();
        ASSERT_NO_FATAL_FAILURE(agreeToConsent());
        ASSERT_TRUE(reachedFirstScreen()) << logMessages().join('\n').toStdString();
        ASSERT_TRUE(spinUntil([] { return core::sharedModels().user->isLoggedInAndValid(); }, 20s));
    }

    void seedSignedInUser() {
        const QString token =
            service.accounts().issueToken(QStringLiteral("tester"), QStringLiteral("e2e-device"));
        // Shaped like a service reply and passed through the application's own conversion, so the
        // stored text has the form the application reads back. The end time in 2099 keeps the plan
        // from expiring during a test.
        const core::Json reply{{"status", "ok"},
                               {"timestamp", 1},
                               {"token", {{"token", core::toStd(token)}, {"id", 1}}},
                               {"user",
                                {{"uid", "1001"},
                                 {"name", "tester"},
                                 {"email", "tester@example.com"},
                                 {"access", {{"type", "vip"}}},
                                 {"endtime", "2099-01-01 00:00:00"},
                                 {"allflow", 1073741824}}}};
        const QString text =
            core::dumpJson(account::userAccountToJson(account::userAccountFromReply(reply)));
        // Only an actual true passes: both a write that gives no result and one that reports false
        // fail.
        ASSERT_EQ(runTask(core::secureStoreWrite(QStringLiteral("user"), text, 1,
                                                 core::makeSecureStoreOptions())),
                  std::optional<bool>(true));
    }

    [[nodiscard]] std::vector<connection::ServerNode> region() const {
        std::vector<connection::ServerNode> nodes;
        // The fast node stands in the middle, so a choice that merely took the first or last entry
        // would miss it.
        for (const char* host : {"late.nodes.test", "fast.nodes.test", "wrong.nodes.test"}) {
            nodes.push_back(e2eProbeNode(QString::fromLatin1(host), probes.serverPort()));
        }
        return nodes;
    }

    // The tunnel as the back-end sees it.
    [[nodiscard]] bool tunnelUp() const {
        if (backend() == Backend::PacketTunnel) return tunnel::SimulatedTunnel::shared().isUp();
        const QStringList operations = daemon.operations();
        const auto on = operations.lastIndexOf(QStringLiteral("iosOn"));
        // The later of the two operations decides: [iosOn, iosOff, iosOn] gives 2 > 1, so up. A
        // lone iosOn gives 0 > -1, also up, and the first condition makes an empty log count as
        // down.
        return on >= 0 && on > operations.lastIndexOf(QStringLiteral("iosOff"));
    }

    // The choice over the region, with its progress dialog, as a tap on the region starts it.
    void chooseInRegion() {
        auto* router = core::AppRouter::current();
        auto choosing = connection::autoSelectNode(*core::sharedModels().nodes,
                                                   QStringLiteral("vip"), QStringLiteral("us"),
                                                   region(), router->contextWidget(), false);
        // The limit of 30 s leaves ample room for the node that answers after 3 s.
        ASSERT_TRUE(runTask(std::move(choosing), 30s));
    }

    QStringList shownTexts(const char* name) const {
        QStringList out;
        for (auto* label : window->findChildren<QLabel*>(QLatin1String(name))) {
            // isVisibleTo() asks about visibility within the window, so labels count even if the
            // window itself is not shown.
            if (label->isVisibleTo(window.get())) out << label->text();
        }
        return out;
    }
    void pressShown(const char* name) {
        QPushButton* button = nullptr;
        ASSERT_TRUE(spinUntil([&] {
            for (auto* candidate : window->findChildren<QPushButton*>(QLatin1String(name))) {
                // There is no early exit, so the last visible match is pressed when several share
                // the name.
                if (candidate->isVisibleTo(window.get())) button = candidate;
            }
            return button != nullptr;
        })) << name;
        // Unlike a simulated mouse click this needs no position, but it does nothing on a disabled
        // button.
        button->click();
    }

    testservice::NodeProbeServer probes;
    // Built with the fixture, before SetUp runs, so the calls made during start-up are recorded
    // too; tests mark their own starting point for since().
    VpnCallObserver observer{messenger};
};

}  // namespace kestro::testing
