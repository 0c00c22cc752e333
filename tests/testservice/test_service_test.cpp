/*
 * Drives the test service through real sockets and checks what tests of the client build on:
 * verified TLS, queued and delayed answers, the request log, the choice of ports and the account
 * answers. A service made in the test shares its thread, so waiting for an HTTP answer has to turn
 * the event loop or the server could not reply. The last tests start the separate service program
 * instead, learn its addresses from the lines it prints and stop it themselves. Ports are made
 * busy by a holder object and become free again when it is destroyed.
 */
#include "testservice/test_service.h"

#include "tests/support/run_task.h"

#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslCertificate>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <gtest/gtest.h>
#include <memory>

namespace kestro::testservice {
namespace {

using kestro::testing::spinUntil;

// `finished` tells a request that hung from one that failed; when it is false, the other fields
// show what had come by the time limit. `status` is 0 when no HTTP answer arrived, as after a
// refused handshake.
struct Answer {
    bool finished = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    QList<QSslError> sslErrors;
};

// A client that trusts the test CA and nothing else, with verification on.
class Client {
public:
    Client() {
        tls_ = QSslConfiguration::defaultConfiguration();
        tls_.setCaCertificates(QSslCertificate::fromPath(TestService::caCertificatePath()));
        tls_.setPeerVerifyMode(QSslSocket::VerifyPeer);
    }

    // Only starts the request; it moves on while the event loop turns. Being apart from `finish`,
    // it lets a test keep a slow request open while it sends another. The reply has to be handed
    // to `finish`, which also disposes of it.
    QNetworkReply* start(const QByteArray& method, const QUrl& url, const QByteArray& body = {},
                         const QList<QPair<QByteArray, QByteArray>>& headers = {}) {
        QNetworkRequest request(url);
        request.setSslConfiguration(tls_);
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        // Applied after the default content type, so an entry with that name replaces it.
        for (const auto& [name, value] : headers) request.setRawHeader(name, value);
        QNetworkReply* reply = manager_.sendCustomRequest(request, method, body);
        // The errors are noted and not ignored: without a call to ignoreSslErrors Qt breaks off
        // the handshake, and the reply ends with the error that the untrusted-certificate test
        // expects.
        QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                         [this](const QList<QSslError>& errors) { sslErrors_ += errors; });
        return reply;
    }

    Answer finish(QNetworkReply* reply) {
        Answer answer;
        answer.finished = spinUntil([reply] { return reply->isFinished(); });
        answer.error = reply->error();
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = reply->readAll();
        // The list belongs to the client and is not cleared between requests, so it also holds the
        // errors of earlier ones. The tests that look at it do so after a client's first request.
        answer.sslErrors = sslErrors_;
        reply->deleteLater();
        return answer;
    }

