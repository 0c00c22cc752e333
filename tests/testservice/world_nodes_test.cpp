/*
 * Starts the test service with its world data and checks what it serves about connection nodes,
 * using the client's own readers for the answers. The fixture starts the service, applies the
 * world and then keeps its own copy of the "nodes" area, which the tests use as the expected
 * values. Lists and names are fetched over HTTPS, while the probes are exercised through raw TLS
 * sockets on the port named in the node list. Closing order stands in for speed: the exchanges
 * append their host to one shared list as they close, and positions in that list are compared. The
 * last test changes copies of the data and checks that a refusal leaves the served content alone.
 */
#include "app/connection/node_probe_answer.h"
#include "app/connection/server_node.h"
#include "app/core/base/json.h"
#include "tests/support/run_task.h"
#include "testservice/test_service.h"
#include "testservice/test_world.h"
#include "testservice/world_areas.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslSocket>

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>

namespace kestro::testservice {
namespace {

using core::Json;
using kestro::testing::spinUntil;

// The body of an answer of the service, over TLS verified against the test CA; null when the
// request failed.
Json fetchJson(const TestService& service, const QByteArray& method, const QString& pathAndQuery,
               const QByteArray& body = {}) {
    QNetworkAccessManager manager;
    QNetworkRequest request(service.baseUrl().resolved(QUrl(pathAndQuery)));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // This replaces the default authorities, so a certificate that some system authority vouches
    // for would not pass here.
    tls.setCaCertificates(QSslCertificate::fromPath(TestService::caCertificatePath()));
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    // Declared after the manager so that it is destroyed first. The manager owns its replies as
    // children; in the opposite order it would delete the reply and this pointer would delete it
    // again.
    std::unique_ptr<QNetworkReply> reply(manager.sendCustomRequest(request, method, body));
    if (!spinUntil([&] { return reply->isFinished(); })) return nullptr;
    // Qt also reports HTTP statuses such as 404 as errors, so the body of an error answer is
    // dropped and the caller sees null.
    if (reply->error() != QNetworkReply::NoError) return nullptr;
    auto parsed = core::parseJson(reply->readAll());
    // A body that is not JSON ends as null too, the same result as a failed request.
    return parsed ? std::move(*parsed) : Json(nullptr);
}

// One probe as the client sends it: TLS to 127.0.0.1 with the node's name checked against the
// test CA, the request, then all the node writes until it closes.
class ProbeExchange {
public:
    // `closings` gets the host once the node has closed the connection.
    ProbeExchange(quint16 port, const QString& host, QStringList* closings) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromPath(TestService::caCertificatePath()));
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        socket_.setSslConfiguration(tls);
        // The errors are recorded but not ignored, so Qt still breaks off the handshake. The
        // request below is then not sent, and the test sees both the error and an empty answer.
        QObject::connect(&socket_, &QSslSocket::sslErrors, &socket_,
                         [this](const QList<QSslError>& errors) { sslErrors_ += errors; });
        // Writing waits for the finished handshake. The host is captured by value because this
        // runs after the constructor has returned, when the caller's reference may be gone.
        QObject::connect(&socket_, &QSslSocket::encrypted, &socket_, [this, host] {
            socket_.write("GET /system/state?t=" + host.toUtf8() +
                          " HTTP/1.1\r\nHost: " + host.toUtf8() + "\r\nConnection: close\r\n\r\n");
        });
        // An answer may arrive in several pieces, so they are joined here and judged only after
        // the close.
        QObject::connect(&socket_, &QIODevice::readyRead, &socket_,
                         [this] { answer_ += socket_.readAll(); });
        // The close marks the end of the answer, and the position in `closings` records when it
        // came relative to the other probes. The list must therefore outlive this object.
        QObject::connect(&socket_, &QAbstractSocket::disconnected, &socket_,
                         [this, host, closings] {
                             closed_ = true;
                             closings->append(host);
                         });
        // The last argument is the name the certificate is checked against, so the node names need
        // no DNS entry although the connection goes to the loopback address.
        socket_.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port, host);
    }

    [[nodiscard]] bool closed() const { return closed_; }
    [[nodiscard]] const QByteArray& answer() const { return answer_; }
    [[nodiscard]] const QList<QSslError>& sslErrors() const { return sslErrors_; }

private:
    QByteArray answer_;
    QList<QSslError> sslErrors_;
    bool closed_ = false;
    QSslSocket socket_;  // last: it goes first, before what its handlers touch
};

