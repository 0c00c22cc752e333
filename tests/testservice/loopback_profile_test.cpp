#include "app/core/base/deployment_profile.h"
#include "app/engagement/web_address.h"
#include "app/service/api_client.h"
#include "app/service/check_ip_probe.h"
#include "app/service/dns_fast_test.h"
#include "app/service/host_discovery.h"
#include "app/service/needle_page.h"
#include "app/service/public_ip.h"
#include "app/support_chat/chat_base.h"
#include "tests/support/run_task.h"
#include "testservice/test_service.h"

#include <QFile>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace kestro::testservice {
namespace {

using namespace std::chrono_literals;
using core::Json;
using core::OutsideAddresses;
using kestro::testing::runTask;
using kestro::testing::spinUntil;

// Compared as text with the host of a parsed address, so `localhost` counts as leaving the machine
// even where it resolves to the same place.
const QString kLoopback = QStringLiteral("127.0.0.1");

// A value that is no string becomes an empty text, which onLoopback refuses. The number 5 under
// `ip_info_v6_url` is thus reported as a leaving key instead of throwing from `get`.
QString textOf(const Json& value) {
    return value.is_string() ? core::fromStd(value.get<std::string>()) : QString();
}

// "host[:port]" and "scheme://host[:port]/..." both name a host; a bare text is a host.
bool onLoopback(const QString& address, bool withScheme) {
    if (address.isEmpty()) return false;
    const QUrl url(withScheme ? address : QStringLiteral("any://") + address, QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty() && url.host() == kLoopback;
}

// The test for an empty list is needed because std::all_of is true for one, and an empty list must
// count as leaving. One foreign entry is enough to fail the whole list.
bool allOnLoopback(const Json& list, bool withScheme) {
    if (!list.is_array() || list.empty()) return false;
    return std::all_of(list.begin(), list.end(),
                       [&](const Json& entry) { return onLoopback(textOf(entry), withScheme); });
}

// Picks the check that fits the JSON shape declared for a key. A value of another shape, such as a
// text where a list belongs, counts as leaving the machine. A new kind of address needs a case of
// its own here.
bool keepsOnTheMachine(const Json& value, OutsideAddresses form) {
    switch (form) {
        case OutsideAddresses::None:
            return true;
        case OutsideAddresses::Url:
            return onLoopback(textOf(value), true);
        case OutsideAddresses::UrlList:
            return allOnLoopback(value, true);
        case OutsideAddresses::UrlListMap:
            // Iterating a JSON object visits its values, so each channel's list is judged by
            // itself. A channel with an empty list fails the key even beside a good one, as
            // `other` does next to `seo` in the cases below.
            return value.is_object() && !value.empty() &&
                   std::all_of(value.begin(), value.end(),
                               [](const Json& list) { return allOnLoopback(list, true); });
        case OutsideAddresses::HostPort:
            return onLoopback(textOf(value), false);
        case OutsideAddresses::HostPortList:
            return allOnLoopback(value, false);
        case OutsideAddresses::TargetList:
            return value.is_array() && !value.empty() &&
                   std::all_of(value.begin(), value.end(), [](const Json& target) {
                       // `contains` has to come first: reading an absent key with [] from a const
                       // JSON object is undefined. A target that has only a name ends here as a
                       // failure.
                       return target.is_object() && target.contains("host") &&
                              onLoopback(textOf(target["host"]), false);
                   });
    }
    // A kind without a case ends here, so its keys are reported as leaving rather than passed
    // unseen.
    return false;
}

// The keys of the application's list that would let the client reach past 127.0.0.1 with
// `profile`: unset or empty (the built-in, public address) or naming another host.
QStringList keysLeavingTheMachine(const Json& profile) {
    QStringList keys;
    // The keys come from the application, so an address key added there is checked here without a
    // change to this test, provided its `addresses` kind is declared.
    for (const auto& info : core::profileKeys()) {
        if (info.addresses == OutsideAddresses::None) continue;
        const auto found = profile.find(info.name);
        // The test for end() guards the dereference after it. On a profile that is no JSON object,
        // `find` gives end() as well, and then each address key is named.
        if (found == profile.end() || !keepsOnTheMachine(*found, info.addresses)) {
            keys << QString::fromUtf8(info.name.data(), qsizetype(info.name.size()));
        }
    }
    return keys;
}

// The program scripts/run.sh starts.
QString runCommandService() {
    // KESTRO_BIN_DIR decides when it is set; otherwise the program is looked for beside this
    // test's executable. applicationDirPath needs the QApplication, which the test main makes
    // before the tests run.
    const QByteArray dir = qgetenv("KESTRO_BIN_DIR");
    const QString bin =
        dir.isEmpty() ? QCoreApplication::applicationDirPath() : QString::fromLocal8Bit(dir);
    return bin + QStringLiteral("/kestro-test-service");
}

// Asks the program to end, kills it after five seconds, and waits again so that the process is
// gone before its QProcess is destroyed. When the first wait succeeded, the last one returns at
// once.
void endService(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(5000)) process.kill();
    process.waitForFinished(5000);
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // The count is compared so that a short write is a failure too. The QFile closes on return,
    // which flushes the bytes before the child is started to read them.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A missing file and a text that is no JSON both give none, so a profile cut off halfway fails the
// caller's assertion instead of being checked in part.
std::optional<Json> readJsonFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    auto parsed = core::parseJson(file.readAll());
    if (!parsed) return std::nullopt;
    return std::move(parsed).value();
}

// `status` stays 0 when no HTTP answer came, because the absent attribute converts to 0; a refused
// handshake cannot look like a 200.
struct Fetched {
    int status = 0;
    QByteArray body;
};

// A GET that trusts the test CA and nothing else.
Fetched fetch(const QUrl& url) {
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(TestService::caCertificatePath()));
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);
    QNetworkReply* reply = manager.get(request);
    // Waits at most spinUntil's default of ten seconds. The result is not passed on: the callers
    // compare the status or the body, and those comparisons fail for a reply that did not end.
    spinUntil([reply] { return reply->isFinished(); });
    Fetched fetched{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                    reply->readAll()};
    // Status and body have been copied out, so the reply can go at once, ahead of the local
    // manager that made it.
    delete reply;
    return fetched;
}

