#include "app/service/tunnel_http_client.h"

#include "tests/support/run_task.h"
#include "testservice/api_signature.h"
#include "testservice/tunnel_server.h"

#include <gtest/gtest.h>

namespace kestro::service {
namespace {

using kestro::testing::runTask;
using testservice::TunnelAnswer;
using testservice::TunnelServer;
using namespace std::chrono_literals;

class ChatOverTunnel : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }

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
        if (!outcome) return HttpClientError{QStringLiteral("hung"), {}};
        return *outcome;
    }

    TunnelServer server{testservice::testSigningValues()};
    TunnelHttpClient client{QStringLiteral("chat.example.test"), 2s};
};

TEST_F(ChatOverTunnel, RequestTravelsAsOneMessageAndComesBackAsAResponse) {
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
    EXPECT_EQ(response.contentLength, response.body.size());
    EXPECT_EQ(response.headers, (QMap<QString, QString>{{"x-multi", "a, b"}}));

    const auto& received = server.requests().front();
    EXPECT_EQ(received.domain, QLatin1String("chat.example.test"));
    EXPECT_EQ(received.path, QLatin1String("/v1/messages?since=3"));
    EXPECT_EQ(received.data, (core::Json{{"text", "hi"}}));
    EXPECT_EQ(received.message["method"], "POST");
    EXPECT_EQ(received.message["headers"]["Authorization"], "Bearer t");
}

TEST_F(ChatOverTunnel, AnswerShapesAndFailures) {
    server.queue("/a", TunnelAnswer::ofJson({{"status", 404}}));
    const auto missing = send(requestTo(QStringLiteral("/a")));
    ASSERT_TRUE(std::holds_alternative<HttpResponse>(missing));
    EXPECT_EQ(std::get<HttpResponse>(missing).status, 404);
    EXPECT_TRUE(std::get<HttpResponse>(missing).body.isEmpty());
    EXPECT_EQ(server.requests().back().data, core::Json::object());  // empty body sends {}

    server.queue("/b", TunnelAnswer::ofJson({{"ok", false}}));
    const auto refused = send(requestTo(QStringLiteral("/b")));
    ASSERT_TRUE(std::holds_alternative<HttpClientError>(refused));
    EXPECT_EQ(std::get<HttpClientError>(refused).message, QLatin1String("qvn hub: request failed"));

    server.queue("/c", TunnelAnswer::closeAtOnce());
    const auto empty = send(requestTo(QStringLiteral("/c")));
    ASSERT_TRUE(std::holds_alternative<HttpClientError>(empty));
    EXPECT_EQ(std::get<HttpClientError>(empty).message, QLatin1String("Empty response"));
    EXPECT_EQ(std::get<HttpClientError>(empty).url, QUrl(server.address() + "/c"));

    auto upload = requestTo(QStringLiteral("/d"), "--xyz\r\ncontent\r\n--xyz--");
    upload.multipartBoundary = "xyz";
    const auto multipart = send(upload);
    ASSERT_TRUE(std::holds_alternative<HttpClientError>(multipart));
    EXPECT_TRUE(std::get<HttpClientError>(multipart).message.startsWith(
        QLatin1String("qvn tunnel: request body is not valid JSON (")));
    EXPECT_EQ(server.hits(QStringLiteral("/d")), 0);
}

TEST(TunnelToHttpResponse, ReadsTheRecordsStatusOnlyWhenAnIntHoldsIt) {
    struct Case {
        const char* name;
        core::Json status;
        int want;
    };
    const Case cases[] = {
        {"integer", 404, 404},    {"fraction", 201.5, 201},   {"largest", 2147483647, 2147483647},
        {"too large", 1e15, 200}, {"too small", -1e300, 200}, {"text", "500", 200}};
    HttpRequest request;
    request.url = QUrl(QStringLiteral("tcp://127.0.0.1:1/chat"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome =
            tunnelToHttpResponse(TunnelResult::success(core::Json{{"status", c.status}}), request);
        ASSERT_TRUE(std::holds_alternative<HttpResponse>(outcome));
        EXPECT_EQ(std::get<HttpResponse>(outcome).status, c.want);
    }
}

}  // namespace
}  // namespace kestro::service
