/*
 * Exercises the test of single nodes and the automatic choice among them against a local TLS probe
 * server. Nodes all point at the loopback and are told apart by host name, for which the server
 * can be given its own delay, fault or extra answer fields. Plain tests feed answer bytes, ranking
 * inputs and values to encode straight into the functions concerned, without a network. The choice
 * tests build on the probe fixture, shorten the waits, fix the random draw and then follow the
 * outcome through the node selection, the controller's state and the calls counted on the fake
 * host.
 */
#include "app/connection/auto_select.h"
#include "app/connection/latency_test.h"
#include "app/connection/node_controller.h"
#include "app/core/base/language_values.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/service/api_client.h"
#include "app/service/host_state.h"
#include "app/service/public_ip.h"
#include "app/ui_kit/loading_dialog.h"
#include "tests/app/connection/vpn_fixture.h"
#include "testservice/node_probe_server.h"
#include "testservice/test_service.h"

#include <QPushButton>
#include <QTimer>
#include <QSslCertificate>

namespace kestro::connection::testing {
namespace {

using core::Json;
using testservice::NodeProbeBehaviour;
using testservice::NodeProbeServer;
using Fault = NodeProbeBehaviour::Fault;
using namespace std::chrono_literals;

ServerNode probeNode(const QString& host, quint16 port, const char* region = "us") {
    ServerNode node;
    node.id = host;
    node.name = host.section(QLatin1Char('.'), 0, 0);
    node.host = host;
    node.ip = QStringLiteral("127.0.0.1");
    node.status_ip = QStringLiteral("127.0.0.1");
    node.port = QString::number(port);
    node.type = QStringLiteral("free");
    node.region = QString::fromLatin1(region);
    return node;
}

class NodeProbeTest : public VpnTest {
protected:
    // Adds the test service's certificate authority to the trusted roots once per suite; without
    // it the handshakes with the local server would fail. The fixture derived from this one
    // inherits the step.
    static void SetUpTestSuite() {
        service::addTrustedRootCertificates(
            QSslCertificate::fromPath(testservice::TestService::caCertificatePath()));
    }

    void SetUp() override {
        VpnTest::SetUp();
        service::setValidHost(true);
        core::RemoteConfig::current().values["node_test_timeout"] = "1";
        // The public address is never looked up, as while a tunnel is up: nothing asks the
        // outside, and a choice does not wait for an answer that never comes.
        service::PublicIpPorts ports = service::defaultPublicIpPorts();
        ports.connected = [] { return true; };
        service::PublicIpLookup::setCurrent(
            std::make_shared<service::PublicIpLookup>(std::move(ports)));
        // The node controller keeps a pointer to the VPN controller, so the base SetUp has to run
        // first. The server must be started before a test asks for its port to build nodes.
        nodes = std::make_unique<NodeController>(controller.get());
        ASSERT_TRUE(server.start());
    }

    struct Outcome {
        bool answered = false;
        QString error;
        NodeHandle node;
    };

    // Runs one node test to its end and gathers the three places where its result shows: the
    // returned flag, the error passed to the callback, and the fields written into the node. The
    // node is copied into a shared handle, so the caller's argument stays unchanged and the result
    // must be read from the outcome.
    Outcome test(const ServerNode& node, NodeController* owner = nullptr) {
        Outcome outcome;
        outcome.node = std::make_shared<ServerNode>(node);
        std::optional<NodeTestError> failure;
        auto answered =
            runTask(testNode(owner ? *owner : *nodes, outcome.node, {},
                             [&failure](std::optional<NodeTestError> e) { failure = e; }));
        // A task that did not finish in time counts as not answered, the same as one that returned
        // false.
        outcome.answered = answered.value_or(false);
        if (failure) outcome.error = failure->message;
        return outcome;
    }