    Answer send(const QByteArray& method, const QUrl& url, const QByteArray& body = {},
                const QList<QPair<QByteArray, QByteArray>>& headers = {}) {
        return finish(start(method, url, body, headers));
    }

private:
    QNetworkAccessManager manager_;
    QSslConfiguration tls_;
    QList<QSslError> sslErrors_;
};

QUrl at(const TestService& service, const QString& pathAndQuery) {
    return service.baseUrl().resolved(QUrl(pathAndQuery));
}

const QString kPing = QStringLiteral("/api/v3/ping");

TEST(TestService, AnswersPingOverVerifiedTls) {
    TestService service;
    ASSERT_TRUE(service.start()) << qPrintable(service.error());
    EXPECT_EQ(service.baseUrl().scheme(), QStringLiteral("https"));
    EXPECT_EQ(service.baseUrl().host(), QStringLiteral("127.0.0.1"));
    EXPECT_NE(service.baseUrl().port(), 0);

    Client client;
    const Answer answer = client.send("POST", at(service, kPing), "{}");
    ASSERT_TRUE(answer.finished);
    EXPECT_TRUE(answer.sslErrors.isEmpty());
    EXPECT_EQ(answer.error, QNetworkReply::NoError);
    EXPECT_EQ(answer.status, 200);
    const QJsonObject data = QJsonDocument::fromJson(answer.body).object()["data"].toObject();
    EXPECT_FALSE(data["mark"].toString().isEmpty()) << answer.body.toStdString();

    // Wrong method or unknown path: a clear 404, and the server keeps serving.
    EXPECT_EQ(client.send("GET", at(service, kPing)).status, 404);
    EXPECT_EQ(client.send("POST", at(service, QStringLiteral("/nowhere")), "{}").status, 404);
    EXPECT_EQ(client.send("POST", at(service, kPing), "{}").status, 200);
}

TEST(TestService, QueuedAnswersWinOnceEachInOrder) {
    TestService service;
    ASSERT_TRUE(service.start()) << qPrintable(service.error());
    // Both answers are queued before the first request. They are used up front to back, ahead of
    // the built-in ping answer, which returns with the third request.
    service.queue(kPing, {503, R"({"first":1})"});
    service.queue(kPing, {401, R"({"second":2})", {{"X-Reason", "token"}}});

    Client client;
    const Answer first = client.send("POST", at(service, kPing), "{}");
    EXPECT_EQ(first.status, 503);
    EXPECT_EQ(first.body, R"({"first":1})");
    const Answer second = client.send("POST", at(service, kPing), "{}");
    EXPECT_EQ(second.status, 401);
    EXPECT_EQ(second.body, R"({"second":2})");
    const Answer third = client.send("POST", at(service, kPing), "{}");
    EXPECT_EQ(third.status, 200);
    EXPECT_TRUE(third.body.contains("mark"));
    // Requests answered from the queue count as hits like the others.
    EXPECT_EQ(service.hits(kPing), 3);
}

TEST(TestService, SlowAnswerArrivesAfterALaterFastOne) {
    TestService service;
    ASSERT_TRUE(service.start()) << qPrintable(service.error());
    service.route("GET", QStringLiteral("/slow"), [](const HttpRequest&) {
        return HttpAnswer{200, R"({"slow":true})", {}, std::chrono::milliseconds(1500)};
    });

    Client client;
    QNetworkReply* slow = client.start("GET", at(service, QStringLiteral("/slow")));
    // The ping may go out only once the slow request has reached the server. Otherwise the ping
    // might simply have arrived first, and its early answer would prove nothing about the delay.
    ASSERT_TRUE(spinUntil([&] { return service.hits(QStringLiteral("/slow")) == 1; }));
    const Answer fast = client.send("POST", at(service, kPing), "{}");
    EXPECT_EQ(fast.status, 200);
    // The ping has to complete within the 1500 ms for which the other answer is held back.
    EXPECT_FALSE(slow->isFinished()) << "the delayed answer came before the prompt one";
    const Answer late = client.finish(slow);
    ASSERT_TRUE(late.finished);
    EXPECT_EQ(late.status, 200);
    EXPECT_EQ(late.body, R"({"slow":true})");
}

TEST(TestService, LogsEveryRequestWithItsParts) {
    TestService service;
    ASSERT_TRUE(service.start()) << qPrintable(service.error());
    service.route("PUT", QStringLiteral("/echo"), [](const HttpRequest& request) {
        return HttpAnswer{201, request.body, {{"Content-Type", "text/plain"}}};
    });

    Client client;
    const QByteArray body = "line one\r\n\r\nline two";  // a blank line inside the body
    const Answer echo = client.send("PUT", at(service, QStringLiteral("/echo?a=1&b=two%20words")),
                                    body, {{"X-Probe", "yes"}});
    EXPECT_EQ(echo.status, 201);
    // The blank line in the body looks like the end of a header block. Getting all of it back
    // shows that the server reads the body by its length and does not stop there.
    EXPECT_EQ(echo.body, body);
    client.send("POST", at(service, kPing), "{}");

    const QList<HttpRequest> log = service.requests();
    // An assertion rather than an expectation, because both entries are indexed below.
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].method, "PUT");
    EXPECT_EQ(log[0].path, QStringLiteral("/echo"));
    EXPECT_EQ(log[0].query.queryItemValue(QStringLiteral("a")), QStringLiteral("1"));
    // The query keeps its escapes until asked: FullyDecoded turns "two%20words" into "two words".
    EXPECT_EQ(log[0].query.queryItemValue(QStringLiteral("b"), QUrl::FullyDecoded),
              QStringLiteral("two words"));
    // Sent as `X-Probe` and found under the lower-case name, as HTTP header names ignore case.
    EXPECT_EQ(log[0].header("x-probe"), "yes");
    EXPECT_EQ(log[0].body, body);
    EXPECT_EQ(log[1].path, kPing);
    EXPECT_EQ(service.hits(QStringLiteral("/echo")), 1);
    EXPECT_EQ(service.hits(QStringLiteral("/missing")), 0);
}

