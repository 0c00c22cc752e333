/*
 * Checks how an API answer or a failed transfer becomes the JSON result that callers see, and how
 * such failures affect the choice of host. Answers go through interpretApiResponse, and a
 * transport error coming out of it goes on to mapApiException, which gives it a code. The host
 * list, the chosen host, the probe records and the deployment profile are shared state, so the
 * tests set what they need before each call.
 */
#include "app/service/api_result.h"

#include "app/core/base/deployment_profile.h"
#include "service_fixture.h"

namespace kestro::service {
namespace {

const QString kHost = QStringLiteral("https://api.example.test");

class ApiResultTest : public ServiceTest {};

// Joins the two halves of the path: a variant holding JSON is returned as it is, and one holding a
// TransportError is mapped first. Tests can then read one JSON shape in both cases. The flag after
// base is true just when base is empty.
core::Json interpret(ApiClient& client, std::optional<core::Json> answer, int status,
                     const QString& base = {}) {
    HttpAnswer response;
    response.status = status;
    // Every status but 200 gets "Not Found", so the helper fits tests with 200 and 404 only.
    response.reasonPhrase = status == 200 ? QStringLiteral("OK") : QStringLiteral("Not Found");
    auto result = interpretApiResponse(client, std::move(answer), base, base.isEmpty(), &response);
    if (std::holds_alternative<TransportError>(result)) {
        return mapApiException(client, std::get<TransportError>(result), base + "/p");
    }
    return std::get<core::Json>(result);
}

TEST_F(ApiResultTest, AnswersBecomeTheResultShapes) {
    // A body without "data" is wrapped in it, so callers find the payload under one key.
    const auto ok = interpret(client, core::Json{{"status", "ok"}}, 200);
    EXPECT_EQ(ok, (core::Json{{"data", {{"status", "ok"}}}}));

    // A body that already has "data" passes through unchanged, and "last_modified" stays beside
    // it.
    const core::Json withData{{"data", 1}, {"last_modified", core::Json::object()}};
    EXPECT_EQ(interpret(client, withData, 200), withData);

    // A missing body is an error even with status 200. Code and reason then come from the HTTP
    // answer itself, here 200 and "OK".
    const auto empty = interpret(client, std::nullopt, 200);
    EXPECT_EQ(empty["error"]["code"], 200);
    EXPECT_EQ(empty["error"]["reason"], "OK");
    EXPECT_TRUE(empty.contains("rawResponse"));

    const auto notFound = interpret(client, core::Json{{"code", 1}, {"reason", "x"}}, 404);
    EXPECT_EQ(notFound["error"]["code"], 1);  // the body wins
    EXPECT_EQ(notFound["error"]["reason"], "x");
    EXPECT_TRUE(notFound["error"]["message"].is_string());

    // An "error" in the body makes the result an error although the HTTP status is 200.
    const core::Json carriesError{{"error", {{"message", "no"}}}};
    const auto refused = interpret(client, carriesError, 200);
    EXPECT_EQ(refused["error"]["message"], "no");
    EXPECT_TRUE(refused.contains("rawResponse"));
}

TEST_F(ApiResultTest, AnswerFromAHostNoLongerListedIsRefused) {
    // The host that was asked must still be in the current list when its answer is interpreted.
    // With only other.test listed, a good answer turns into error 9500; once kHost is added, the
    // same answer yields "data" again.
    currentHostList() = {QStringLiteral("https://other.test")};
    const auto result = interpret(client, core::Json{{"status", "ok"}}, 200, kHost);
    EXPECT_EQ(result["error"]["error_code"], "9500");
    EXPECT_EQ(result["error"]["reason"], "Host changed");
    currentHostList() << kHost;
    EXPECT_TRUE(interpret(client, core::Json{{"status", "ok"}}, 200, kHost).contains("data"));
}

TEST_F(ApiResultTest, TransportFailuresMapToTheirCodes) {
    using Kind = TransportError::Kind;
    // The code depends on the kind of failure and partly on its text. "Timed Out" in an HTTP
    // client error gives 7408 whatever the case of its letters, while other text gives 7400. A
    // tunnel error keeps its own code, so "Connection timeout" with 6004 stays 6004, and one
    // without a code becomes 6000.
    struct Case {
        TransportError error;
        const char* code;
    };
    const Case cases[] = {
        {{Kind::HttpClient, "Connection refused, uri=https://h/p", "HttpClientError", {}}, "7400"},
        {{Kind::HttpClient, "Socket operation Timed Out", "HttpClientError", {}}, "7408"},
        {{Kind::Tls, "TLS failure: bad certificate", "TlsException", {}}, "9502"},
        {{Kind::Tunnel, "Connection timeout", "QVNException", "6004"}, "6004"},
        {{Kind::Tunnel, "odd", "QVNException", {}}, "6000"},
        {{Kind::Format, "Invalid address", "FormatException", {}}, "9500"},
        {{Kind::Other, "boom", "Error", {}}, "9500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const auto result = mapApiException(client, c.error, QStringLiteral("https://h/p"));
        EXPECT_EQ(result["error"]["error_code"], c.code);
        EXPECT_EQ(result["error"]["reason"], c.error.textForm().toStdString());
        EXPECT_EQ(result["error"]["raw_type"], c.error.typeName.toStdString());
        EXPECT_TRUE(result["error"]["message"].is_string());
    }
    EXPECT_FALSE(preferOwnTcp());  // only a time limit turns to own-TCP hosts
}

TEST_F(ApiResultTest, FirstTimeLimitSwitchesToTheFastestOwnTcpHostOnce) {
    const QString slowTcp = QStringLiteral("tcp://slow.test:637");
    const QString fastTcp = QStringLiteral("tcp://fast.test:637");
    useHost(kHost);
    currentHostList() << slowTcp << fastTcp;
    // The value from startProbeRecord is handed on to markProbeAnswered, so a record has to be
    // started before it can be marked. The durations 90 and 40 make fastTcp the better of the two
    // own-TCP hosts.
    markProbeAnswered(slowTcp, startProbeRecord(slowTcp, 0), 90);
    markProbeAnswered(fastTcp, startProbeRecord(fastTcp, 0), 40);
    const TransportError timeLimit{
        TransportError::Kind::TimeLimit, "expired", "TimeoutException", {}};

    const auto first = mapApiException(client, timeLimit, kHost + "/api/v3/ping");
    EXPECT_EQ(first["error"]["error_code"], "9408");
    EXPECT_TRUE(preferOwnTcp());
    EXPECT_EQ(chosenHost(), fastTcp);
    EXPECT_EQ(chosenHostKind(), kOwnTcpKind);

    // Going back to the https host and giving slowTcp a time of 1 makes a second switch visible:
    // if the time-out acted again, the chosen host would no longer be kHost.
    setChosenHost(kHost);
    markProbeAnswered(slowTcp, startProbeRecord(slowTcp, 0), 1);
    (void)mapApiException(client, timeLimit, kHost + "/api/v3/ping");
    EXPECT_EQ(chosenHost(), kHost);  // the second time-out changes nothing
}

TEST_F(ApiResultTest, ExceptionsCarryTheirTextForms) {
    // The reason is optional. With one, the text form is "r -> m" after the prefix; without one,
    // the message stands alone and reason() is empty.
    const auto withReason = apiExceptionFromError(core::Json{{"message", "m"}, {"reason", "r"}});
    EXPECT_EQ(withReason.textForm(), QLatin1String("ApiException: r -> m"));
    const auto plain = apiExceptionFromError(core::Json{{"message", "m"}});
    EXPECT_EQ(plain.textForm(), QLatin1String("ApiException: m"));
    EXPECT_FALSE(plain.reason());

    const auto qvn = qvnExceptionFromError(
        core::Json{{"message", "Empty response"}, {"code", "6005"}, {"type", "EmptyResponse"}});
    EXPECT_EQ(qvn.textForm(), QLatin1String("QVNException: Empty response"));
    EXPECT_EQ(qvn.code(), QStringLiteral("6005"));
    // Whether a retry makes sense follows from the code carried over from the tunnel exception:
    // 6002 may be retried, 6005 may not.
    EXPECT_TRUE(isRetryableTransportError(transportErrorFromQvn(
        qvnExceptionFromError(core::Json{{"message", "x"}, {"code", "6002"}}))));
    EXPECT_FALSE(isRetryableTransportError(transportErrorFromQvn(qvn)));
}

TEST_F(ApiResultTest, ProfileReplacesTheBuiltInHosts) {
    const QStringList builtIn = builtInHubHosts();
    ASSERT_EQ(builtIn.size(), 10);
    EXPECT_EQ(hostKind(builtIn.last()), kOwnTcpKind);
    core::setDeploymentProfile(core::DeploymentProfile(
        core::Json{{"api_hosts", {"https://127.0.0.1:18443", "tcp://127.0.0.1:18637"}}}));
    EXPECT_EQ(builtInHubHosts(), (QStringList{"https://127.0.0.1:18443", "tcp://127.0.0.1:18637"}));
    // The profile outlives the test, so the default one is put back; otherwise later tests would
    // see the two loopback hosts as built in.
    core::setDeploymentProfile(core::DeploymentProfile());
}

TEST_F(ApiResultTest, HostKindAndPathChoice) {
    EXPECT_EQ(hostKind(QStringLiteral("tcp://h:637")), kOwnTcpKind);
    EXPECT_EQ(hostKind(kHost), QLatin1String("3"));
    EXPECT_EQ(hostKind(QString()), QLatin1String("3"));
    // Until a server version is set, an https host has kind "3", and so does an empty host.
    // Setting the version to "1" changes the kind of the same host.
    serverApiVersion.set(QStringLiteral("1"));
    EXPECT_EQ(hostKind(kHost), QLatin1String("1"));
    // Kind "1" takes the second path, while own-TCP hosts keep the first. An empty second path
    // means there is no older form, so the first is used even for kind "1".
    EXPECT_EQ(choosePath("/api/v3/node/region", "/api/all/node_region", QStringLiteral("1")),
              QLatin1String("/api/all/node_region"));
    EXPECT_EQ(choosePath("/api/v3/node/region", "/api/all/node_region", kOwnTcpKind),
              QLatin1String("/api/v3/node/region"));
    EXPECT_EQ(choosePath("/api/v3/x", "", QStringLiteral("1")), QLatin1String("/api/v3/x"));
}

}  // namespace
}  // namespace kestro::service