    NodeProbeServer server;
    std::unique_ptr<NodeController> nodes;
};

TEST_F(NodeProbeTest, AGoodAnswerFillsTheNodeAndTheRequestCarriesTheEncodedFacts) {
    controller->directIp = QStringLiteral("10.0.0.1");
    // Chosen to mix characters that must be escaped (spaces and the ampersand) with ones that must
    // pass through unchanged (parentheses and the exclamation mark).
    controller->directIsp = QStringLiteral("Big ISP & Co (x)!");
    controller->directIspKeyword = QStringLiteral("big~isp");
    core::countryValues.ref().detectedCountry = QStringLiteral("us");
    NodeProbeBehaviour behaviour;
    behaviour.delay = 120.7;
    // The fields arrive in mixed types on purpose: the number 100 must end up as the text "100",
    // and the absent linkdown_limit must stay unset. In node_tree the hostname "core-b" selects
    // version 2 as the node's own, stored as "2", and the entry that is not an object is skipped.
    behaviour.extra =
        Json{{"tls_mode", "33"},
             {"dns_protocol", "udp"},
             {"linkup_limit", 100},
             {"ip6", true},
             {"hostname", "core-b"},
             {"node_tree",
              {{"core-a", {{"version", "1.0"}}}, {"core-b", {{"version", 2}}}, {"ignored", "x"}}}};
    server.setNode(QStringLiteral("a.nodes.test"), behaviour);
    const auto outcome = test(probeNode(QStringLiteral("a.nodes.test"), server.serverPort()));
    ASSERT_TRUE(outcome.answered) << outcome.error.toStdString();
    const ServerNode& node = *outcome.node;
    EXPECT_EQ(node.tls_mode, QStringLiteral("33"));
    EXPECT_EQ(node.dns_protocol, QStringLiteral("udp"));
    EXPECT_EQ(node.linkup_limit, QStringLiteral("100"));
    EXPECT_EQ(node.linkdown_limit, std::nullopt);
    EXPECT_TRUE(node.ipv6_enable);
    // The fraction of 120.7 is cut off.
    EXPECT_EQ(node.serverDelayMs, 120);
    EXPECT_EQ(node.version, QStringLiteral("2"));
    const QMap<QString, QString> versions{{"core-a", "1.0"}, {"core-b", "2"}};
    EXPECT_EQ(node.core_versions, versions);
    EXPECT_FALSE(node.testError);
    ASSERT_EQ(server.requests().size(), 1);
    // The comparison covers the whole request byte by byte, so the order of the parameters, the
    // escaping and the closing blank line are all fixed by it. The t value is the node's host,
    // which the server has to echo for its answer to be accepted.
    EXPECT_EQ(server.requests().front(),
              QByteArrayLiteral("GET /system/state?t=a.nodes.test&ip=10.0.0.1"
                                "&isp=Big%20ISP%20%26%20Co%20(x)!&isp_keyword=big~isp&country=us"
                                " HTTP/1.1\r\nHost: a.nodes.test\r\nConnection: close\r\n\r\n"));
}

TEST_F(NodeProbeTest, WrongOrUnreadableAnswersAndBrokenPeersFail) {
    // The transport belongs to the whole server and cannot vary by host, so a certificate for
    // another name and a peer without TLS each need a server of their own.
    NodeProbeServer wrongName(NodeProbeServer::Transport::TlsWrongName);
    NodeProbeServer plain(NodeProbeServer::Transport::Plain);
    ASSERT_TRUE(wrongName.start());
    ASSERT_TRUE(plain.start());
    const auto behaving = [](Fault fault) {
        NodeProbeBehaviour behaviour;
        behaviour.fault = fault;
        return behaviour;
    };
    server.setNode(QStringLiteral("echo.nodes.test"), behaving(Fault::WrongEcho));
    server.setNode(QStringLiteral("blank.nodes.test"), behaving(Fault::NoBlankLine));
    server.setNode(QStringLiteral("json.nodes.test"), behaving(Fault::BadJson));
    server.setNode(QStringLiteral("close.nodes.test"), behaving(Fault::CloseAtOnce));
    struct Case {
        const char* host;
        quint16 port;
        std::optional<QString> error;  // none: any error text
    };
    // A wrong echo, a missing blank line, unreadable JSON and an immediate close all end in the
    // same "server down" text. The peer without TLS fails earlier, in the handshake, and has its
    // own message. For the wrong certificate name any text will do, as long as there is one.
    const std::vector<Case> cases{
        {"echo.nodes.test", server.serverPort(), QStringLiteral("server down")},
        {"blank.nodes.test", server.serverPort(), QStringLiteral("server down")},
        {"json.nodes.test", server.serverPort(), QStringLiteral("server down")},
        {"close.nodes.test", server.serverPort(), QStringLiteral("server down")},
        {"cert.nodes.test", wrongName.serverPort(), std::nullopt},
        {"plain.nodes.test", plain.serverPort(), QStringLiteral("TLS handshake timed out")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        const auto outcome = test(probeNode(QString::fromLatin1(c.host), c.port));
        EXPECT_FALSE(outcome.answered);
        EXPECT_FALSE(outcome.error.isEmpty());
        if (c.error) {
            EXPECT_EQ(outcome.error, *c.error);
        }
        // The error given to the callback must also be stored in the node.
        EXPECT_EQ(outcome.node->testError, outcome.error);
    }
}

TEST_F(NodeProbeTest, ANewerTestOfTheSameNodeSupersedesTheRunningOne) {
    NodeProbeBehaviour late;
    // The answer is held back for 300 ms and the second test starts after about 50 ms, so the
    // first one is surely still waiting when it is superseded.
    late.answerAfter = 300ms;
    server.setNode(QStringLiteral("a.nodes.test"), late);
    auto node = std::make_shared<ServerNode>(
        probeNode(QStringLiteral("a.nodes.test"), server.serverPort()));
    std::optional<NodeTestError> firstError;
    // Both tests use the same node handle; the second call cancels the first, which then returns
    // false and reports the cancellation through its callback, while the second goes on to
    // succeed.
    auto first =
        testNode(*nodes, node, {}, [&](std::optional<NodeTestError> e) { firstError = e; });
    kestro::testing::spinFor(50ms);
    auto second = testNode(*nodes, node);
    // Waiting for both here puts a limit on the time; the waitFor calls below then take results
    // that are already there and cannot block.
    ASSERT_TRUE(spinUntil([&] { return first.isReady() && second.isReady(); }));
    EXPECT_FALSE(QCoro::waitFor(std::move(first)));
    EXPECT_TRUE(QCoro::waitFor(std::move(second)));
    ASSERT_TRUE(firstError);
    EXPECT_EQ(firstError->message, QLatin1String("Speed test cancelled"));
}

TEST(ProbeAnswer, TakesTheCoreVersions) {
    struct Case {
        const char* name;
        Json answer;
        std::optional<QString> version;
        bool hasVersions;
    };
    // With a hostname, its entry in node_tree gives the version. Without one, a single entry is
    // taken as the node's own, but two entries leave the choice open: the version is cleared while
    // the map of versions is still filled. When no entry carries a version, or node_tree is not an
    // object, the node's old version stays and no map is set.
    const std::vector<Case> cases{
        {"named",
         {{"t", "h"},
          {"hostname", "b"},
          {"node_tree", {{"a", {{"version", "1"}}}, {"b", {{"version", "2"}}}}}},
         "2",
         true},
        {"single", {{"t", "h"}, {"node_tree", {{"a", {{"version", "1"}}}}}}, "1", true},
        {"unnamed of two",
         {{"t", "h"}, {"node_tree", {{"a", {{"version", "1"}}}, {"b", {{"version", "2"}}}}}},
         std::nullopt,
         true},
        {"no versions", {{"t", "h"}, {"node_tree", {{"a", "1"}}}}, QStringLiteral("old"), false},
        {"not a tree", {{"t", "h"}, {"node_tree", "x"}}, QStringLiteral("old"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerNode node;
        // The host has to equal the "t" of the answer, or the answer would be refused before the
        // versions are looked at.
        node.host = QStringLiteral("h");
        // A value set beforehand tells a version that was left alone ("old") from one that was
        // cleared (unset).
        node.version = QStringLiteral("old");
        const QByteArray text = "HTTP/1.1 200 OK\r\n\r\n" + core::dumpJson(c.answer).toUtf8();
        ASSERT_TRUE(takeProbeAnswer(node, text));
        EXPECT_EQ(node.version, c.version);
        EXPECT_EQ(node.core_versions.has_value(), c.hasVersions);
    }
}

TEST(ProbeAnswer, ReadsTheDelayAsATruncatedNumber) {
    // Fractions are cut, not rounded (12.9 gives 12), and numbers written as text are read too
    // ("250.5" gives 250). Text that is no number and null both give 0.
    const std::vector<std::pair<Json, qint64>> cases{
        {3000, 3000}, {12.9, 12}, {"250.5", 250}, {"soon", 0}, {nullptr, 0}};
    for (const auto& [delay, want] : cases) {
        SCOPED_TRACE(delay.dump());
        ServerNode node;
        node.host = QStringLiteral("h");
        // Starts at 7 so that a result of 0 proves the field was written and not just left as it
        // was.
        node.serverDelayMs = 7;
        const Json answer{{"t", "h"}, {"delay", delay}};
        // One arbitrary line stands in for the headers: what matters to the parser here is the
        // blank line before the JSON.
        ASSERT_TRUE(takeProbeAnswer(node, "H\r\n\r\n" + core::dumpJson(answer).toUtf8()));
        EXPECT_EQ(node.serverDelayMs, want);
    }
}

// Tiers: 1 serves the ISP without delay, 2 neither, 3 serves with delay, 4 delay only.
TEST(RankTestedNode, TierAndPenaltyTable) {
    struct Case {
        const char* name;
        QString keyword;
        bool ispServed;
        std::optional<QStringList> isp;
        qint64 delay;
        int tier;
        qint64 penalty;
    };
    // The tier field counts from 0, so the tiers named above appear here as 0 to 3. The 2000 ms
    // penalty applies when some node serves the user's ISP but this one does not; if nobody serves
    // it, or it is unknown, no node is penalised. A node without an ISP list counts as not
    // serving. Any delay above zero moves the node down: "other ISP, delay" has a delay of just 1
    // and lands in tier 3.
    const std::vector<Case> cases{
        {"serves, no delay", "big", true, QStringList{"big"}, 0, 0, 0},
        {"other ISP, no delay", "big", true, QStringList{"small"}, 0, 1, 2000},
        {"serves, delay", "big", true, QStringList{"big"}, 3000, 2, 0},
        {"other ISP, delay", "big", true, QStringList{"small"}, 1, 3, 2000},
        {"ISP served by nobody", "big", false, QStringList{"small"}, 0, 1, 0},
        {"ISP unknown", "", false, QStringList{""}, 0, 1, 0},
        {"no ISP list", "big", true, std::nullopt, 0, 1, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AutoSelectChoice choice;
        choice.ispKeyword = c.keyword;
        choice.ispKnown = !c.keyword.isEmpty();
        choice.ispServed = c.ispServed;
        ServerNode node;
        node.isp = c.isp;
        node.serverDelayMs = c.delay;
        const NodeRank rank = rankOf(choice, node);
        EXPECT_EQ(rank.tier, c.tier);
        EXPECT_EQ(rank.penaltyMs, c.penalty);
    }
}

TEST(EncodeProbeValue, KeepsTheUnreservedMarks) {
    // These are the marks that JavaScript's encodeURIComponent leaves alone. Everything else
    // outside letters and digits is escaped per UTF-8 byte, so "é" becomes the two escapes %C3%A9.
    EXPECT_EQ(encodeProbeValue(QStringLiteral("a-_.!~*'()z")), QStringLiteral("a-_.!~*'()z"));
    EXPECT_EQ(encodeProbeValue(QStringLiteral("a b&c=d/é")),
              QStringLiteral("a%20b%26c%3Dd%2F%C3%A9"));
}

// A choice over real probe nodes, with short waits and a fixed draw.
class AutoSelectTest : public NodeProbeTest {
protected:
    // The environment is shared state reached through a function, and the lambdas put into it
    // capture this fixture. Each test therefore has to set it again before it starts a choice.
    void SetUp() override {
        NodeProbeTest::SetUp();
        auto& environment = autoSelectEnvironment();
        environment.timings.tick = 50ms;
        environment.timings.pickingWait = 10ms;
        environment.timings.afterInsertion = 10ms;
        environment.timings.countdownStep = 50ms;
        // Replaces the random draw: the last candidate is taken (index 2 of 3), and the number of
        // candidates is recorded so that a test can tell whether a draw took place.
        environment.drawIndex = [this](std::size_t count) {
            draws.push_back(count);
            return count - 1;
        };
        environment.screenContext = [this] { return &screen; };
        // Without a navigator the choice has nowhere to show its progress dialog; the cancelling
        // test puts a real one in place after this SetUp.
        environment.dialogNavigator = []() -> core::Navigator* { return nullptr; };
    }

    // The nodes share the running server's port, so their behaviour differs only by host name.
    std::vector<ServerNode> region(std::initializer_list<const char*> hosts) {
        std::vector<ServerNode> list;
        for (const char* host : hosts)
            list.push_back(probeNode(QString::fromLatin1(host), server.serverPort()));
        return list;
    }

    QWidget screen;
    std::vector<std::size_t> draws;
};

TEST_F(AutoSelectTest, TheFastNodeIsChosenOverALateAndAWrongOne) {
    NodeProbeBehaviour late;
    // The late node does answer, but its delay ranks it below a node without one. The wrong node
    // fails its test and drops out. No behaviour is set for the fast host, so it gets the server's
    // default answer.
    late.delay = 400;  // asks to be held back
    NodeProbeBehaviour wrong;
    wrong.fault = Fault::WrongEcho;
    server.setNode(QStringLiteral("late.nodes.test"), late);
    server.setNode(QStringLiteral("wrong.nodes.test"), wrong);
    auto choosing = autoSelectNode(
        *nodes, QStringLiteral("free"), QStringLiteral("us"),
        region({"late.nodes.test", "fast.nodes.test", "wrong.nodes.test"}), &screen, false);
    ASSERT_TRUE(runTask(std::move(choosing)));
    ASSERT_TRUE(nodes->selection && nodes->selection->selected);
    EXPECT_EQ(nodes->selection->selected->host, QStringLiteral("fast.nodes.test"));
    EXPECT_FALSE(nodes->autoSelecting);
    EXPECT_FALSE(nodes->autoSelectingSilently);
    // The new selection must also have been passed on to the host.
    EXPECT_GE(host.count(QStringLiteral("set_hive")), 1);
}

TEST_F(AutoSelectTest, ARegionWithoutAnAnswerClearsTheSelectionAndEnds) {
    NodeProbeBehaviour wrong;
    wrong.fault = Fault::WrongEcho;
    server.setDefault(wrong);
    const ServerNode previous = probeNode(QStringLiteral("old.nodes.test"), 1);
    // An earlier selection is put in place to show that a visible choice without a result removes
    // it and does not keep it.
    nodes->selection = NodeSelection{QStringLiteral("free"), QStringLiteral("us"), previous};
    auto choosing = autoSelectNode(*nodes, QStringLiteral("free"), QStringLiteral("us"),
                                   region({"a.nodes.test", "b.nodes.test"}), &screen, false);
    ASSERT_TRUE(runTask(std::move(choosing)));
    // The clearing may come through only after the choice has ended, so it is awaited. No draw may
    // have happened, as there was no candidate to draw from.
    EXPECT_TRUE(spinUntil([&] { return !nodes->selection.has_value(); }));
    EXPECT_FALSE(nodes->autoSelecting);
    EXPECT_TRUE(draws.empty());
}

TEST_F(AutoSelectTest, ASilentChoiceThatFindsNothingPutsThePreviousSelectionBack) {
    NodeProbeBehaviour wrong;
    wrong.fault = Fault::WrongEcho;
    server.setDefault(wrong);
    const ServerNode previous = probeNode(QStringLiteral("old.nodes.test"), 1);
    nodes->selection = NodeSelection{QStringLiteral("free"), QStringLiteral("us"), previous};
    // The setup matches the test before, with every node failing, but the silent form must bring
    // back the node that was selected at the start.
    auto choosing = autoSelectInRegionSilently(*nodes, QStringLiteral("free"), QStringLiteral("us"),
                                               region({"a.nodes.test", "b.nodes.test"}));
    ASSERT_TRUE(runTask(std::move(choosing)));
    ASSERT_TRUE(nodes->selection && nodes->selection->selected);
    EXPECT_EQ(nodes->selection->selected->host, QStringLiteral("old.nodes.test"));
    EXPECT_FALSE(nodes->autoSelectingSilently);
}

TEST_F(AutoSelectTest, AChoiceOnAConnectedTunnelReconnectsAfterSelecting) {
    controller->connected = true;
    // The host handlers share this flag by reference, so the status asked for during the reconnect
    // follows the off and on calls as a real tunnel would.
    bool up = true;
    host.on(QStringLiteral("get_status"),
            [&up](const engine::MethodCall&, const engine::MethodReply& r) { r.success(up); });
    host.on(QStringLiteral("off"), [&up](const engine::MethodCall&, const engine::MethodReply& r) {
        up = false;
        r.success();
    });
    // The tunnel comes back up slower than a few countdown steps: the choice still ends
    // only once it is up.
    host.on(QStringLiteral("on"), [&up](const engine::MethodCall&, const engine::MethodReply& r) {
        // With countdown steps of 50 ms, 200 ms span about four of them. The reply is captured by
        // copy because it is answered after the handler has returned.
        QTimer::singleShot(200ms, [&up, r] {
            up = true;
            r.success(QStringLiteral("0"));
        });
    });
    auto choosing = autoSelectNode(*nodes, QStringLiteral("free"), QStringLiteral("us"),
                                   region({"fast.nodes.test"}), &screen, false);
    ASSERT_TRUE(runTask(std::move(choosing)));
    EXPECT_TRUE(controller->connected);
    EXPECT_EQ(controller->tunnelStatus, 1);  // a reconnect counts as verified
    // Exactly one off and one on: the tunnel is taken down once for the new node and brought up
    // once, and the reconnect token is gone at the end.
    EXPECT_EQ(host.count(QStringLiteral("off")), 1);
    EXPECT_EQ(host.count(QStringLiteral("on")), 1);
    EXPECT_FALSE(controller->reconnectingToken);
}

TEST_F(AutoSelectTest, CancellingFromTheProgressDialogSelectsNothingAndLeavesTheTunnelOff) {
    QWidget dialogHost;
    auto* router = new core::AppRouter(&dialogHost, &dialogHost);
    // Takes the place of the null navigator from SetUp, so that the progress dialog opens and its
    // cancel button can be clicked.
    autoSelectEnvironment().dialogNavigator = [router]() -> core::Navigator* {
        return &router->rootNavigator();
    };
    NodeProbeBehaviour slow;
    // Answers held back for 1500 ms leave the choice without a result while the dialog is being
    // searched for the button.
    slow.answerAfter = 1500ms;
    server.setDefault(slow);
    controller->connected = true;
    bool up = true;
    host.on(QStringLiteral("get_status"),
            [&up](const engine::MethodCall&, const engine::MethodReply& r) { r.success(up); });
    host.on(QStringLiteral("off"), [&up](const engine::MethodCall&, const engine::MethodReply& r) {
        up = false;
        r.success();
    });

    auto choosing = autoSelectNode(*nodes, QStringLiteral("free"), QStringLiteral("us"),
                                   region({"a.nodes.test", "b.nodes.test"}), &screen, false);
    const QString cancel =
        core::Translator::instance().translate(QStringLiteral("cancel_node_test"));
    QPushButton* button = nullptr;
    // The dialog appears while the event loop runs, so the search is repeated until it succeeds.
    // The button is recognised by its translated text, which is why the same key is translated
    // above.
    ASSERT_TRUE(spinUntil([&] {
        for (auto* dialog : dialogHost.findChildren<ui_kit::LoadingDialog*>()) {
            for (auto* candidate : dialog->findChildren<QPushButton*>()) {
                if (candidate->text() == cancel) button = candidate;
            }
        }
        return button != nullptr;
    }));
    button->click();
    ASSERT_TRUE(runTask(std::move(choosing)));
    EXPECT_FALSE(nodes->selection && nodes->selection->selected);
    EXPECT_FALSE(nodes->autoSelecting);
    // The tunnel was switched off for the choice, and a cancelled choice must not switch it on
    // again: one off, no on, and no reconnect token left behind.
    EXPECT_FALSE(controller->connected);
    EXPECT_EQ(host.count(QStringLiteral("off")), 1);
    EXPECT_EQ(host.count(QStringLiteral("on")), 0);
    EXPECT_FALSE(controller->reconnectingToken);
    // The late answers change nothing.
    spinUntil([] { return false; }, 1700ms);
    EXPECT_FALSE(nodes->selection && nodes->selection->selected);
    EXPECT_EQ(host.count(QStringLiteral("set_hive")), 0);
}

}  // namespace
}  // namespace kestro::connection::testing