TEST(TestService, UntrustedCertificateIsRefused) {
    TestServiceOptions options;
    options.identity = TlsIdentity::Untrusted;
    TestService service(options);
    ASSERT_TRUE(service.start()) << qPrintable(service.error());

    Client client;
    const Answer answer = client.send("POST", at(service, kPing), "{}");
    // A refused certificate must end the reply with an error, not leave it waiting until the time
    // limit.
    ASSERT_TRUE(answer.finished);
    EXPECT_EQ(answer.error, QNetworkReply::SslHandshakeFailedError);
    EXPECT_FALSE(answer.sslErrors.isEmpty());
    // The handshake comes before any HTTP, so no request may have reached the server's log.
    EXPECT_EQ(service.hits(kPing), 0);
}

TEST(TestService, ListensOnLoopbackAddressOnly) {
    TestService service;
    ASSERT_TRUE(service.start()) << qPrintable(service.error());
    const quint16 port = service.api().port();

    // Other loopback addresses reach the port only when it is bound beyond 127.0.0.1.
    for (const auto* address : {"127.0.0.2", "::1"}) {
        SCOPED_TRACE(address);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress(QString::fromLatin1(address)), port);
        EXPECT_FALSE(socket.waitForConnected(2000));
    }
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    // The blocking wait works although the server shares this thread: the system completes a TCP
    // connection to a listening port before the server accepts it. A TLS handshake could not be
    // waited for in this way.
    EXPECT_TRUE(socket.waitForConnected(2000));
}

TEST(TestService, MalformedRequestGetsAClearErrorAndTheServerGoesOn) {
    TestService service;
    ASSERT_TRUE(service.start()) << qPrintable(service.error());

    struct Case {
        const char* name;
        QByteArray request;
        QByteArray status;
    };
    // The first three are broken HTTP and get 400. The chunked request is well formed but uses a
    // transfer coding the server does not support, hence 501.
    const Case cases[] = {
        {"request line", "NONSENSE\r\n\r\n", " 400 "},
        {"header", "GET / HTTP/1.1\r\nno colon here\r\n\r\n", " 400 "},
        {"length", "POST / HTTP/1.1\r\nContent-Length: -4\r\n\r\n", " 400 "},
        {"chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", " 501 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A plain TLS socket lets the test write the exact bytes; QNetworkAccessManager composes
        // its requests itself and would not send these.
        QSslSocket socket;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromPath(TestService::caCertificatePath()));
        socket.setSslConfiguration(tls);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), service.api().port());
        // The server shares this thread: spin the loop instead of blocking on the socket.
        ASSERT_TRUE(spinUntil([&] { return socket.isEncrypted(); }))
            << qPrintable(socket.errorString());
        socket.write(c.request);
        QByteArray answer;
        // The end of the connection marks the end of the answer, so no length has to be parsed
        // here. It also checks that the server closes the connection after an error.
        ASSERT_TRUE(spinUntil([&] {
            answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        })) << "the server kept a broken connection open";
        // Takes what may still be buffered after the connection has gone down.
        answer += socket.readAll();
        // The blanks belong to the expected text: "HTTP/1.1" and " 400 " join to "HTTP/1.1 400 ",
        // so the code has to stand alone after the version.
        EXPECT_TRUE(answer.startsWith("HTTP/1.1" + c.status)) << answer.toStdString();
    }
    // Three of the requests name `/`, yet none of them is counted, because they were refused
    // before they reached a route.
    EXPECT_EQ(service.hits(QStringLiteral("/")), 0);
    Client client;
    EXPECT_EQ(client.send("POST", at(service, kPing), "{}").status, 200);
}

// Holds a port on 127.0.0.1, TCP or UDP, for as long as it lives.
class PortHolder {
public:
    explicit PortHolder(bool udp) : udp_(udp) {}

    // Takes `port` (0: any free one); false when something else has it.
    bool take(quint16 port) {
        if (udp_) {
            // With an address that may be shared, some platforms would let the service bind the
            // same UDP port as well, and it would not look taken.
            return udpSocket_.bind(QHostAddress::LocalHost, port, QUdpSocket::DontShareAddress);
        }
        return tcpServer_.listen(QHostAddress::LocalHost, port);
    }
    // After take(0) this is the port that the system chose.
    quint16 port() const { return udp_ ? udpSocket_.localPort() : tcpServer_.serverPort(); }

private:
    // Picks which of the two sockets is used; the other stays unbound.
    bool udp_;
    QTcpServer tcpServer_;
    QUdpSocket udpSocket_;
};

