/*
 * Tests the chat HTTP client over its two transports. A tcp address goes through the tunnel, where
 * method, headers and body travel as one JSON message and the answer is turned back into an HTTP
 * response. Other addresses go to an ordinary HTTPS request, with a cap on the size of the answer.
 * Uploads work in two stages, waiting for the body to be sent and then for the answer. Test
 * servers take queued answers for each path and keep the requests they received, so both
 * directions can be checked.
 */
#include "app/service/tunnel_http_client.h"

#include "app/service/api_client.h"
#include "app/service/multipart_upload.h"
#include "tests/support/run_task.h"
#include "testservice/api_signature.h"
#include "testservice/http_server.h"
#include "testservice/multipart_form.h"
#include "testservice/test_service.h"
#include "testservice/tunnel_server.h"

#include <QSslCertificate>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestro::service {
namespace {

using kestro::testing::runTask;
using testservice::TunnelAnswer;
using testservice::TunnelServer;
using namespace std::chrono_literals;

// Runs the client against a local TunnelServer. The server must listen before a request is built,
// because requestTo puts its address into the URL.
class ChatOverTunnel : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    // Makes an authorised POST; without a body argument the body stays empty, which the tunnel
    // sends as an empty JSON object.
    HttpRequest requestTo(const QString& path, QByteArray body = {}) {
        HttpRequest request;
        request.method = QStringLiteral("POST");
        request.url = QUrl(server.address() + path);
        request.headers = {{QStringLiteral("Authorization"), QStringLiteral("Bearer t")}};
        request.body = std::move(body);
        return request;
    }

    HttpOutcome send(HttpRequest request) {
        auto outcome = runTask(tunnelClientSend(client, std::move(request)));
        // A task that did not finish becomes an error with the message "hung", which shows up in
        // the checks and cannot pass for a response.
        if (!outcome) return HttpClientError{QStringLiteral("hung"), {}};
        return *outcome;
    }

    TunnelServer server{testservice::testSigningValues()};
    // The 2 s are the limit for requests that set none of their own.
    TunnelHttpClient client{QStringLiteral("chat.example.test"), 2s};
};

TEST_F(ChatOverTunnel, RequestTravelsAsOneMessageAndComesBackAsAResponse) {
    // The Content-Length of 99 is wrong on purpose, and the body is not chunked. Both headers
    // describe the server's own transfer and must not reach the caller.
    server.queue("/v1/messages", TunnelAnswer::ofJson({{"status", 201},
                                                       {"data", {{"id", 5}}},
                                                       {"headers",
                                                        {{"Content-Length", "99"},
                                                         {"Transfer-Encoding", "chunked"},
                                                         {"X-Multi", {"a", "b"}}}}}));
    const auto outcome =
        send(requestTo(QStringLiteral("/v1/messages?since=3"), R"({"text":"hi"})"));
    ASSERT_TRUE(std::holds_alternative<HttpResponse>(outcome));
    const auto& response = std::get<HttpResponse>(outcome);
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, QByteArray(R"({"id":5})"));
    // The length is that of the body as rebuilt, not the 99 from the answer.
    EXPECT_EQ(response.contentLength, response.body.size());
    // Names are put in lower case and a list of values is joined with a comma, so "X-Multi" with a
    // and b becomes "x-multi: a, b".
    EXPECT_EQ(response.headers, (QMap<QString, QString>{{"x-multi", "a, b"}}));

    const auto& received = server.requests().front();
    EXPECT_EQ(received.domain, QLatin1String("chat.example.test"));
    // The query travels as part of the path, although the answer was queued under the path alone.
    EXPECT_EQ(received.path, QLatin1String("/v1/messages?since=3"));
    EXPECT_EQ(received.data, (core::Json{{"text", "hi"}}));
    EXPECT_EQ(received.message["method"], "POST");
    EXPECT_EQ(received.message["headers"]["Authorization"], "Bearer t");
}

