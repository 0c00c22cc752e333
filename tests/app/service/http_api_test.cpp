/*
 * Drives the API client against a local TLS service and checks both the JSON it returns and the
 * requests the service recorded. The fixture starts the service, makes its test CA a trusted root
 * and selects it as the host; request() then runs one call to its end. Tests that need a special
 * answer queue it for a path before the request, and other requests get the service's regular
 * answer. Legacy paths need useLegacyApi() or a version change first.
 */
#include "app/core/base/deployment_profile.h"
#include "app/core/base/service_registry.h"
#include "service_fixture.h"
#include "tests/support/run_task.h"
#include "testservice/api_routes.h"
#include "testservice/hostile_json.h"
#include "testservice/test_service.h"

namespace kestro::service {
namespace {

using kestro::testing::runTask;
using testservice::HttpAnswer;
using testservice::TestService;
using testservice::TestServiceOptions;
using testservice::TlsIdentity;
using namespace std::chrono_literals;

// 1,048,576 bytes, so a body of kSmallLimit + 1 is the smallest that breaks the limit.
constexpr qsizetype kSmallLimit = 1 << 20;

// The service checks signatures with the same test values the clients here sign with; only the TLS
// identity varies between callers.
TestServiceOptions serviceOptions(TlsIdentity identity = TlsIdentity::Trusted) {
    TestServiceOptions options;
    options.identity = identity;
    options.signing = testservice::testSigningValues();
    return options;
}

// The client trusts the test CA through the profile, as a deployment would; verification
// stays on.
class HttpApi : public ServiceTest {
protected:
    // The order matters: the profile must name the CA file before the root certificates are
    // installed from it, and the service must be running before its base URL is read. A failed
    // start is a fatal failure in SetUp, so gtest skips the test body.
    void SetUp() override {
        ServiceTest::SetUp();
        core::setDeploymentProfile(core::DeploymentProfile(
            core::Json{{"root_certificates", {TestService::caCertificatePath().toStdString()}}}));
        installProfileRootCertificates();
        ASSERT_TRUE(service.start()) << qPrintable(service.error());
        host = service.baseUrl().toString();
        useHost(host);
    }

    // Changes the version first, then clears the chosen host and selects the same service again,
    // so later requests go to the same server with the legacy scheme.
    void useLegacyApi() {
        serverApiVersion.set(QStringLiteral("1"));
        setChosenHost(QString());
        useHost(host);
    }

    core::Json request(const QString& path, RequestOptions options = {}) {
        if (!options.timeout) options.timeout = 30s;  // large bodies on a busy machine
        // Must be read before options is moved into apiRequest. With the default timeout of 30 s
        // the task gets 40 s.
        const auto limit = *options.timeout + 10s;    // the request's own limit ends it first
        auto result = runTask(apiRequest(client, path, std::move(options)), limit);
        // A task that never ends gives an object with neither "data" nor "error", so the caller's
        // checks fail instead of an empty optional being dereferenced.
        return result ? *result : core::Json{{"hung", true}};
    }

