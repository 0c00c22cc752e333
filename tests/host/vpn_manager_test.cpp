/*
 * Drives a VPN manager directly, without plug-in or channel, over a tunnel system whose
 * configurations, status and replies the tests control. Manager operations report through
 * completions; the helpers wait for these and return the answer, keeping "no answer" apart from
 * "no error". Tests then push status changes into the system and read its recorded start options
 * and sent messages to see what the manager did. STUN requests get either a prepared reply or the
 * extension's own answer, for which the last test runs a small UDP server.
 */
#include "tests/host/vpn_fixture.h"

#include <gtest/gtest.h>

#include <QThread>
#include <QUdpSocket>
#include <QtEndian>

namespace kestro::host::testing {
namespace {

using Options = TunnelSession::Options;

// Runs a manager operation that takes an error completion and waits for its answer.
template <typename Start>
std::optional<std::optional<TunnelError>> await(Start start) {
    struct Box {
        std::mutex mutex;
        std::optional<std::optional<TunnelError>> value;
    };
    // Shared with the completion, so an answer that comes after the wait has given up still finds
    // a live box to write to. The mutex allows for completions on another thread.
    auto box = std::make_shared<Box>();
    start([box](std::optional<TunnelError> error) {
        std::lock_guard lock(box->mutex);
        box->value = error;
    });
    spinUntil([&] {
        std::lock_guard lock(box->mutex);
        return box->value.has_value();
    });
    std::lock_guard lock(box->mutex);
    // The outer optional is empty if no answer came in time, the inner one if the operation
    // reported no error. ASSERT_TRUE(result) therefore proves only that an answer came; *result
    // tells whether it was an error.
    return box->value;
}

struct StunAnswer {
    std::optional<QVariantMap> result;
    std::optional<TunnelError> error;
};

struct ManagerHarness {
    ManagerHarness() {
        system = std::make_shared<TunnelProviderSystem>(dir.filePath("configurations.json"));
        vpn = std::make_shared<VPNManager>(system);
    }
    // Lets pending work finish while the manager and the temporary folder still exist.
    ~ManagerHarness() { system->waitForIdle(); }

    void pushAll() {
        vpn->tunnelInit(QStringLiteral("kestro"), QStringLiteral("box"), QStringLiteral("apple"),
                        QStringLiteral("x86"), QStringLiteral("12"));
        // Only the arrival of an answer is checked here, not its content, since no configuration
        // may exist yet. The values are stored all the same and turn up later in the start
        // options. ASSERT_TRUE returns from the enclosing function, which is why this one has to
        // be void.
        ASSERT_TRUE(await([&](auto done) {
            vpn->setToken(QStringLiteral("kestro"), QStringLiteral("42"), QStringLiteral("tok"),
                          QStringLiteral("d1"), QStringLiteral("3.2.1"), done);
        }));
        ASSERT_TRUE(await([&](auto done) {
            vpn->setHive(QStringLiteral("10.9.8.7"), QStringLiteral("443"), QStringLiteral("h1"),
                         std::nullopt, std::nullopt, std::nullopt, std::nullopt, done);
        }));
        ASSERT_TRUE(await([&](auto done) { vpn->setForce(QStringLiteral("on"), done); }));
    }

    std::shared_ptr<TunnelConfiguration> product() const {
        for (const auto& configuration : system->storedConfigurations()) {
            // The comparison is case-sensitive, so a lookalike address in other letter case is
            // passed over. Without a match the result is null, which callers must check.
            if (configuration->fields().serverAddress == QLatin1String(kProductServerAddress)) {
                return configuration;
            }
        }
        return nullptr;
    }

    StunAnswer stun(OptionalText server, OptionalText port) {
        std::optional<StunAnswer> answer;
        std::mutex mutex;
        vpn->sendStunRequest(server, port, false, [&](auto result, auto error) {
            std::lock_guard lock(mutex);
            answer = StunAnswer{result, error};
        });
        spinUntil([&] {
            std::lock_guard lock(mutex);
            return answer.has_value();
        });
        std::lock_guard lock(mutex);
        // A timeout comes back as an error in the domain "test", so checks for success or for a
        // certain domain and code fail with a readable reason.
        return answer.value_or(StunAnswer{std::nullopt, TunnelError{"test", 0, "no answer"}});
    }