TEST_F(ChatOverTunnel, AnswerShapesAndFailures) {
    // A status without "data" is a full response with an empty body, and a 404 is reported as a
    // response and not as an error.
    server.queue("/a", TunnelAnswer::ofJson({{"status", 404}}));
    const auto missing = send(requestTo(QStringLiteral("/a")));
    ASSERT_TRUE(std::holds_alternative<HttpResponse>(missing));
    EXPECT_EQ(std::get<HttpResponse>(missing).status, 404);
    EXPECT_TRUE(std::get<HttpResponse>(missing).body.isEmpty());
    EXPECT_EQ(server.requests().back().data, core::Json::object());  // empty body sends {}

    // Without a "status" the answer cannot be turned into a response, so the caller gets a fixed
    // error message.
    server.queue("/b", TunnelAnswer::ofJson({{"ok", false}}));
    const auto refused = send(requestTo(QStringLiteral("/b")));
    ASSERT_TRUE(std::holds_alternative<HttpClientError>(refused));
    EXPECT_EQ(std::get<HttpClientError>(refused).message, QLatin1String("qvn hub: request failed"));

    server.queue("/c", TunnelAnswer::closeAtOnce());
    const auto empty = send(requestTo(QStringLiteral("/c")));
    ASSERT_TRUE(std::holds_alternative<HttpClientError>(empty));
    EXPECT_EQ(std::get<HttpClientError>(empty).message, QLatin1String("Empty response"));
    EXPECT_EQ(std::get<HttpClientError>(empty).url, QUrl(server.address() + "/c"));

    // The tunnel carries a body as JSON, so multipart text is refused. The zero hits below show
    // that this happens before anything is sent.
    auto upload = requestTo(QStringLiteral("/d"), "--xyz\r\ncontent\r\n--xyz--");
    upload.multipartBoundary = "xyz";
    const auto multipart = send(upload);
    ASSERT_TRUE(std::holds_alternative<HttpClientError>(multipart));
    EXPECT_TRUE(std::get<HttpClientError>(multipart).message.startsWith(
        QLatin1String("qvn tunnel: request body is not valid JSON (")));
    EXPECT_EQ(server.hits(QStringLiteral("/d")), 0);
}