// Ties the option that asks for a listener's port to the function that reads the port it got, so
// one test body serves all three listeners. `name` has to match the text that the service uses for
// the listener in its errors and port moves.
struct ListenerCase {
    const char* name;
    ServiceListener listener;
    // Has to match the listener's protocol: TCP and UDP ports are counted separately, so a holder
    // of the wrong kind would leave the service's port free.
    bool udp;
    // A pointer to a member: for the `api` row, `options.*c.port = 5000` sets `apiPort`.
    quint16 TestServiceOptions::*port;
    quint16 (*boundPort)(TestService&);
};

const ServiceListeners kAllListeners =
    ServiceListener::Api | ServiceListener::Tunnel | ServiceListener::Stun;

// The lambdas capture nothing, so they convert to the plain function pointer in `boundPort`.
const ListenerCase kListenerCases[] = {
    {"api", ServiceListener::Api, false, &TestServiceOptions::apiPort,
     [](TestService& s) { return s.api().port(); }},
    {"tunnel", ServiceListener::Tunnel, false, &TestServiceOptions::tunnelPort,
     [](TestService& s) { return s.tunnel().port(); }},
    {"stun", ServiceListener::Stun, true, &TestServiceOptions::stunPort,
     [](TestService& s) { return s.stun().port(); }},
};

TEST(TestService, StartFailsClearlyWhenAnAskedForPortIsTaken) {
    for (const auto& c : kListenerCases) {
        SCOPED_TRACE(c.name);
        PortHolder holder(c.udp);
        // Port 0 lets the system pick a free one, which the holder then keeps until the end of
        // this turn of the loop, through the whole start of the service.
        ASSERT_TRUE(holder.take(0));
        TestServiceOptions options;
        options.*c.port = holder.port();
        // The other listeners may move; this one may not.
        options.movableWhenBusy = kAllListeners & ~ServiceListeners(c.listener);
        TestService service(options);
        EXPECT_FALSE(service.start());
        EXPECT_TRUE(service.error().startsWith(QLatin1String(c.name)))
            << qPrintable(service.error());
        EXPECT_TRUE(service.error().contains(QString::number(holder.port())))
            << qPrintable(service.error());
        // A failed start must leave nothing open. In the `tunnel` and `stun` cases the API port
        // itself was not the problem, and still it may not be listening.
        EXPECT_FALSE(service.api().isListening());
    }
}

TEST(TestService, MovableListenerTakesAFreePortWhenItsOwnIsTaken) {
    for (const auto& c : kListenerCases) {
        SCOPED_TRACE(c.name);
        PortHolder holder(c.udp);
        ASSERT_TRUE(holder.take(0));
        TestServiceOptions options;
        options.*c.port = holder.port();
        // Only the listener whose port is taken may move; the options for the others stay at their
        // defaults.
        options.movableWhenBusy = c.listener;
        TestService service(options);
        ASSERT_TRUE(service.start()) << qPrintable(service.error());
        const quint16 used = c.boundPort(service);
        EXPECT_NE(used, 0);
        EXPECT_NE(used, holder.port());
        // One move and no more: the other two listeners had no reason to change, and an entry for
        // them would be wrong. The assertion also guards constFirst().
        ASSERT_EQ(service.portMoves().size(), 1);
        const PortMove& move = service.portMoves().constFirst();
        EXPECT_EQ(move.listener, QLatin1String(c.name));
        EXPECT_EQ(move.wanted, holder.port());
        // The recorded port is compared with the one read from the listener itself, so the note
        // cannot differ from what is really bound.
        EXPECT_EQ(move.used, used);
        EXPECT_TRUE(move.reason.contains(QString::number(holder.port())))
            << qPrintable(move.reason);
        // The addresses handed out name the port really used.
        if (c.listener == ServiceListener::Api) {
            EXPECT_EQ(service.baseUrl().port(), used);
            Client client;
            EXPECT_EQ(client.send("POST", at(service, kPing), "{}").status, 200);
        }
        if (c.listener == ServiceListener::Tunnel) {
            EXPECT_EQ(service.tunnel().address(), QStringLiteral("tcp://127.0.0.1:%1").arg(used));
        }
    }
}