// Gives each test a newly started service with the world applied. A failed assertion in SetUp()
// keeps the test body from running, so the tests may rely on both steps.
class WorldNodes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.start()) << service.error().toStdString();
        QString error;
        ASSERT_TRUE(service.useWorld(&error)) << error.toStdString();
        QString problem;
        // Read separately from what the service loaded, so the tests compare served nodes with the
        // data itself and can alter copies of it freely.
        data = TestWorld::area(QStringLiteral("nodes"), &problem);
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    }

    // Fetches a node list and reads it with the client's parser, so both formats can be compared
    // as the same type. It reports a wrong status with EXPECT because ASSERT needs a function that
    // returns nothing.
    [[nodiscard]] std::vector<connection::ServerNode> servedNodes(const QByteArray& method,
                                                                  const QString& path) const {
        const Json answer = fetchJson(service, method, path, "{}");
        const Json data = answer.value("data", Json::object());
        EXPECT_EQ(core::jsonString(data, "status"), QStringLiteral("ok")) << answer.dump();
        Json list = data.value("node_list", Json::array());
        // The two paths wrap the list differently: one has "node_list", the other has "all" inside
        // "node". An answer with neither gives an empty vector, so callers check the size or
        // emptiness themselves.
        if (const auto grouped = data.find("node"); grouped != data.end())
            list = grouped->value("all", Json::array());
        std::vector<connection::ServerNode> nodes;
        for (const Json& item : list) nodes.push_back(connection::serverNodeFromJson(item));
        return nodes;
    }

    TestService service;
    Json data;
};

TEST_F(WorldNodes, EveryTabHasSeveralRegionsNamedInBothLanguagesAndPointsAtTheProbes) {
    const QString port = QString::number(service.nodeProbes().serverPort());
    // Without this, a service that listens nowhere could list port "0" and still match the
    // comparison below.
    ASSERT_NE(service.nodeProbes().serverPort(), 0);
    const auto current = servedNodes("POST", QStringLiteral("/api/v3/node/get"));
    const auto legacy = servedNodes("GET", QStringLiteral("/light/dispatch/v2?cmd=nodev2"));
    // The count is checked against the data first; two empty lists would otherwise pass as equal.
    ASSERT_EQ(current.size(), data["nodes"].size());
    EXPECT_EQ(legacy, current);

    std::map<QString, std::set<QString>> regionsByType;
    std::set<QString> ids;
    for (const auto& node : current) {
        // Sets count distinct regions: three nodes in "jp" add one region, not three. A missing
        // type or region is kept as an empty string instead of being skipped.
        regionsByType[node.type.value_or(QString())].insert(node.region.value_or(QString()));
        EXPECT_TRUE(ids.insert(node.id.value_or(QString())).second) << node.id->toStdString();
        EXPECT_EQ(node.ip, QStringLiteral("127.0.0.1"));
        EXPECT_EQ(node.port, port);
        EXPECT_TRUE(node.host.value_or(QString()).endsWith(QStringLiteral(".nodes.test")));
        EXPECT_FALSE(node.disable);
    }
    // The guest trial runs on the free nodes.
    const auto config = core::parseJson(service.configContent().config.value(QStringLiteral("en")));
    ASSERT_TRUE(config);
    EXPECT_EQ(core::jsonString(*config, "guest_mode_status"), QStringLiteral("1"));
    for (const char* type : {"free", "regular", "vip"}) {
        // A type without nodes gets an empty set from operator[], so it fails here with a size of
        // 0.
        EXPECT_GE(regionsByType[QLatin1String(type)].size(), 3u) << type;
    }

    // Both languages on both paths; a region of a country with several is named itself, the
    // country by its own key.
    const struct {
        const char* language;
        QByteArray method;
        QString path;
        QByteArray body;
    } nameRequests[] = {
        {"en", "POST", QStringLiteral("/api/v3/node/region"), R"({"lang":"en"})"},
        {"en", "GET", QStringLiteral("/api/all/node_region?lang=en"), {}},
        {"zh_hans", "POST", QStringLiteral("/api/v3/node/region"), R"({"lang":"zh_hans"})"},
        {"zh_hans", "GET", QStringLiteral("/api/all/node_region?lang=zh_hans"), {}},
    };
    std::map<std::string, Json> names;
    for (const auto& request : nameRequests) {
        const Json answer = fetchJson(service, request.method, request.path, request.body);
        const Json served = answer.value("data", Json::object());
        // The first answer for a language is stored and the second must equal it: the GET for "en"
        // is compared with the stored POST for "en". The lookup uses count() because operator[]
        // would create the entry.
        if (names.count(request.language)) {
            EXPECT_EQ(served, names[request.language]) << request.path.toStdString();
        }
        names[request.language] = served;
    }
    for (const auto& [type, regions] : regionsByType) {
        for (const QString& region : regions) {
            const QString english = core::jsonString(names["en"], core::toStd(region));
            const QString chinese = core::jsonString(names["zh_hans"], core::toStd(region));
            EXPECT_FALSE(english.isEmpty()) << region.toStdString();
            // The size is tested before front(), which needs a non-empty string. Latin letters lie
            // well below 0x2E80, so an English name served as the Chinese one fails.
            EXPECT_TRUE(chinese.size() > 0 && chinese.front().unicode() > 0x2E80)
                << region.toStdString() << " " << chinese.toStdString();
            if (region.contains('_')) {
                // Takes the part before the first underscore: "us_west" gives "us", which needs
                // names of its own in both languages.
                const std::string country = core::toStd(region.section('_', 0, 0));
                EXPECT_FALSE(core::jsonString(names["en"], country).isEmpty()) << country;
                EXPECT_FALSE(core::jsonString(names["zh_hans"], country).isEmpty()) << country;
            }
        }
    }

    // Every region has a weight, which orders the tabs' rows.
    const Json facts =
        fetchJson(service, "POST", QStringLiteral("/api/v3/node/region/miscellaneous"), "{}")
            .value("data", Json::object());
    for (const auto& [type, regions] : regionsByType) {
        for (const QString& region : regions) {
            // A region without an entry falls back to an empty object, which has no "weight" and
            // fails the check by name.
            EXPECT_TRUE(facts.value(core::toStd(region), Json::object()).contains("weight"))
                << region.toStdString();
        }
    }
}

