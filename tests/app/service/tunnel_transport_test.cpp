/*
 * Drives apiRequest, and the decoding and sending steps beneath it, against a local TunnelServer
 * that speaks the same TCP protocol. A test scripts the server's answer, runs the coroutine to its
 * end with runTask and checks what comes back: JSON with a data member on success, or an error
 * that carries a code. The tests of large answers and of a throwing decoder also use the shared
 * DecryptSemaphore, so a slot they kept would be missing in a later test.
 */
#include "app/service/tunnel_request.h"
#include "app/service/tunnel_socket_client.h"
#include "service_fixture.h"
#include "tests/support/run_task.h"
#include "testservice/hostile_json.h"
#include "testservice/tunnel_server.h"

#include <stdexcept>

namespace kestro::service {
namespace {

using kestro::testing::runTask;
using kestro::testing::spinUntil;
using testservice::TunnelAnswer;
using testservice::TunnelServer;
using namespace std::chrono_literals;

class TunnelTransport : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test talks to a server
        // that is not listening.
        ASSERT_TRUE(server.listen());
        useHost(server.address());
    }

    // Runs one request to its end with a limit of 2s unless the caller set its own. If runTask
    // gives nothing back, the result is an object with neither data nor error, so the caller's
    // checks fail instead of reading an empty optional.
    core::Json request(const QString& path, RequestOptions options = {}) {
        if (!options.timeout) options.timeout = 2s;
        auto result = runTask(apiRequest(client, path, std::move(options)));
        return result ? *result : core::Json{{"hung", true}};
    }

    TunnelServer server{testservice::testSigningValues()};
};

TEST_F(TunnelTransport, SendsASignedMessageAndGetsTheData) {
    server.route(QStringLiteral("/api/v3/ping"), [](const testservice::TunnelRequest& r) {
        return TunnelAnswer::ofJson({{"mark", "k1"}, {"signed", r.signatureValid}});
    });
    RequestOptions options;
    options.kind = QStringLiteral("POST");  // own-TCP hosts carry every request
    options.params = core::Json{{"uid", 7}};
    const auto result = request(QStringLiteral("api/v3/ping?cmd=x"), options);
    // Comparing the whole object also shows that the handler's JSON sits under data and that no
    // error member comes with it.
    EXPECT_EQ(result, (core::Json{{"data", {{"mark", "k1"}, {"signed", true}}}}));

    ASSERT_EQ(server.requests().size(), 1);
    const auto& received = server.requests().front();
    EXPECT_EQ(received.domain, QLatin1String("127.0.0.1"));
    EXPECT_EQ(received.path, QLatin1String("/api/v3/ping"));  // the query is dropped
    // The caller gave only uid; platform was added on the way out.
    EXPECT_EQ(received.data["uid"], 7);
    EXPECT_EQ(received.data["platform"], "macos");
    EXPECT_TRUE(received.message["timestamp"].is_number_integer());
    // The order of the members is part of the check: sorted names would put data first, while the
    // message must start with domain and path.
    QStringList keys;
    for (const auto& [key, value] : received.message.items()) keys << core::fromStd(key);
    EXPECT_EQ(keys, (QStringList{"domain", "path", "data", "timestamp"}));
}

TEST_F(TunnelTransport, WrongSignatureIsRefusedByTheServer) {
    client.setSigning({QStringLiteral("f").repeated(40), QStringLiteral("!abcdefghij")});
    const auto result = request(QStringLiteral("/api/v3/echo"));
    // The refusal is an ordinary answer that travelled well, so it arrives under data and not as
    // an error with a code of the transport.
    EXPECT_EQ(result["data"]["ok"], "fail");
    EXPECT_FALSE(server.requests().front().signatureValid);
}