// The check itself, before it is trusted with the run command's profile: each way a key can
// leave the machine is found, and only that key is named.
TEST(OutsideAddressKeys, AreFoundWhenUnsetEmptyOrNamingAnotherHost) {
    TestService service;
    ASSERT_TRUE(service.start()) << service.error().toStdString();
    const Json base = service.loopbackProfile();
    // The untouched profile has to pass first. Each case below changes one key of it, so a name
    // reported there can come only from that change.
    EXPECT_EQ(keysLeavingTheMachine(base), QStringList());

    struct Case {
        const char* key;
        std::optional<Json> value;  // none: the key is removed
    };
    // Each row spoils one key in one way: removed, empty, foreign, of the wrong JSON type, or good
    // entries mixed with a bad one. In the two-entry `api_hosts` the first address passes and the
    // second makes the list fail.
    const Case cases[] = {
        {"dns_resolver", std::nullopt},
        {"web_search_host", ""},
        {"web_search_host", "www.google.com"},
        {"dns_resolver", "1.1.1.1"},
        {"dns_resolver", "localhost:53"},
        {"api_hosts", Json::array()},
        {"api_hosts", Json::array({"https://127.0.0.1:1", "https://api1.kestrovpn.example"})},
        {"api_hosts", Json::array({"tcp://relay.kestrovpn.example:637"})},
        {"host_list_pages", Json::array({"https://notes.example.org/kestro/hub-list"})},
        {"channel_hub_hosts", Json::object()},
        {"channel_hub_hosts", Json{{"seo", {"https://127.0.0.1:1"}}, {"other", Json::array()}}},
        {"stun_servers", Json::array({"127.0.0.1:1", "stun1.kestro-lookup.net:3478"})},
        {"ip_echo_url", "not an address"},
        {"ip_info_v6_url", 5},
        {"chat_base", "https://127.0.0.1.example/chat"},
        {"check_ip_targets",
         Json::array({{{"name", "GitHub"}, {"host", "github.com"}, {"port", 443}}})},
        {"check_ip_targets", Json::array({{{"name", "Nowhere"}}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + (c.value ? c.value->dump() : "(unset)"));
        // A fresh copy for each case, or the key spoiled by one case would be reported in the next
        // as well.
        Json profile = base;
        if (c.value) {
            profile[c.key] = *c.value;
        } else {
            // Removing a key and setting it to "" take different paths through the checker: the
            // first makes `find` give end(), the second reaches onLoopback with an empty text.
            profile.erase(c.key);
        }
        EXPECT_EQ(keysLeavingTheMachine(profile), QStringList{QString::fromLatin1(c.key)});
    }
}

// The profile the run command hands the client, written by the program as scripts/run.sh
// starts it: every outside address on 127.0.0.1, on the listeners the program announces.
TEST(RunCommandProfile, KeepsEveryOutsideAddressOnTheServiceWithTheRunsOwnKeysAdded) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString profilePath = scratch.filePath(QStringLiteral("profile.json"));
    const QString keysPath = scratch.filePath(QStringLiteral("run-keys.json"));
    // None of these three keys names an outside address. The program refuses a key file that does,
    // as the next test shows.
    ASSERT_TRUE(writeFile(keysPath, R"({"secure_store_file_fallback": false,
        "packet_tunnel": false, "helper_socket": "/run/k/helper.sock"})"));
    QProcess process;
    process.start(runCommandService(), {QStringLiteral("--profile"), profilePath,
                                        QStringLiteral("--profile-keys"), keysPath});
    ASSERT_TRUE(process.waitForStarted(5000)) << qPrintable(process.errorString());
    QByteArray output;
    // Output arrives in pieces, so it is gathered until the last line, `tunnel`, has begun; the
    // newline in the marker ties it to the start of a line. The wait also ends when the program
    // exits, so a refused start fails at the assertions without using up the limit.
    spinUntil([&] {
        output += process.readAllStandardOutput();
        return output.contains("\ntunnel ") || process.state() == QProcess::NotRunning;
    });
    QHash<QString, QString> lines;
    for (const QByteArray& line : output.split('\n')) {
        const qsizetype space = line.indexOf(' ');
        if (space > 0) lines.insert(QString::fromUtf8(line.left(space)), line.mid(space + 1));
    }
    // The file is complete once the lines are out: the run command reads it then.
    const auto profile = readJsonFile(profilePath);
    const QByteArray errors = process.readAllStandardError();
    ASSERT_TRUE(lines.contains(QStringLiteral("tunnel")))
        << output.toStdString() << errors.toStdString();
    ASSERT_TRUE(profile) << "no profile in " << profilePath.toStdString();

    EXPECT_EQ(keysLeavingTheMachine(*profile), QStringList()) << profile->dump(2);
    const QString api = lines.value(QStringLiteral("api"));
    EXPECT_EQ(textOf((*profile)["api_hosts"][0]), api);
    EXPECT_TRUE(textOf((*profile)["host_list_pages"][0]).startsWith(api + QLatin1Char('/')));
    EXPECT_EQ(textOf((*profile)["stun_servers"][0]), lines.value(QStringLiteral("stun")));
    EXPECT_EQ(textOf((*profile)["dns_resolver"]), lines.value(QStringLiteral("dns")));
    EXPECT_EQ(textOf((*profile)["chat_base"]), lines.value(QStringLiteral("chat")));
    EXPECT_EQ(textOf((*profile)["ip_echo_url"]), lines.value(QStringLiteral("ip_echo")));
    // The run's own keys, the one it changed included, and the trusted test CA.
    EXPECT_EQ((*profile)["secure_store_file_fallback"], Json(false));
    EXPECT_EQ((*profile)["packet_tunnel"], Json(false));
    EXPECT_EQ((*profile)["helper_socket"], Json("/run/k/helper.sock"));
    EXPECT_EQ((*profile)["root_certificates"],
              Json({core::toStd(TestService::caCertificatePath())}));
    // The page behind the printed address answers as the profile says.
    EXPECT_EQ(fetch(QUrl(textOf((*profile)["ip_echo_url"]))).body, "203.0.113.7\n");
    // Comes last because the fetch above needs the program still serving. The address it returned
    // is from a range reserved for documentation, so it cannot be this machine's real one.
    endService(process);
}

// A refused key file must leave no trace: exit code 2, the cause on stderr, no `api` line on
// stdout and no profile file.
TEST(RunCommandProfile, RunKeysThatNameAnOutsideAddressOrAreNoObjectAreRefused) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    struct Case {
        const char* name;
        std::optional<QByteArray> keys;  // none: no file there
        QByteArray error;                // what stderr names
    };
    // `api_hosts` is refused although its list is empty and names no host. The key itself is what
    // counts, since an empty list would bring back the client's built-in addresses.
    const Case cases[] = {
        {"an address key", QByteArray(R"({"helper_socket": "/s", "dns_resolver": "1.1.1.1"})"),
         "\"dns_resolver\""},
        {"a list key", QByteArray(R"({"api_hosts": []})"), "\"api_hosts\""},
        {"no object", QByteArray("[1, 2]"), "not a JSON object"},
        {"no JSON", QByteArray("{\"packet_tunnel\": "), "not a JSON object"},
        {"no file", std::nullopt, "cannot read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files carry the case's name, so a profile written in one case cannot disturb the
        // check for an absent one in another.
        const QString keysPath = scratch.filePath(QString::fromLatin1(c.name) + ".json");
        const QString profilePath = scratch.filePath(QString::fromLatin1(c.name) + ".profile");
        // The "no file" case writes nothing and hands the program a path that does not exist.
        if (c.keys) ASSERT_TRUE(writeFile(keysPath, *c.keys));
        QProcess process;
        process.start(runCommandService(), {QStringLiteral("--profile"), profilePath,
                                            QStringLiteral("--profile-keys"), keysPath});
        ASSERT_TRUE(process.waitForStarted(5000)) << qPrintable(process.errorString());
        // A blocking wait will do, since no server runs in this process. False means that the
        // program accepted the keys and went on serving.
        const bool ended = process.waitForFinished(10000);
        const QByteArray output = process.readAllStandardOutput();
        const QByteArray errors = process.readAllStandardError();
        // Has to come before the assertion on `ended`, which leaves the test when it fails and
        // would skip the cleanup.
        endService(process);
        ASSERT_TRUE(ended) << "it served: " << output.toStdString();
        EXPECT_EQ(process.exitCode(), 2);
        EXPECT_TRUE(errors.contains(c.error)) << errors.toStdString();
        EXPECT_FALSE(output.contains("api ")) << output.toStdString();
        EXPECT_FALSE(QFile::exists(profilePath));
    }
}

// With the service's profile installed, each address the client reads from it is one the
// service answers on, in the way the client asks.
class LoopbackProfileAddresses : public ::testing::Test {
protected:
    // The order matters: the service must have started before its profile can name the ports, and
    // the certificates are installed from the profile set just before. When the start fails,
    // googletest does not run the test body.
    void SetUp() override {
        ASSERT_TRUE(service.start()) << service.error().toStdString();
        core::setDeploymentProfile(core::DeploymentProfile(service.loopbackProfile()));
        service::installProfileRootCertificates();
    }
    // The profile outlives the fixture, so it is set back to an empty one; later tests would
    // otherwise be sent to a service that is gone.
    void TearDown() override { core::setDeploymentProfile({}); }

    // googletest makes a new fixture for each test, so the service's record of DNS queries starts
    // empty and can be counted exactly.
    TestService service;
};

TEST_F(LoopbackProfileAddresses, CheckIpTargetsAndTheDnsTestReachOnlyTheService) {
    // One of the targets is expected to fail, so a single attempt with two-second limits keeps
    // that failure short.
    service::CheckIpLimits limits;
    limits.targetAttempts = 1;
    limits.targetConnect = 2s;
    limits.targetHandshake = 2s;
    QHash<QString, std::optional<int>> answers;
    for (const auto& target : service::loadConnTargets()) {
        EXPECT_EQ(target.host, kLoopback) << target.name.toStdString();
        // Two optionals lie inside each other. The outer one is none when the coroutine did not
        // end within runTask's limit; the inner one is the probe's own answer, none when the
        // target failed it.
        const auto answer = runTask(service::testConnectionTarget(target, limits));
        ASSERT_TRUE(answer) << target.name.toStdString() << " hung";
        answers.insert(target.name, *answer);
    }
    // Without this count a missing target could go unnoticed: `value` gives none for an absent
    // name, which is just what the relay check below expects.
    ASSERT_EQ(answers.keys().size(), 2);
    // The API server completes a verified handshake; the own-TCP one speaks no TLS.
    EXPECT_TRUE(answers.value(QStringLiteral("Test API")).has_value());
    EXPECT_FALSE(answers.value(QStringLiteral("Test relay")).has_value());

    const auto resolver = service::dnsTestResolver();
    ASSERT_TRUE(resolver);
    EXPECT_EQ(resolver->address.toString(), kLoopback);
    const auto timed = runTask(service::timeDnsQuery(*resolver, service::dnsProbeQuery(), 2s));
    ASSERT_TRUE(timed);
    EXPECT_TRUE(timed->has_value());
    // One recorded query, equal to the bytes sent, shows that the answer came from the service's
    // own DNS server and that the query was not repeated.
    ASSERT_EQ(service.dns().queries().size(), 1);
    EXPECT_EQ(service.dns().queries()[0], service::dnsProbeQuery());
}

TEST_F(LoopbackProfileAddresses, SearchHostListPagesHubsAndLookupsAreTheServices) {
    const QString api = service.baseUrl().toString();
    // The angle brackets test two escapings in a row: they must survive the trip through the URL's
    // query, and the result page must then show them as &lt; and &gt;.
    const QUrl search(engagement::webSearchAddress(QStringLiteral("kestro <vpn>")));
    EXPECT_EQ(search.host(), kLoopback);
    const Fetched results = fetch(search);
    EXPECT_EQ(results.status, 200);
    EXPECT_TRUE(results.body.contains("kestro &lt;vpn&gt;")) << results.body.toStdString();

    // The host-list page names the API server, in the form discovery reads.
    const QStringList pages = service::builtInNeedlePages();
    ASSERT_EQ(pages.size(), 1);
    const Fetched page = fetch(QUrl(pages[0]));
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(service::needleHostsFromText(QString::fromUtf8(page.body)), QStringList{api});
    EXPECT_EQ(service::channelHubHosts(QStringLiteral("seo")), QStringList{api});

    const auto stun = service::builtInStunServers();
    ASSERT_EQ(stun.size(), 1u);
    EXPECT_EQ(stun[0].host, kLoopback);
    EXPECT_EQ(stun[0].port, service.stun().port());
    EXPECT_EQ(fetch(QUrl(service::ipEchoUrl())).body, "203.0.113.7\n");
    // The profile holds only the start of this address; the path is added when it is used, as in
    // the country lookup below.
    EXPECT_EQ(fetch(QUrl(service::ipInfoUrl(true) + QStringLiteral("/json"))).status, 200);
    EXPECT_EQ(
        fetch(QUrl(service::countryEchoUrl() + QStringLiteral("/v1/ip/country/203.0.113.7"))).body,
        "NL\n");
    // Both bases are checked, because one left at its built-in address would still take a chat off
    // the machine.
    EXPECT_EQ(support_chat::productionChatBase(), service.chatBaseUrl());
    EXPECT_EQ(support_chat::testChatBase(), service.chatBaseUrl());
}

}  // namespace
}  // namespace kestro::testservice