// All probes at once: each answers as its data says, read as the client reads an answer, and
// every fast node's answer is in before any slow node's.
TEST_F(WorldNodes, ProbesAnswerFastSlowOrNotAtAllAsTheDataSays) {
    const quint16 port = service.nodeProbes().serverPort();
    struct Probe {
        connection::ServerNode node;
        QString behaviour;
        int delay = 0;
        // Held by pointer because the socket's handlers capture the exchange's address. The vector
        // moves its elements when it grows, and this keeps the exchange itself in place.
        std::unique_ptr<ProbeExchange> exchange;
    };
    QStringList closedOrder;  // before the probes, which append to it
    std::vector<Probe> probes;
    std::set<QString> behaviours;
    for (const Json& entry : data["nodes"]) {
        Probe probe;
        probe.node = connection::serverNodeFromJson(entry);
        probe.behaviour = core::jsonString(entry, "probe");
        probe.delay = entry.value("delay", 0);
        behaviours.insert(probe.behaviour);
        // The constructor begins connecting without waiting for an answer, so the probes run side
        // by side and their closing order means something.
        probe.exchange = std::make_unique<ProbeExchange>(port, *probe.node.host, &closedOrder);
        probes.push_back(std::move(probe));
    }
    // Both directions matter: a missing behaviour would leave a branch below untested, and a
    // fourth one would be treated as slow.
    EXPECT_EQ(behaviours, (std::set<QString>{"fast", "slow", "failing"}));
    // Failing nodes must close as well; one that kept its connection open would run into the time
    // limit. The message then lists the hosts that did close.
    ASSERT_TRUE(spinUntil(
        [&] {
            return std::all_of(probes.begin(), probes.end(),
                               [](const Probe& probe) { return probe.exchange->closed(); });
        },
        std::chrono::seconds(20)))
        << closedOrder.join(' ').toStdString();

    // The starting values lie outside the list at either end. If fast nodes close at positions 0
    // and 2 and slow ones at 3 and 4, the loop ends with 2 and 3, and the final comparison holds.
    qsizetype lastFast = -1;
    qsizetype firstSlow = closedOrder.size();
    for (Probe& probe : probes) {
        const std::string host = probe.node.host->toStdString();
        EXPECT_TRUE(probe.exchange->sslErrors().isEmpty()) << host;
        const qsizetype at = closedOrder.indexOf(*probe.node.host);
        // This writes what it read into the node, so the delay can be compared only afterwards.
        const bool answered = connection::takeProbeAnswer(probe.node, probe.exchange->answer());
        // A failing node must send no byte at all, not merely something unreadable. Its place in
        // the closing order is ignored.
        if (probe.behaviour == QLatin1String("failing")) {
            EXPECT_FALSE(answered) << host;
            EXPECT_TRUE(probe.exchange->answer().isEmpty()) << host;
            continue;
        }
        ASSERT_TRUE(answered) << host << ": " << probe.exchange->answer().toStdString();
        EXPECT_EQ(probe.node.serverDelayMs, probe.delay) << host;
        if (probe.behaviour == QLatin1String("fast")) {
            lastFast = std::max(lastFast, at);
        } else {
            // A slow node without a delay would make the order a matter of chance.
            EXPECT_GT(probe.delay, 0) << host;
            firstSlow = std::min(firstSlow, at);
        }
    }
    EXPECT_LT(lastFast, firstSlow) << closedOrder.join(' ').toStdString();
}