TEST(TestService, MovableListenersKeepTheirPreferredPortsWhenFree) {
    TestServiceOptions options;
    for (const auto& c : kListenerCases) {
        // Destroyed at the end of each turn, which frees the port so that the service can take it
        // below.
        PortHolder probe(c.udp);  // a port free a moment ago
        ASSERT_TRUE(probe.take(0));
        options.*c.port = probe.port();
    }
    options.movableWhenBusy = kAllListeners;
    TestService service(options);
    ASSERT_TRUE(service.start()) << qPrintable(service.error());
    // Being allowed to move is no reason to: with its port free, a listener stays there and
    // nothing is recorded.
    EXPECT_TRUE(service.portMoves().isEmpty());
    for (const auto& c : kListenerCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.boundPort(service), options.*c.port);
    }
}

// The program the run command starts, with its default ports.
constexpr quint16 kDefaultApiPort = 18443;
// Both constants have to equal the program's own defaults. With other values the test below would
// keep ports busy that the program does not ask for, and would look for the wrong numbers in its
// notes.
constexpr quint16 kDefaultStunPort = 13478;

// KESTRO_BIN_DIR names the directory when it is set; otherwise the program is looked for beside
// this test's executable.
QString testServiceProgram() {
    const QByteArray dir = qgetenv("KESTRO_BIN_DIR");
    const QString bin =
        dir.isEmpty() ? QCoreApplication::applicationDirPath() : QString::fromLocal8Bit(dir);
    return bin + QStringLiteral("/kestro-test-service");
}

// The "name value" lines the program printed, once the last one ("tunnel") is there.
QHash<QString, QString> serviceLines(QProcess& process, QByteArray* output) {
    QHash<QString, QString> lines;
    // The wait also ends when the program exits or the time limit passes, so the result may lack
    // lines and callers check for `tunnel` first. The text is gathered in `*output`, as a line may
    // arrive in pieces; callers print it when a check fails.
    spinUntil([&] {
        *output += process.readAllStandardOutput();
        return output->contains("\ntunnel ") || process.state() == QProcess::NotRunning;
    });
    for (const QByteArray& line : output->split('\n')) {
        const qsizetype space = line.indexOf(' ');
        if (space > 0) lines.insert(QString::fromUtf8(line.left(space)), line.mid(space + 1));
    }
    return lines;
}

// Does nothing when the program has already ended, so it can be called whatever the outcome was.
// Otherwise the program has five seconds to end by itself before it is killed, and the last wait
// sees it gone before its QProcess is destroyed.
void stopProgram(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(5000)) process.kill();
    process.waitForFinished(5000);
}

// Takes a default port on 127.0.0.1; it may belong to another run for a while.
bool holdDefaultPort(PortHolder& holder, quint16 port) {
    // A failed attempt leaves the holder unbound and ready for the next one. Attempts go on for up
    // to spinUntil's ten seconds, a few milliseconds apart.
    return spinUntil([&] { return holder.take(port); });
}

// Answers carry their content under `data`. A body that is no JSON, or has no such object, gives
// an empty one whose fields read as "" or 0, so a bad answer fails the comparisons that follow.
QJsonObject dataOf(const Answer& answer) {
    return QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("data")).toObject();
}