    // gtest builds a new fixture for each test, so the request log, queued answers and hit counts
    // start fresh.
    TestService service{serviceOptions()};
    QString host;
};

TEST_F(HttpApi, RestPostCarriesSignedBodyWithCommonParameters) {
    RequestOptions options;
    options.params = core::Json{{"uid", 7}, {"name", "Zoë"}};
    const auto result = request(QStringLiteral("api/v3/echo"), options);
    ASSERT_TRUE(result.contains("data")) << result.dump();
    const auto& body = result["data"]["body"];
    EXPECT_EQ(body["uid"], 7);
    EXPECT_EQ(body["name"], "Zoë");
    for (const char* key :
         {"app", "version", "lang", "platform", "device", "channel", "timestamp", "sign"}) {
        EXPECT_TRUE(body.contains(key)) << key;
    }
    EXPECT_EQ(body["platform"], "macos");
    // A copy of the last recorded request, used to check headers that the echoed JSON is not asked
    // about.
    const auto seen = service.requests().back();
    EXPECT_EQ(seen.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
}

// A request of a context that is torn down before the answer comes (a background run that
// ends, a test's context) shares the client the registry made: it finishes with the answer.
TEST_F(HttpApi, ARequestOutlivesTheContextThatStartedIt) {
    // Declared outside the block so the task outlives the context; the optional lets it be filled
    // later, inside the block.
    std::optional<QCoro::Task<core::Json>> running;
    {
        core::ExecutionContext context{QStringLiteral("short-lived")};
        core::ExecutionContext::Scope scope{context};
        serverApiVersion.set(QStringLiteral("3"));
        useHost(host);
        auto made = std::make_unique<ApiClient>();
        made->setSigning(testservice::testSigningValues());
        ASSERT_TRUE(core::services().registerInstance(std::move(made)));
        RequestOptions options;
        options.timeout = 5s;
        options.params = core::Json{{"uid", 7}};
        // QCoro tasks start eagerly, so the request is under way before the closing brace destroys
        // the scope and then the context.
        running.emplace(apiRequest(*core::services().find<ApiClient>(),
                                   QStringLiteral("api/v3/echo"), std::move(options)));
    }
    const auto result = runTask(std::move(*running));
    ASSERT_TRUE(result) << "the request never ended";
    EXPECT_EQ((*result)["data"]["body"]["uid"], 7) << result->dump();
}

TEST_F(HttpApi, WrongSignatureIsRefusedOnBothPathFamilies) {
    // Replaces the signing values with ones the service does not hold. They stay in place for the
    // legacy request below, so both families are tried with the same wrong signature.
    client.setSigning({QStringLiteral("e").repeated(40), QStringLiteral("#klmnopqrst")});
    const auto rest = request(QStringLiteral("/api/v3/echo"));
    EXPECT_EQ(rest["error"]["code"], 403);
    EXPECT_EQ(rest["error"]["reason"], "bad sign");
    useLegacyApi();
    const auto legacy = request(QStringLiteral("/light/echo"));
    EXPECT_EQ(legacy["error"]["code"], 403);
}

TEST_F(HttpApi, LegacyGetPutsEverythingIntoASignedQuery) {
    useLegacyApi();
    RequestOptions options;
    options.params = core::Json{{"q", "a&b=c d"}, {"n", 3}};
    const auto result = request(QStringLiteral("/light/echo"), options);
    ASSERT_TRUE(result.contains("data")) << result.dump();
    const auto& query = result["data"]["query"];
    EXPECT_EQ(query["q"], "a&b=c d");  // each value encoded, so it arrives whole
    // Sent as the number 3 but read back as a string, since a query carries only text.
    EXPECT_EQ(query["n"], "3");
    EXPECT_EQ(query["platform"], "macos");
    EXPECT_TRUE(query.contains("timestamp"));
    EXPECT_EQ(service.requests().back().method, QByteArray("GET"));
}

TEST_F(HttpApi, PingUsesThePathOfTheHostsKind) {
    const auto rest = runTask(pingHost(client, 5s, host));
    ASSERT_TRUE(rest && rest->ok());
    EXPECT_EQ(rest->data()["mark"], testservice::kPingMark);
    EXPECT_EQ(service.requests().back().path, QLatin1String("/api/v3/ping"));

    // The host is passed to pingHost explicitly, so the version alone is enough to switch the
    // path.
    serverApiVersion.set(QStringLiteral("1"));
    const auto legacy = runTask(pingHost(client, 5s, host));
    ASSERT_TRUE(legacy && legacy->ok());
    const auto seen = service.requests().back();
    EXPECT_EQ(seen.path, QLatin1String("/light/link"));
    QStringList keys;
    for (const auto& [key, value] : seen.query.queryItems()) keys << key;
    // Comparing the whole list proves that a legacy ping carries exactly these two keys, in this
    // order, and none of the common parameters.
    EXPECT_EQ(keys, (QStringList{"timestamp", "sign"}));

    // The status is 200, yet the ping fails: the "ok" field in the body decides, and "reason"
    // becomes the error message.
    service.queue(QStringLiteral("/light/link"), {200, R"({"ok":"fail","reason":"blocked"})"});
    const auto refused = runTask(pingHost(client, 5s, host));
    ASSERT_TRUE(refused && !refused->ok());
    EXPECT_EQ(refused->error().message(), QLatin1String("blocked"));
}

TEST_F(HttpApi, AnswerShapes) {
    const QString path = QStringLiteral("/api/v3/echo");
    service.queue(path, {200, ""});
    const auto empty = request(path);
    // With no body to interpret, the HTTP status itself becomes the error code, even when it is
    // 200.
    EXPECT_EQ(empty["error"]["code"], 200);
    EXPECT_EQ(empty["rawResponse"]["statusCode"], 200);

    service.queue(path, {404, R"({"code":1,"reason":"x"})"});
    const auto notFound = request(path);
    // The code given in the body wins over the HTTP status 404.
    EXPECT_EQ(notFound["error"]["code"], 1);
    EXPECT_EQ(notFound["error"]["reason"], "x");

    service.queue(path, {200, R"({"error":{"message":"no"}})"});
    EXPECT_EQ(request(path)["error"]["message"], "no");

    // Starts with a valid JSON string but has text after it, so the body as a whole is not JSON
    // and comes back unchanged, quotes included.
    service.queue(path, {200, "\"plain\" text"});
    EXPECT_EQ(request(path)["data"], "\"plain\" text");

    // No charset named: UTF-8.
    service.queue(
        path, {200, "{\"word\":\"gr\xc3\xbc\xc3\x9f\"}", {{"Content-Type", "application/json"}}});
    EXPECT_EQ(request(path)["data"]["word"], "grüß");

    // Large bodies: objects are decoded off the calling thread, other text stays text.
    const QByteArray bigObject = "{\"data\":\"" + QByteArray(70'000, 'y') + "\"}";
    service.queue(path, {200, bigObject});
    EXPECT_EQ(request(path)["data"].get<std::string>().size(), 70'000u);
    service.queue(path, {200, QByteArray(70'000, 'z')});
    EXPECT_EQ(request(path)["data"].get<std::string>().size(), 70'000u);

    // Nested past the parser's limit, inline or on a worker: not JSON, so the text itself.
    for (const qsizetype depth : {qsizetype(core::kMaxJsonDepth) + 1, qsizetype(100'000)}) {
        SCOPED_TRACE(depth);
        const QByteArray deep = testservice::nestedJsonObjects(depth);
        service.queue(path, {200, deep});
        auto result = request(path);
        // Must be fatal, because get<std::string>() throws on any other JSON type.
        ASSERT_TRUE(result["data"].is_string());
        EXPECT_EQ(result["data"].get<std::string>().size(), std::size_t(deep.size()));
    }
}

TEST_F(HttpApi, BodiesCutShortOrTooLargeToDecodeFailAsABrokenRead) {
    const QString path = QStringLiteral("/api/v3/echo");
    const QByteArray small = R"({"data":{"word":"complete"}})";
    const QByteArray large = "{\"data\":\"" + QByteArray(200'000, 'y') + "\"}";
    struct Case {
        const char* name;
        HttpAnswer answer;
    };
    std::vector<Case> cases;
    cases.push_back({"small body cut", HttpAnswer{200, small}.cutAfter(10)});
    cases.push_back({"large body cut", HttpAnswer{200, large}.cutAfter(100'000)});
    // The broken read takes precedence over the status: the code is 7400, not 500.
    cases.push_back({"failed status cut", HttpAnswer{500, large}.cutAfter(100'000)});
    // This body arrives whole. Unlike one nested too deeply, which falls back to text, one with
    // too many values is an error.
    cases.push_back(
        {"too many values",
         {200, "{\"data\":" + testservice::jsonArrayOfZeros(core::kMaxJsonValues) + "}"}});
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Moves the answer out of the case, which is why the loop takes a non-const reference.
        service.queue(path, std::move(c.answer));
        auto result = request(path);
        ASSERT_TRUE(result.contains("error"));
        EXPECT_EQ(result["error"]["error_code"], "7400") << result["error"].dump();
    }
    // The same answer sent whole is read whole.
    service.queue(path, {200, small});
    EXPECT_EQ(request(path)["data"]["word"], "complete");
}

TEST_F(HttpApi, Retries503ThenInterpretsTheLastAnswer) {
    ApiLimits fast;
    fast.retryDelay = 5ms;
    ApiClient quick(fast);
    quick.setSigning(testservice::testSigningValues());
    const QString path = QStringLiteral("/api/v3/echo");
    // One first attempt and three retries use up all four answers; the last one is then reported,
    // with its status as the code.
    for (int i = 0; i < 4; ++i) service.queue(path, {503, R"({"busy":true})"});
    const auto failed = runTask(apiRequest(quick, path));
    ASSERT_TRUE(failed);
    EXPECT_EQ((*failed)["error"]["code"], 503);
    EXPECT_EQ(service.hits(path), 4);

    // A single 503 is followed by the regular echo answer, so this call adds two hits to the
    // earlier four, making 6.
    service.queue(path, {503, "{}"});
    const auto recovered = runTask(apiRequest(quick, path));
    ASSERT_TRUE(recovered);
    EXPECT_TRUE(recovered->contains("data"));
    EXPECT_EQ(service.hits(path), 6);
}

TEST_F(HttpApi, PostWithoutAnythingHasNoBody) {
    RequestOptions options;
    // Both must be off: common parameters or a signature would otherwise fill the body.
    options.commonParams = false;
    options.isSigned = false;
    (void)request(QStringLiteral("/api/v3/echo"), options);
    const auto seen = service.requests().back();
    EXPECT_TRUE(seen.body.isEmpty());
    EXPECT_TRUE(seen.header("Content-Type").isEmpty());
}

TEST_F(HttpApi, TransportFailuresGiveTheirCodes) {
    ApiLimits small;
    small.maxAnswerBytes = kSmallLimit;  // the same path as 64 MiB, without moving that much
    ApiClient limited(small);
    limited.setSigning(testservice::testSigningValues());
    struct Case {
        const char* name;
        // Runs only when its case is reached, so an answer queued for one case cannot be taken by
        // another.
        std::function<QString(TestService&)> arrange;  // gives the host to use
        milliseconds limit;
        const char* code;
    };
    const std::vector<Case> cases = {
        {"refused",
         [](TestService&) {
             return QStringLiteral("https://127.0.0.1:%1")
                 .arg(testservice::TunnelServer::refusedPort());
         },
         5s, "7400"},
        {"time limit",
         [](TestService& s) {
             // The answer is held back for 2 s against a limit of 200 ms, so the client gives up
             // long before it comes.
             s.queue(QStringLiteral("/api/v3/echo"), {200, "{}", {}, 2s});
             return s.baseUrl().toString();
         },
         200ms, "9408"},
        {"too large",
         [](TestService& s) {
             s.queue(QStringLiteral("/api/v3/echo"), {200, QByteArray(kSmallLimit + 1, 'a')});
             return s.baseUrl().toString();
         },
         5s, "7400"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useHost(c.arrange(service));
        RequestOptions options;
        options.timeout = c.limit;
        auto result = runTask(apiRequest(limited, QStringLiteral("/api/v3/echo"), options));
        ASSERT_TRUE(result);
        EXPECT_EQ((*result)["error"]["error_code"], c.code) << result->dump();
    }
    EXPECT_TRUE(preferOwnTcp());  // the time limit turned to own-TCP hosts

    // A second service whose certificate does not chain to the installed CA. The handshake fails
    // with its own code, 9502, and the hit count of 0 shows that no HTTP request got through.
    TestService untrusted(serviceOptions(TlsIdentity::Untrusted));
    ASSERT_TRUE(untrusted.start()) << qPrintable(untrusted.error());
    useHost(untrusted.baseUrl().toString());
    const auto tls = request(QStringLiteral("/api/v3/echo"));
    EXPECT_EQ(tls["error"]["error_code"], "9502") << tls.dump();
    EXPECT_EQ(untrusted.hits(QStringLiteral("/api/v3/echo")), 0);
}

TEST_F(HttpApi, OwnTcpHostOfTheServiceCarriesEveryRequest) {
    // Selecting the tunnel's address is all it takes to change the transport; the request call
    // stays the same. The zero hits below show that nothing went over HTTPS as well.
    useHost(service.tunnel().address());
    RequestOptions options;
    options.kind = QStringLiteral("post");
    const auto result = request(QStringLiteral("/api/v3/anything"), options);
    EXPECT_EQ(result["data"]["ok"], "ok");
    EXPECT_TRUE(service.tunnel().requests().back().signatureValid);
    EXPECT_EQ(service.hits(QStringLiteral("/api/v3/anything")), 0);
}

TEST_F(HttpApi, FetchRawGivesDataOrTheFailedResponse) {
    const auto data = runTask(fetchRaw(client, host + QStringLiteral("/light/echo?x=1")));
    ASSERT_TRUE(data && data->ok());
    EXPECT_EQ(data->data()["query"]["x"], "1");
    const auto missing = runTask(fetchRaw(client, host + QStringLiteral("/nowhere")));
    // A 404 still counts as ok() here: the failed response is handed over as data, and the caller
    // has to look at statusCode.
    ASSERT_TRUE(missing && missing->ok());
    EXPECT_EQ(missing->data()["statusCode"], 404);
}

}  // namespace
}  // namespace kestro::service