TEST_F(TunnelTransport, EveryFailureGivesItsCode) {
    struct Case {
        const char* name;
        std::function<void(TunnelServer&)> arrange;
        const char* code;
    };
    // Most cases queue one answer for the path. Closing at once is instead a mode of accepting
    // connections, since it happens before any path has been read; both ways of closing give 6005.
    const std::vector<Case> cases = {
        {"silence", [](TunnelServer& s) { s.queue("/p", TunnelAnswer::silence()); }, "6004"},
        {"close at once", [](TunnelServer& s) { s.setAcceptMode(TunnelAnswer::Mode::CloseAtOnce); },
         "6005"},
        {"close after reading", [](TunnelServer& s) { s.queue("/p", TunnelAnswer::closeAtOnce()); },
         "6005"},
        {"bad UTF-8", [](TunnelServer& s) { s.queue("/p", TunnelAnswer::ofRaw("\"\xc3\x28\"")); },
         "6006"},
        {"not JSON", [](TunnelServer& s) { s.queue("/p", TunnelAnswer::ofRaw("<html>")); }, "6007"},
        {"nested too deep",
         [](TunnelServer& s) {
             s.queue("/p", TunnelAnswer::ofRaw(testservice::nestedJsonArrays(100'000)));
         },
         "6007"},
        {"too many values",
         [](TunnelServer& s) {
             // This text is well-formed, so it does not end as 6007 like the broken or too deeply
             // nested ones: the number of values alone makes it 6003.
             s.queue("/p",
                     TunnelAnswer::ofRaw(testservice::jsonArrayOfZeros(core::kMaxJsonValues)));
         },
         "6003"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The accept mode outlives a single request. Left set by the second case, it would close
        // the connections of all the later ones.
        server.setAcceptMode(std::nullopt);
        c.arrange(server);
        // Only the silent server waits out the limit; the large answers get room to be read
        // on a busy machine, so that their own failure shows rather than a time-out.
        RequestOptions options;
        options.timeout = std::string_view(c.code) == "6004" ? 1s : 8s;
        auto result = request(QStringLiteral("/p"), options);
        EXPECT_EQ(result["error"]["error_code"], c.code);
        EXPECT_TRUE(result["error"]["message"].is_string());
    }
    server.setAcceptMode(std::nullopt);
    server.queue("/p", TunnelAnswer::ofRaw("<html>"));
    const auto notJson = request(QStringLiteral("/p"));
    // The reason quotes the text that could not be parsed, followed by a dash.
    EXPECT_NE(notJson["error"]["reason"].get<std::string>().find("<html> - "), std::string::npos);
}

// A port that refuses connections and an address without any port end alike, with the code for a
// failed connection.
TEST_F(TunnelTransport, ConnectFailuresGive6001) {
    for (const QString& host :
         {QStringLiteral("tcp://127.0.0.1:%1").arg(TunnelServer::refusedPort()),
          QStringLiteral("tcp://127.0.0.1")}) {
        SCOPED_TRACE(host.toStdString());
        useHost(host);
        const auto result = request(QStringLiteral("/p"));
        EXPECT_EQ(result["error"]["error_code"], "6001");
    }
}

TEST_F(TunnelTransport, LargeAnswersQueueForTheTwoDecodingSlots) {
    // Both slots are taken by hand, so a decoding that needs one has to wait: 100,000 bytes pass
    // without a slot, 600,000 do not.
    auto& semaphore = DecryptSemaphore::instance();
    ASSERT_TRUE(semaphore.tryAcquireSlot());
    ASSERT_TRUE(semaphore.tryAcquireSlot());  // two large answers are being decoded

    server.queue("/big", TunnelAnswer::ofRaw(testservice::jsonTextOfSize(100'000)));
    EXPECT_TRUE(request(QStringLiteral("/big")).contains("data"));  // decoded inline at once

    server.queue("/big", TunnelAnswer::ofRaw(testservice::jsonTextOfSize(600'000)));
    RequestOptions shortWait;
    shortWait.timeout = 1s;  // ample to receive the answer; the slot wait then runs out
    EXPECT_EQ(request(QStringLiteral("/big"), shortWait)["error"]["error_code"], "6008");

    // A slot freed while the third waits lets it through.
    server.queue("/big", TunnelAnswer::ofRaw(testservice::jsonTextOfSize(600'000)));
    RequestOptions longWait;
    longWait.timeout = 5s;
    auto waiting = apiRequest(client, QStringLiteral("/big"), longWait);
    // The request is already under way before runTask takes it over. Releasing a slot only once it
    // is counted as waiting makes sure that it went through the queue and did not find a slot
    // free.
    ASSERT_TRUE(spinUntil([&] { return semaphore.waiting() == 1; }));
    semaphore.releaseSlot();
    const auto served = runTask(std::move(waiting));
    ASSERT_TRUE(served);
    // The wrapping {"data":""} takes 11 bytes of the text, and the string value fills the rest.
    EXPECT_EQ((*served)["data"]["data"].get<std::string>().size(), 600'000u - 11u);
    // This gives back the second slot taken at the start. The served request has returned its own,
    // so the count must now be 0.
    semaphore.releaseSlot();
    EXPECT_EQ(semaphore.inUse(), 0);
}

TEST_F(TunnelTransport, AnswersOverTheSizeLimitFailAsABrokenStream) {
    EXPECT_EQ(ApiLimits{}.maxAnswerBytes, qint64(64) * 1024 * 1024);
    ApiLimits small;
    small.maxAnswerBytes = 1 << 20;  // the same path as 64 MiB, without moving that much
    ApiClient limited(small);
    server.queue("/huge",
                 TunnelAnswer::ofRaw(testservice::jsonTextOfSize(small.maxAnswerBytes + 1)));
    // The limit itself is still allowed: 1,048,576 bytes pass, and one byte more gives 6003.
    server.queue("/fits", TunnelAnswer::ofRaw(testservice::jsonTextOfSize(small.maxAnswerBytes)));
    RequestOptions options;
    options.timeout = 5s;
    auto result = runTask(apiRequest(limited, QStringLiteral("/huge"), options));
    ASSERT_TRUE(result);
    EXPECT_EQ((*result)["error"]["error_code"], "6003");
    result = runTask(apiRequest(limited, QStringLiteral("/fits"), options));
    ASSERT_TRUE(result);
    EXPECT_EQ((*result)["data"]["data"].get<std::string>().size(), (1u << 20) - 11u);
}

TEST_F(TunnelTransport, AThrowingDecodeEndsAs6003AndFreesItsSlot) {
    auto& semaphore = DecryptSemaphore::instance();
    const TunnelDecoder broken = [](QByteArray) -> TunnelResult {
        throw std::runtime_error("decoder broke");
    };
    // Decoded inline, on a worker when a slot is free, and on a worker after the slot wait.
    for (const qsizetype size : {1'000, 100'000, 600'000}) {
        SCOPED_TRACE(size);
        // The answer is scrambled as it would come from the server, because decodeTunnelResponse
        // is called here without one.
        const QByteArray answer = scrambleResponse(testservice::jsonTextOfSize(size));
        const auto decoded = runTask(decodeTunnelResponse(answer, 2s, broken));
        ASSERT_TRUE(decoded) << "the decoding never ended";
        // There are two layers to check: the outer optional is empty if the coroutine never
        // finished, the inner error tells how the decoding ended.
        ASSERT_TRUE(decoded->error);
        EXPECT_EQ(decoded->error->code, QLatin1String("6003"));
        // Checked after each size, so that a slot kept by one way of decoding is reported with the
        // size that caused it.
        EXPECT_EQ(semaphore.inUse(), 0);
    }
}

TEST_F(TunnelTransport, SendTunnelMessageRaisesTheRecord) {
    server.queue("/p", TunnelAnswer::closeAtOnce());
    const auto sent = runTask(sendTunnelMessage(server.address() + "/p", 2s, core::Json::object()));
    ASSERT_TRUE(sent);
    // One layer below apiRequest, the failure is a QVNException held in the returned variant. It
    // is not thrown, and it is not yet turned into error JSON.
    ASSERT_TRUE(std::holds_alternative<QVNException>(*sent));
    EXPECT_EQ(std::get<QVNException>(*sent).code(), QStringLiteral("6005"));
    EXPECT_EQ(std::get<QVNException>(*sent).type(), QStringLiteral("EmptyResponse"));
}

}  // namespace
}  // namespace kestro::service