TEST(TestService, AccountsSignInOnBothPathFamiliesAndEndSignInsByTokenId) {
    TestService service;
    ASSERT_TRUE(service.start()) << service.error().toStdString();
    Client client;
    const QString password = AccountStore::kSamplePassword;
    // By phone on the legacy path: the query carries the parameters.
    const Answer legacy = client.send(
        "GET", at(service, QStringLiteral("/light/dispatch/v2?cmd=signin&name=8613800138000"
                                          "&password=%1&device=mac-a")
                               .arg(password)));
    ASSERT_EQ(legacy.status, 200) << legacy.body.toStdString();
    const QJsonObject signedIn = dataOf(legacy);
    EXPECT_EQ(signedIn.value("status").toString(), QStringLiteral("ok"));
    const QString token = signedIn.value("token").toObject().value("token").toString();
    EXPECT_FALSE(token.isEmpty());

    // The user status answers for the issued token only.
    const auto status = [&](const QString& sent) {
        // Asks the service anew at each call, so the same question can be put again after the
        // deletion below to see that the sign-in has ended.
        return dataOf(client.send("POST", at(service, QStringLiteral("/api/v3/user/get")),
                                  QJsonDocument(QJsonObject{{"token", sent}, {"devices", true}})
                                      .toJson()));
    };
    EXPECT_EQ(status(token).value("user").toObject().value("uid").toString(), QStringLiteral("1001"));
    EXPECT_EQ(status(token).value("tokens").toArray().size(), 1);
    // An unknown token is no HTTP error here: the status still answers, with the uid "0" for
    // nobody.
    EXPECT_EQ(status(QStringLiteral("made-up")).value("user").toObject().value("uid").toString(),
              QStringLiteral("0"));

    // At the limit the check names the devices; a "tid" makes room.
    const QByteArray crowded =
        QJsonDocument(QJsonObject{{"name", "crowded@example.com"}, {"password", password},
                                  {"device", "mac-a"}})
            .toJson();
    const QJsonObject limit =
        dataOf(client.send("POST", at(service, QStringLiteral("/api/v3/user/check-device-limit")),
                           crowded));
    EXPECT_EQ(limit.value("reason").toString(), QStringLiteral("invalid link"));
    // This account already has two sign-ins, which is its limit. The assertion also guards the
    // access to the first entry.
    ASSERT_EQ(limit.value("tokens").toArray().size(), 2);
    const int tid = limit.value("tokens").toArray()[0].toObject().value("id").toInt();
    // The same credentials are sent again with the id of the first listed sign-in, now as text.
    // That gives up one of the two, so the new sign-in fits and answers `ok`.
    QJsonObject withTid = QJsonDocument::fromJson(crowded).object();
    withTid.insert("tid", QString::number(tid));
    EXPECT_EQ(dataOf(client.send("POST", at(service, QStringLiteral("/api/v3/user/signin")),
                                 QJsonDocument(withTid).toJson()))
                  .value("status")
                  .toString(),
              QStringLiteral("ok"));

    // Token deletion on the legacy path ends the caller's own sign-in.
    const int ownId = signedIn.value("token").toObject().value("id").toInt();
    // `token` says who asks and `tid` which sign-in to end. Here both mean the same one, so the
    // token is worthless afterwards and the status at the end shows uid "0".
    const Answer removed = client.send(
        "GET", at(service, QStringLiteral("/api/app/user/token/delete?token=%1&tid=%2")
                               .arg(token)
                               .arg(ownId)));
    EXPECT_EQ(dataOf(removed).value("status").toString(), QStringLiteral("ok"));
    ASSERT_EQ(service.accounts().deletions().size(), 1);
    EXPECT_EQ(service.accounts().deletions()[0].tid, QString::number(ownId));
    EXPECT_EQ(status(token).value("user").toObject().value("uid").toString(), QStringLiteral("0"));
}

TEST(TestService, AccountFaultsRefuseFailOrWait) {
    TestService service;
    ASSERT_TRUE(service.start()) << service.error().toStdString();
    Client client;
    const QByteArray body = QJsonDocument(QJsonObject{
        {"name", "tester"}, {"password", AccountStore::kSamplePassword}}).toJson();
    const QUrl signIn = at(service, QStringLiteral("/api/v3/user/signin"));
    // A fault holds a reason, an HTTP status and a delay, in that order. With a reason alone, the
    // refusal comes as a normal answer that carries it.
    service.accounts().setFault(account_endpoint::kSignIn, {QStringLiteral("suspicious activity")});
    EXPECT_EQ(dataOf(client.send("POST", signIn, body)).value("reason").toString(),
              QStringLiteral("suspicious activity"));
    // Replaces the fault set before on this endpoint. An empty reason with a status makes the HTTP
    // answer itself fail.
    service.accounts().setFault(account_endpoint::kSignIn, {QString(), 500});
    EXPECT_EQ(client.send("POST", signIn, body).status, 500);
    service.accounts().setFault(account_endpoint::kStatus, {QStringLiteral("invalid token")});
    const QJsonObject status = dataOf(client.send(
        "POST", at(service, QStringLiteral("/api/v3/user/get")), R"({"token":"x"})"));
    // A status check that is refused looks like one for an unknown token: uid "0".
    EXPECT_EQ(status.value("user").toObject().value("uid").toString(), QStringLiteral("0"));
    // A slow answer is overtaken by a later fast one.
    service.accounts().clearFaults();
    // No reason and status 0 leave the answer as it is; the third value only holds it back, so the
    // slow request still ends with 200.
    service.accounts().setFault(account_endpoint::kDeviceLimit,
                                {QString(), 0, std::chrono::milliseconds(300)});
    QNetworkReply* slow =
        client.start("POST", at(service, QStringLiteral("/api/v3/user/check-device-limit")), body);
    const Answer fast = client.send("POST", signIn, body);
    EXPECT_EQ(fast.status, 200);
    // Holds as long as the sign-in sent after it is answered within the 300 ms.
    EXPECT_FALSE(slow->isFinished());
    EXPECT_EQ(client.finish(slow).status, 200);
}