// The node list carries the probe port as text, so a restart on another port would leave clients
// that hold an earlier list without their nodes.
TEST_F(WorldNodes, ARestartKeepsTheProbesOnThePortTheNodesName) {
    const quint16 port = service.nodeProbes().serverPort();
    service.stop();
    EXPECT_FALSE(service.nodeProbes().isListening());
    ASSERT_TRUE(service.start()) << service.error().toStdString();
    EXPECT_EQ(service.nodeProbes().serverPort(), port);
    // Applying the world again must not move the port either, hence the second comparison.
    QString error;
    ASSERT_TRUE(service.useWorld(&error)) << error.toStdString();
    EXPECT_EQ(service.nodeProbes().serverPort(), port);
    const auto nodes = servedNodes("POST", QStringLiteral("/api/v3/node/get"));
    ASSERT_FALSE(nodes.empty());
    EXPECT_EQ(nodes.front().port, QString::number(port));
}

// Unusable node data is refused with a reason naming what is wrong, and what the service
// served stays as it was.
TEST_F(WorldNodes, UnusableNodeDataIsRefusedAndTheServedNodesStay) {
    // Taken by value before the first case, so it stays a snapshot whatever the service does
    // later.
    const NodeContent before = service.nodeContent();
    const QByteArray configBefore = service.configContent().config.value(QStringLiteral("en"));
    // Returns a fresh copy of the data with the given keys replaced or added in the first node.
    // The cases therefore do not build on one another.
    const auto withNode = [this](const Json& changes) {
        Json changed = data;
        for (const auto& [key, value] : changes.items()) changed["nodes"][0][key] = value;
        return changed;
    };
    Json duplicate = data;
    duplicate["nodes"][1]["host"] = duplicate["nodes"][0]["host"];
    Json unnamed = data;
    // Relies on the data having a region "jp" with a "zh_hans" name; that one name is all this
    // case removes.
    unnamed["regions"]["jp"].erase("zh_hans");
    const struct {
        const char* what;
        Json data;
        // Text the error must contain, so a case refused for an unrelated cause does not pass.
        const char* reason;
    } cases[] = {
        {"no nodes", Json{{"regions", data["regions"]}}, "\"nodes\""},
        {"unknown behaviour", withNode({{"probe", "sluggish"}}), "fast, slow, failing"},
        {"delay as text", withNode({{"delay", "500"}}), "delay"},
        {"negative delay", withNode({{"probe", "slow"}, {"delay", -5}}), "delay"},
        {"unnamed region", withNode({{"region", "atlantis"}}), "region"},
        {"no host", withNode({{"host", ""}}), "host"},
        {"two nodes on one host", duplicate, "host"},
        {"a name missing", unnamed, "zh_hans"},
    };
    // The cases share one service, and each compares with the same snapshot. A partly applied
    // refusal would show up here instead of changing the starting point unnoticed.
    for (const auto& testCase : cases) {
        QString error;
        EXPECT_FALSE(applyNodeWorld(service, testCase.data, &error)) << testCase.what;
        EXPECT_TRUE(error.contains(QLatin1String(testCase.reason)))
            << testCase.what << ": " << error.toStdString();
        EXPECT_EQ(service.nodeContent().nodes, before.nodes) << testCase.what;
        EXPECT_EQ(service.nodeContent().regionNames, before.regionNames) << testCase.what;
        EXPECT_EQ(service.configContent().config.value(QStringLiteral("en")), configBefore);
    }
}

}  // namespace
}  // namespace kestro::testservice