// The accepted range is 100 to 599. A null status counts as 200, and a double is accepted if it is
// whole, as 503.0 is.
TEST_F(ChatOverTunnel, AStatusThatIsNoHttpStatusIsAnError) {
    struct Case {
        const char* name;
        // Held as JSON because the cases differ in type as well as in value.
        core::Json status;
        std::optional<int> want;  // none: an error
    };
    // 4294967496 is 2^32 + 200. Cut down to 32 bits it would turn into 200 and look like success,
    // so the range has to be checked before the value is narrowed.
    const std::vector<Case> cases = {
        {"integer", 404, 404},  {"whole double", 503.0, 503},
        {"null", nullptr, 200}, {"huge", 1e300, {}},
        {"negative", -200, {}}, {"below 100", 99, {}},
        {"above 599", 600, {}}, {"past int", 4294967496, {}},
        {"text", "500", {}},    {"object", core::Json::object(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same "data" goes with every status, so the status alone decides the outcome.
        server.queue("/s", TunnelAnswer::ofJson({{"status", c.status}, {"data", {{"id", 1}}}}));
        const auto outcome = send(requestTo(QStringLiteral("/s")));
        if (c.want) {
            ASSERT_TRUE(std::holds_alternative<HttpResponse>(outcome));
            EXPECT_EQ(std::get<HttpResponse>(outcome).status, *c.want);
        } else {
            ASSERT_TRUE(std::holds_alternative<HttpClientError>(outcome));
            EXPECT_TRUE(std::get<HttpClientError>(outcome).message.startsWith(
                QLatin1String("qvn tunnel: ")));
        }
    }
}

// The answer comes after 600 ms. The client's 100 ms would end the wait too early, while a request
// with its own 5 s outlasts it, so a long poll can be made with a client whose limit is short.
TEST_F(ChatOverTunnel, TheCallersLimitReplacesTheClients) {
    TunnelHttpClient quick{QStringLiteral("chat.example.test"), 100ms};
    for (const bool ownLimit : {true, false}) {
        SCOPED_TRACE(ownLimit ? "the request's limit" : "the client's limit");
        auto held = TunnelAnswer::ofJson({{"status", 200}, {"data", {{"polled", true}}}});
        held.delay = 600ms;
        server.queue("/poll", held);
        auto request = requestTo(QStringLiteral("/poll"));
        if (ownLimit) request.limit = 5s;
        auto outcome = runTask(tunnelClientSend(quick, std::move(request)));
        ASSERT_TRUE(outcome);
        EXPECT_EQ(std::holds_alternative<HttpResponse>(*outcome), ownLimit);
    }
}

// 65536 bytes; an answer of exactly this size is still accepted.
constexpr qint64 kChatAnswerCap = 64 * 1024;

// Every other address goes to a platform client, under the same rules for what it reads.
class ChatOverPlainHttp : public ::testing::Test {
protected:
    // The server presents a certificate from the test CA, so the CA has to be trusted before the
    // first request. Port 0 lets the system choose a free port.
    void SetUp() override {
        addTrustedRootCertificates(
            QSslCertificate::fromPath(testservice::TestService::caCertificatePath()));
        QString error;
        ASSERT_TRUE(server.listen(0, &error)) << error.toStdString();
    }

    // Sends a request with nothing set but its URL. The scheme of the server's base URL is what
    // leads the client away from the tunnel.
    HttpOutcome get(const QString& path) {
        HttpRequest request;
        request.url = QUrl(server.baseUrl().toString() + path);
        auto outcome = runTask(tunnelClientSend(client, std::move(request)));
        if (!outcome) return HttpClientError{QStringLiteral("hung"), {}};
        return *outcome;
    }

    testservice::HttpServer server{
        testservice::TestService::serverTls(testservice::TlsIdentity::Trusted)};
    TunnelHttpClient client{QStringLiteral("chat.example.test"), 5s, kChatAnswerCap};
};

// An answer is delivered complete or not at all. A body beyond the cap or one that ends early
// becomes an error, so the caller never mistakes a part for the whole.
TEST_F(ChatOverPlainHttp, AnswersOverTheCapOrCutShortAreErrors) {
    struct Case {
        const char* name;
        testservice::HttpAnswer answer;
        bool read;
    };
    std::vector<Case> cases;
    cases.push_back({"at the cap", {200, QByteArray(kChatAnswerCap, 'a')}, true});
    cases.push_back({"over the cap", {200, QByteArray(kChatAnswerCap + 1, 'a')}, false});
    // The server stops after 10 of the 1000 body bytes. The next case does the same with a 404,
    // since a failed status does not excuse a missing body.
    cases.push_back(
        {"cut short", testservice::HttpAnswer{200, QByteArray(1000, 'a')}.cutAfter(10), false});
    cases.push_back({"failed status cut short",
                     testservice::HttpAnswer{404, QByteArray(1000, 'a')}.cutAfter(10), false});
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The size is read before the answer is moved into the queue, as the body may be empty
        // afterwards.
        const qsizetype size = c.answer.body.size();
        server.queue(QStringLiteral("/plain"), std::move(c.answer));
        const auto outcome = get(QStringLiteral("/plain"));
        // This has to be an ASSERT: with the wrong alternative in the outcome, the std::get below
        // would throw.
        ASSERT_EQ(std::holds_alternative<HttpResponse>(outcome), c.read);
        if (c.read) EXPECT_EQ(std::get<HttpResponse>(outcome).body.size(), size);
    }
}

// The same rule as over the tunnel, checked on the other transport, where running out of time also
// has a fixed message.
TEST_F(ChatOverPlainHttp, TheCallersLimitReplacesTheClients) {
    TunnelHttpClient quick{QStringLiteral("chat.example.test"), 100ms};
    for (const bool ownLimit : {true, false}) {
        SCOPED_TRACE(ownLimit ? "the request's limit" : "the client's limit");
        server.queue(QStringLiteral("/held"), {200, "{}", {}, 600ms});
        HttpRequest request;
        request.url = QUrl(server.baseUrl().toString() + QStringLiteral("/held"));
        if (ownLimit) request.limit = 5s;
        auto outcome = runTask(tunnelClientSend(quick, std::move(request)));
        ASSERT_TRUE(outcome);
        ASSERT_EQ(std::holds_alternative<HttpResponse>(*outcome), ownLimit);
        if (!ownLimit) {
            EXPECT_EQ(std::get<HttpClientError>(*outcome).message,
                      QStringLiteral("Request timed out"));
        }
    }
}

// Adds a temporary directory for the files to upload and uses the HTTPS server and client of the
// base fixture.
class MultipartUploadTest : public ChatOverPlainHttp {
protected:
    // The file is closed when the function returns, so the bytes are flushed before an upload
    // opens the path.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Describes two text fields and one file. The Content-Type of JSON is there to be overridden:
    // if it were sent as it is, the server could not find the part boundary.
    MultipartRequest uploadTo(const QString& path, const QString& file) {
        MultipartRequest request;
        request.url = QUrl(server.baseUrl().toString() + path);
        request.headers = {{QStringLiteral("Authorization"), QStringLiteral("Bearer t")},
                           {QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
        request.fields = {{QStringLiteral("client_id"), QStringLiteral("c-1")},
                          {QStringLiteral("note"), QStringLiteral("\"quoted\"")}};
        request.files = {{QStringLiteral("files"), QStringLiteral("a.bin"), file}};
        return request;
    }

    QTemporaryDir dir;
};

TEST_F(MultipartUploadTest, TheBodyStreamsFromTheFileAndItsEndIsReported) {
    const QByteArray bytes(200 * 1024, 'q');
    const QString file = writeFile(QStringLiteral("a.bin"), bytes);
    server.queue(QStringLiteral("/upload"), {201, R"({"ok":true})"});
    // The call returns an error if the upload could not be started, and otherwise a handle that
    // both waiting functions take.
    auto started = tunnelClientUpload(client, uploadTo(QStringLiteral("/upload"), file));
    ASSERT_TRUE(started) << started.error().message.toStdString();
    const auto upload = *started;
    const auto sent = runTask(waitUntilBodySent(upload));
    ASSERT_TRUE(sent);
    // The outer result says that the wait ended; an empty inner one says that the body went out
    // without an error.
    EXPECT_FALSE(*sent);
    EXPECT_TRUE(upload->bodySent());
    const auto answer = runTask(waitForUploadAnswer(upload));
    ASSERT_TRUE(answer);
    ASSERT_TRUE(std::holds_alternative<HttpResponse>(*answer));
    EXPECT_EQ(std::get<HttpResponse>(*answer).status, 201);
    EXPECT_EQ(std::get<HttpResponse>(*answer).body, QByteArray(R"({"ok":true})"));

    const auto received = server.requests().back();
    EXPECT_EQ(received.header("Authorization"), "Bearer t");
    EXPECT_TRUE(received.header("Content-Type").startsWith("multipart/form-data"));
    // The boundary is read from the received Content-Type, so this also proves that header and
    // body agree on it.
    const auto parts =
        testservice::parseMultipartForm(received.header("Content-Type"), received.body);
    ASSERT_TRUE(parts);
    // Fields come first in the order given, then the file, which is why the parts can be checked
    // by index.
    ASSERT_EQ(parts->size(), 3);
    EXPECT_EQ((*parts)[0].name, QStringLiteral("client_id"));
    EXPECT_EQ((*parts)[1].data, "\"quoted\"");
    EXPECT_EQ((*parts)[2].fileName, QStringLiteral("a.bin"));
    EXPECT_EQ((*parts)[2].contentType, "application/octet-stream");
    EXPECT_EQ((*parts)[2].data, bytes);
}

// These failures are returned by the call itself, with a code for the cause, so there is no handle
// to wait on. An upload cannot use the tunnel at all.
TEST_F(MultipartUploadTest, AMissingFileOrTheOwnTransportFailsBeforeSending) {
    auto missing = tunnelClientUpload(
        client, uploadTo(QStringLiteral("/upload"), dir.filePath(QStringLiteral("gone.bin"))));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, multipart_code::kFile);
    // A directory exists but cannot be sent as a file, so it gets the same code as a missing one.
    auto folder = tunnelClientUpload(client, uploadTo(QStringLiteral("/upload"), dir.path()));
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().code, multipart_code::kFile);

    // The file is real here, which leaves the tcp address as the reason for the refusal.
    auto overTunnel = uploadTo(QStringLiteral("/upload"), writeFile(QStringLiteral("b"), "b"));
    overTunnel.url = QUrl(QStringLiteral("tcp://127.0.0.1:1/upload"));
    auto refused = tunnelClientUpload(client, overTunnel);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, multipart_code::kTransport);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(MultipartUploadTest, AnAbortedUploadEndsBothStages) {
    const QString file = writeFile(QStringLiteral("a.bin"), "abc");
    // The answer is held back for 5 s, so the upload is still waiting for it when the abort comes.
    server.queue(QStringLiteral("/slow"), {200, "{}", {}, 5s});
    auto started = tunnelClientUpload(client, uploadTo(QStringLiteral("/slow"), file));
    ASSERT_TRUE(started);
    const auto upload = *started;
    ASSERT_TRUE(runTask(waitUntilBodySent(upload)));
    // The wait starts before the abort, so the abort has to wake a waiter that is already pending
    // and not just mark the upload as ended.
    auto answer = waitForUploadAnswer(upload);
    upload->abort();
    const auto outcome = runTask(std::move(answer));
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(std::holds_alternative<HttpClientError>(*outcome));
    EXPECT_TRUE(upload->finished());
}

}  // namespace
}  // namespace kestro::service