TEST(TestServiceProgram, BusyDefaultPortsGiveWayToFreeOnesAndTheLinesSaySo) {
    PortHolder api(false);
    PortHolder stun(true);
    // The default ports are fixed numbers shared by everything on this machine, so failing to get
    // them says nothing about the program: the test is skipped, not failed.
    if (!holdDefaultPort(api, kDefaultApiPort) || !holdDefaultPort(stun, kDefaultStunPort)) {
        GTEST_SKIP() << "another process keeps the default ports";
    }
    QProcess process;
    // Started without arguments, so that the defaults apply. These may move when busy, unlike a
    // port given on the command line.
    process.start(testServiceProgram(), {});
    ASSERT_TRUE(process.waitForStarted(5000)) << qPrintable(process.errorString());
    QByteArray output;
    const auto lines = serviceLines(process, &output);
    ASSERT_TRUE(lines.contains(QStringLiteral("tunnel")))
        << output.toStdString() << process.readAllStandardError().toStdString();

    const QUrl apiUrl(lines.value(QStringLiteral("api")));
    EXPECT_EQ(apiUrl.host(), QStringLiteral("127.0.0.1"));
    EXPECT_NE(apiUrl.port(), kDefaultApiPort);
    Client client;  // the printed address is the one that serves
    EXPECT_EQ(client.send("POST", apiUrl.resolved(QUrl(kPing)), "{}").status, 200);
    const QByteArray errors = process.readAllStandardError();
    // The remaining checks need only the texts gathered so far, so the program can go now.
    stopProgram(process);

    // The echo page is served by the API listener, so its address has to follow that listener to
    // the new port.
    EXPECT_TRUE(lines.value(QStringLiteral("ip_echo")).startsWith(apiUrl.toString()));
    const QString stunLine = lines.value(QStringLiteral("stun"));
    EXPECT_TRUE(stunLine.startsWith(QLatin1String("127.0.0.1:"))) << qPrintable(stunLine);
    EXPECT_NE(stunLine, QStringLiteral("127.0.0.1:%1").arg(kDefaultStunPort));
    // A note names each default it gave up and the port it took.
    EXPECT_TRUE(errors.contains(QByteArray::number(kDefaultApiPort))) << errors.toStdString();
    // The new API port is known from the printed address, so the note and the address have to
    // agree on it.
    EXPECT_TRUE(errors.contains(QByteArray::number(apiUrl.port()))) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QByteArray::number(kDefaultStunPort))) << errors.toStdString();
}

TEST(TestServiceProgram, AnAskedForPortThatIsTakenIsAnError) {
    PortHolder api(false);
    // Any busy port will do, because its number is handed to the program below.
    ASSERT_TRUE(api.take(0));
    QProcess process;
    process.start(testServiceProgram(),
                  {QStringLiteral("--api-port"), QString::number(api.port())});
    ASSERT_TRUE(process.waitForStarted(5000)) << qPrintable(process.errorString());
    // Blocking is fine, as the server is in another process. False means that the program is still
    // running after ten seconds and so took some other port.
    const bool ended = process.waitForFinished(10000);
    const QByteArray output = process.readAllStandardOutput();
    const QByteArray errors = process.readAllStandardError();
    // Comes before the assertion on `ended`, which leaves the test when it fails and would skip
    // this.
    stopProgram(process);
    ASSERT_TRUE(ended) << "it served on another port: " << output.toStdString();
    EXPECT_NE(process.exitCode(), 0);
    // An `api` line would mean that the program announced an address before it gave up.
    EXPECT_FALSE(output.contains("api ")) << output.toStdString();
    EXPECT_TRUE(errors.contains(QByteArray::number(api.port()))) << errors.toStdString();
}

}  // namespace
}  // namespace kestro::testservice