    QTemporaryDir dir;
    std::shared_ptr<TunnelProviderSystem> system;
    std::shared_ptr<VPNManager> vpn;
};

TEST(VpnManager, FirstAccessCreatesTheConfigurationAndIgnoresCaseVariants) {
    ManagerHarness harness;
    TunnelConfiguration::Fields lookalike;
    // Differs from the product's address only in letter case and is already enabled. If the
    // manager took it for its own, access would create nothing and the count below would be 1, not
    // 2.
    lookalike.serverAddress = QStringLiteral("quorvane");
    lookalike.enabled = true;
    harness.system->addStoredConfiguration(lookalike);

    const auto error = await([&](auto done) { harness.vpn->access(done); });
    ASSERT_TRUE(error);
    EXPECT_FALSE(*error);
    EXPECT_FALSE(harness.vpn->connected());
    ASSERT_EQ(harness.system->storedConfigurations().size(), 2);
    const auto product = harness.product();
    ASSERT_TRUE(product);
    EXPECT_TRUE(product->fields().enabled);
    EXPECT_FALSE(product->fields().disconnectOnSleep);
    EXPECT_TRUE(product->fields().hasProtocol);

    // Stored by the system: a new system over the same file finds it.
    TunnelProviderSystem reopened(harness.dir.filePath("configurations.json"));
    EXPECT_EQ(reopened.storedConfigurations().size(), 2);
}

TEST(VpnManager, CommandsOutsideTheEnablingOnesDoNotCreateOrEnable) {
    ManagerHarness harness;
    // With nothing stored, stop must report an error and leave the store empty, where access would
    // create a configuration.
    const auto missing = await([&](auto done) { harness.vpn->stop(done); });
    ASSERT_TRUE(missing && *missing);
    EXPECT_EQ((*missing)->code, -1);
    EXPECT_EQ((*missing)->description, QStringLiteral("VPN Manager not found"));
    EXPECT_TRUE(harness.system->storedConfigurations().isEmpty());

    TunnelConfiguration::Fields disabled;
    disabled.serverAddress = QString::fromLatin1(kProductServerAddress);
    disabled.enabled = false;
    auto configuration = harness.system->addStoredConfiguration(disabled);
    // The configuration exists this time but is disabled. setRule has to fail and leave it so; the
    // access call that follows enables this same object.
    const auto stillDisabled = await([&](auto done) { harness.vpn->setRule(QStringLiteral("x"), done); });
    ASSERT_TRUE(stillDisabled && *stillDisabled);
    EXPECT_FALSE(configuration->isEnabled());
    const auto enabled = await([&](auto done) { harness.vpn->access(done); });
    ASSERT_TRUE(enabled);
    EXPECT_FALSE(*enabled);
    EXPECT_TRUE(configuration->isEnabled());
}

TEST(VpnManager, StartOptionsCarryTheSettingsAndTheConditionalKeys) {
    ManagerHarness harness;
    harness.pushAll();
    // "start" creates the configuration itself and looks it up a second time.
    const auto started = await([&](auto done) { harness.vpn->start(std::nullopt, done); });
    ASSERT_TRUE(started);
    EXPECT_FALSE(*started);
    // The completion of start does not mean that the tunnel is up. connected() follows the status
    // changes, so it has to be polled.
    ASSERT_TRUE(spinUntil([&] { return harness.vpn->connected(); }));
    ASSERT_EQ(harness.system->startOptions().size(), 1);
    const Options first = harness.system->startOptions().at(0);
    EXPECT_EQ(first.size(), 20);  // 19 fixed keys and "tlsMode" while disconnected
    // pushAll gives no value for dnsProtocol, the two speed limits, ipv6Enable, rules or tlsMode,
    // so the values expected for these are defaults filled in by start. The app name appears
    // twice, as "app" from setToken and as "deviceApp" from tunnelInit.
    const std::pair<const char*, const char*> expected[] = {
        {"app", "kestro"},         {"ip", "10.9.8.7"},       {"port", "443"},
        {"hive", "h1"},            {"dnsProtocol", "tls"},   {"uploadSpeedLimit", "6400"},
        {"downloadSpeedLimit", "0"}, {"ipv6Enable", "off"},  {"uid", "42"},
        {"token", "tok"},          {"device", "d1"},         {"version", "3.2.1"},
        {"force", "on"},           {"rules", ".*"},          {"deviceApp", "kestro"},
        {"deviceName", "box"},     {"deviceBrand", "apple"}, {"deviceModel", "x86"},
        {"deviceOsVersion", "12"}, {"tlsMode", "31"}};
    for (const auto& [key, value] : expected) {
        EXPECT_EQ(first.value(QString::fromLatin1(key)), QString::fromLatin1(value)) << key;
    }
    EXPECT_FALSE(first.contains(QStringLiteral("cidrRules")));
    // The settings were read where they are written.
    EXPECT_EQ(harness.system->startThreads().at(0), QThread::currentThread());

    // Started again while up: "cidrRules" now set, "tlsMode" absent.
    ASSERT_TRUE(await([&](auto done) { harness.vpn->setCidrRule(QStringLiteral("10.0.0.0/8"), done); }));
    harness.system->setStatus(harness.product()->connection(), VpnStatus::Disconnected);
    harness.system->setStatus(harness.product()->connection(), VpnStatus::Connecting);
    ASSERT_TRUE(await([&](auto done) { harness.vpn->start(QStringLiteral("7"), done); }));
    // A session that is not disconnected is not started twice; the options still are built.
    harness.system->setStatus(harness.product()->connection(), VpnStatus::Disconnected);
    ASSERT_TRUE(await([&](auto done) { harness.vpn->start(QStringLiteral("7"), done); }));
    // One entry came from the first start. The start while Connecting added none and the one after
    // Disconnected added the second, so index 1 holds the options of the last call.
    ASSERT_EQ(harness.system->startOptions().size(), 2);
    const Options second = harness.system->startOptions().at(1);
    EXPECT_EQ(second.value(QStringLiteral("cidrRules")), QStringLiteral("10.0.0.0/8"));
    // Present because the session was disconnected when these options were built. The "7" passed
    // to start takes the place of the default "31".
    EXPECT_EQ(second.value(QStringLiteral("tlsMode")), QStringLiteral("7"));
}

TEST(VpnManager, StartWithoutARequiredSettingStartsNothing) {
    ManagerHarness harness;
    harness.vpn->tunnelInit(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                            QStringLiteral("d"), QStringLiteral("e"));
    ASSERT_TRUE(await([&](auto done) {
        harness.vpn->setToken(QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("t"),
                              QStringLiteral("d"), QStringLiteral("v"), done);
    }));
    ASSERT_TRUE(await([&](auto done) {
        harness.vpn->setHive(QStringLiteral("1.1.1.1"), QStringLiteral("1"), QStringLiteral("h"),
                             std::nullopt, std::nullopt, std::nullopt, std::nullopt, done);
    }));
    // All the steps of pushAll are done except setForce, so "force" has no value and start must
    // give up.
    const auto result = await([&](auto done) { harness.vpn->start(QStringLiteral("9"), done); });
    ASSERT_TRUE(result);
    // Giving up is not reported as an error, so the completion alone does not tell a caller that
    // nothing was started.
    EXPECT_FALSE(*result);
    EXPECT_TRUE(harness.system->startOptions().isEmpty());
    // The "9" passed to start must not be stored either: the check for required settings comes
    // before any setting is changed.
    EXPECT_FALSE(harness.vpn->property("tlsMode"));
    EXPECT_FALSE(harness.vpn->property("dnsProtocol"));  // no defaults filled either
}

TEST(VpnManager, MessagesGoOutOnlyWhileConnectedAndCidrRulesNever) {
    ManagerHarness harness;
    ASSERT_TRUE(await([&](auto done) { harness.vpn->access(done); }));
    ASSERT_TRUE(await([&](auto done) {
        harness.vpn->setHive(QStringLiteral("2.2.2.2"), QStringLiteral("80"), QStringLiteral("h2"),
                             QStringLiteral("udp"), std::nullopt, std::nullopt, std::nullopt, done);
    }));
    // A configuration exists but is not connected, so the new values are stored without being
    // sent.
    EXPECT_TRUE(harness.system->sentMessages().isEmpty());
    EXPECT_EQ(harness.vpn->property("ip"), QStringLiteral("2.2.2.2"));

    harness.system->setStatus(harness.product()->connection(), VpnStatus::Connected);
    ASSERT_TRUE(spinUntil([&] { return harness.vpn->connected(); }));
    ASSERT_TRUE(await([&](auto done) { harness.vpn->setCidrRule(QStringLiteral("1.0.0.0/8"), done); }));
    ASSERT_TRUE(await([&](auto done) {
        harness.vpn->setHive(QStringLiteral("3.3.3.3"), QStringLiteral("81"), QStringLiteral("h3"),
                             std::nullopt, std::nullopt, std::nullopt, std::nullopt, done);
    }));
    const auto sent = harness.system->sentMessages();
    // Two settings were changed while connected, but only setHive sent a message. The CIDR rule
    // waits for the next start, whose options carry it.
    ASSERT_EQ(sent.size(), 1);
    const auto message = json(sent[0]);
    EXPECT_EQ(message.value("cmd").toString(), QStringLiteral("sethive"));
    EXPECT_EQ(message.value("ip").toString(), QStringLiteral("3.3.3.3"));
    // The first setHive had stored "udp". Passing nullopt here clears it, so the old value must
    // not appear in the message.
    EXPECT_EQ(message.value("dnsProtocol").toString(), QString());  // unset goes out as ""
    // toString gives empty text for a missing member too; this check shows that the member is
    // really there.
    EXPECT_TRUE(message.value("dnsProtocol").isString());

    TunnelSystemFaults refused;
    refused.message = TunnelError{QString::fromLatin1(kVpnErrorDomain), 3, QStringLiteral("refused")};
    harness.system->setFaults(refused);
    // The manager must hand the system's refusal on to the caller's completion with its
    // description unchanged.
    const auto error = await([&](auto done) { harness.vpn->setRule(QStringLiteral("r"), done); });
    ASSERT_TRUE(error && *error);
    EXPECT_EQ((*error)->description, QStringLiteral("refused"));
}

TEST(VpnManager, StatusObserverFollowsTheProductConfigurationOnly) {
    ManagerHarness harness;
    ASSERT_TRUE(await([&](auto done) { harness.vpn->access(done); }));
    auto product = harness.product();
    TunnelConfiguration::Fields other;
    other.serverAddress = QStringLiteral("Elsewhere");
    other.enabled = true;
    auto foreign = harness.system->addStoredConfiguration(other);

    harness.system->setStatus(product->connection(), VpnStatus::Connected);
    ASSERT_TRUE(spinUntil([&] { return harness.vpn->connected(); }));
    harness.system->setStatus(foreign->connection(), VpnStatus::Connecting);
    // A change that is rightly ignored leaves nothing to wait for, so the test allows 50 ms for a
    // wrong reaction to show before it looks.
    kestro::testing::spinFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(harness.vpn->connected());

    // The system disabled it while reasserting: the one "access" enables it again.
    product->setEnabled(false);
    // The configuration is disabled before this call because the status change is what makes the
    // manager look at it again and enable it.
    harness.system->setStatus(product->connection(), VpnStatus::Reasserting);
    ASSERT_TRUE(spinUntil([&] { return !harness.vpn->connected() && product->isEnabled(); }));
    harness.system->setStatus(product->connection(), VpnStatus::Connected);
    ASSERT_TRUE(spinUntil([&] { return harness.vpn->connected(); }));

    bool answered = false;
    // No wait is needed, and a plain local can be captured, because the callback runs before
    // status returns.
    harness.vpn->status([&](bool connected) { answered = connected; });
    EXPECT_TRUE(answered);  // at once, on this thread
}

TEST(VpnManager, StunRequestErrors) {
    ManagerHarness harness;
    ASSERT_TRUE(await([&](auto done) { harness.vpn->access(done); }));
    struct Case {
        const char* name;
        std::optional<QByteArray> reply;
        int code;
        const char* description;
    };
    // No reply and an empty reply share code -3. Code -4 covers a wrong id as well as an array,
    // which has no id to compare.
    const Case cases[] = {
        {"no data", std::nullopt, -3, "No response data"},
        {"empty", QByteArray(), -3, "No response data"},
        {"other id", QByteArray(R"({"id":"0000","ip":"1.2.3.4"})"), -4, "Mismatched response id"},
        {"not an object", QByteArray("[1]"), -4, "Mismatched response id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TunnelSystemFaults faults;
        // Assigning nullopt still sets the fault and means a reply without data. Only a field left
        // untouched, as with setFaults({}) below, lets the extension answer for itself.
        faults.messageReply = c.reply;
        harness.system->setFaults(faults);
        const auto answer = harness.stun(QStringLiteral("127.0.0.1"), QStringLiteral("3478"));
        ASSERT_TRUE(answer.error);
        EXPECT_EQ(answer.error->domain, QStringLiteral("StunRequest"));
        EXPECT_EQ(answer.error->code, c.code);
        EXPECT_EQ(answer.error->description, QString::fromLatin1(c.description));
    }

    TunnelSystemFaults malformed;
    malformed.messageReply = std::optional<QByteArray>(QByteArray("ip=1.2.3.4"));
    harness.system->setFaults(malformed);
    const auto parse = harness.stun(QStringLiteral("127.0.0.1"), QStringLiteral("3478"));
    ASSERT_TRUE(parse.error);
    // Text that is not JSON is reported under a different domain from the checks above. The raw
    // reply is appended to the description, so only the ending is compared.
    EXPECT_NE(parse.error->domain, QStringLiteral("StunRequest"));
    EXPECT_TRUE(parse.error->description.endsWith(QStringLiteral(", raw response received: ip=1.2.3.4")))
        << parse.error->description.toStdString();

    // The extension answers with the request's id and an error member.
    harness.system->setFaults({});
    // Port "0" makes the extension refuse the request. Its reply passes the id check, so its own
    // error text comes through, under code -5.
    const auto refused = harness.stun(QStringLiteral("127.0.0.1"), QStringLiteral("0"));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code, -5);
    EXPECT_EQ(refused.error->description, QStringLiteral("invalid STUN server"));
}

// A STUN server on 127.0.0.1 that answers each binding request with a fixed mapped address.
class LocalStunServer : public QObject {
public:
    LocalStunServer() {
        // Port 0 lets the system pick a free port, which port() then reports, so parallel runs do
        // not collide.
        socket_.bind(QHostAddress::LocalHost, 0);
        connect(&socket_, &QUdpSocket::readyRead, this, [this] { answer(); });
    }
    quint16 port() const { return socket_.localPort(); }

private:
    void answer() {
        // One readyRead can stand for several datagrams, so the loop reads until none is left.
        while (socket_.hasPendingDatagrams()) {
            QByteArray request(static_cast<int>(socket_.pendingDatagramSize()), Qt::Uninitialized);
            QHostAddress sender;
            quint16 senderPort = 0;
            socket_.readDatagram(request.data(), request.size(), &sender, &senderPort);
            // A STUN header takes 20 bytes. Anything shorter has no complete transaction id to
            // copy and gets no answer.
            if (request.size() < 20) continue;
            // 20 bytes of header and one attribute of 12, made of a 4-byte attribute header and an
            // 8-byte value. The zero fill also supplies the reserved byte at offset 24.
            QByteArray reply(32, '\0');
            // 0x0101 is the type of a successful binding response.
            qToBigEndian<quint16>(0x0101, reply.data());
            // The length field leaves out the header itself: 32 - 20 = 12.
            qToBigEndian<quint16>(12, reply.data() + 2);
            // Copies the magic cookie and the 12-byte transaction id from the request, because a
            // client matches the reply to its request by them.
            reply.replace(4, 16, request.mid(4, 16));
            // 0x0020 is XOR-MAPPED-ADDRESS. Its 8 bytes of value are a reserved byte, the family
            // (0x01 for IPv4), the port and the address.
            qToBigEndian<quint16>(0x0020, reply.data() + 20);
            qToBigEndian<quint16>(8, reply.data() + 22);
            reply[25] = 0x01;
            // The port is XORed with the upper half of the magic cookie: 5000 is 0x1388, and
            // 0x1388 ^ 0x2112 gives 0x329A.
            qToBigEndian<quint16>(static_cast<quint16>(5000 ^ 0x2112), reply.data() + 26);
            qToBigEndian<quint32>(QHostAddress(QStringLiteral("203.0.113.9")).toIPv4Address() ^
                                      0x2112A442,
                                  reply.data() + 28);
            socket_.writeDatagram(reply, sender, senderPort);
        }
    }
    QUdpSocket socket_;
};

TEST(VpnManager, StunRequestReturnsTheExtensionsAnswer) {
    ManagerHarness harness;
    ASSERT_TRUE(await([&](auto done) { harness.vpn->access(done); }));
    // Lives on the test's own thread, so it answers while stun is waiting there.
    LocalStunServer server;
    const auto answer = harness.stun(QStringLiteral("127.0.0.1"), QString::number(server.port()));
    ASSERT_FALSE(answer.error) << answer.error->description.toStdString();
    ASSERT_TRUE(answer.result);
    EXPECT_EQ(answer.result->value(QStringLiteral("ip")).toString(), QStringLiteral("203.0.113.9"));
    const QString id = answer.result->value(QStringLiteral("id")).toString();
    // 36 characters fit a UUID without braces, 32 hex digits and 4 hyphens. The next check
    // requires its letters to be upper case.
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(id, id.toUpper());
    // A server given by name is looked up first (only the local name here).
    const auto byName = harness.stun(QStringLiteral("localhost"), QString::number(server.port()));
    ASSERT_FALSE(byName.error) << byName.error->description.toStdString();
    EXPECT_EQ(byName.result->value(QStringLiteral("ip")).toString(), QStringLiteral("203.0.113.9"));
}

}  // namespace
}  // namespace kestro::host::testing
