/*
 * Tests connectTls against real listeners on the loopback address. The test CA is added to the
 * trusted roots once, so whether a handshake succeeds depends on the listener's certificate and on
 * the name being verified. Successful cases look at the encrypted socket that comes back. Failing
 * cases check that a refused connect, a bad certificate and a silent peer are told apart by the
 * kind of error.
 */
#include "app/service/tls_connect.h"

#include "app/service/api_client.h"
#include "tests/support/run_task.h"
#include "testservice/test_service.h"

#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <cerrno>
#include <gtest/gtest.h>

namespace kestro::service {
namespace {

using kestro::testing::runTask;
using namespace std::chrono_literals;
using testservice::TestService;
using testservice::TlsIdentity;

// A TLS listener on 127.0.0.1 with a certificate (for 127.0.0.1 and localhost) from the test
// CA or from the untrusted one.
class TlsListener {
public:
    explicit TlsListener(TlsIdentity identity) {
        QString error;
        server_.setSslConfiguration(TestService::serverTls(identity, &error));
        // A constructor cannot use ASSERT_TRUE, which returns from the function, so a failed setup
        // is recorded here and the test runs on.
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
        QObject::connect(&server_, &QSslServer::pendingConnectionAvailable, &server_, [this] {
            // One signal may stand for several waiting connections, hence the loop. The sockets
            // belong to server_ and stay open until the listener is destroyed.
            while (QTcpSocket* socket = server_.nextPendingConnection())
                socket->setParent(&server_);
        });
    }
    [[nodiscard]] quint16 port() const { return server_.serverPort(); }

private:
    QSslServer server_;
};

class TlsConnect : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. Without the CA among the roots, the listeners
    // with the trusted identity would be refused as well.
    static void SetUpTestSuite() {
        addTrustedRootCertificates(QSslCertificate::fromPath(TestService::caCertificatePath()));
    }

    // The tests fill the options by position: host, port, name to verify, connect limit and an
    // optional handshake limit.
    static SocketResult connect(TlsConnectOptions options) {
        auto result = runTask(connectTls(std::move(options)));
        // A task that did not finish is turned into an error value, so the tests have a single
        // result type to inspect.
        if (!result) return SocketError{SocketFailure::TimedOut, QStringLiteral("test hung"), 0};
        return std::move(*result);
    }
};

TEST_F(TlsConnect, OpensAVerifiedSessionForTheGivenName) {
    TlsListener listener(TlsIdentity::Trusted);
    for (const char* name : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(name);
        // The connection goes to the address while the certificate is checked against the given
        // name, so the two can differ.
        auto result = connect({QStringLiteral("127.0.0.1"), listener.port(),
                               QString::fromLatin1(name), 2s, std::nullopt});
        ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
        EXPECT_TRUE(result.value()->isEncrypted());
        EXPECT_EQ(result.value()->peerVerifyName(), QString::fromLatin1(name));
    }
}

TEST_F(TlsConnect, LooksTheHostUpAndVerifiesItsNameWhenNoOtherIsGiven) {
    TlsListener listener(TlsIdentity::Trusted);
    // The empty name makes the host itself the one to verify, and "localhost" is covered by the
    // certificate.
    auto result = connect({QStringLiteral("localhost"), listener.port(), {}, 2s, std::nullopt});
    ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
    EXPECT_TRUE(result.value()->isEncrypted());
}

TEST_F(TlsConnect, ACertificateThatDoesNotFitFailsTheHandshake) {
    TlsListener trusted(TlsIdentity::Trusted);
    TlsListener untrusted(TlsIdentity::Untrusted);
    struct Case {
        const char* what;
        quint16 port;
        const char* name;
    };
    // Both listeners accept the TCP connection, so the certificate is what makes these cases fail:
    // first by its name, then by its issuer.
    for (const Case& c : {Case{"another name", trusted.port(), "node.other.test"},
                          Case{"untrusted issuer", untrusted.port(), "localhost"}}) {
        SCOPED_TRACE(c.what);
        auto result = connect(
            {QStringLiteral("127.0.0.1"), c.port, QString::fromLatin1(c.name), 2s, std::nullopt});
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, SocketFailure::Tls) << result.error().message.toStdString();
        EXPECT_FALSE(result.error().message.isEmpty());
    }
}

TEST_F(TlsConnect, ARefusedConnectKeepsTheOperatingSystemsErrorNumber) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    // Listening and closing again yields a port that nobody serves, so the system refuses the
    // connection at once.
    closed.close();
    auto result =
        connect({QStringLiteral("127.0.0.1"), port, QStringLiteral("localhost"), 2s, std::nullopt});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, SocketFailure::Connect);
    EXPECT_EQ(result.error().message, QLatin1String("Connection failed"));
    EXPECT_EQ(result.error().osError, ECONNREFUSED);
}

TEST_F(TlsConnect, APeerThatNeverSpeaksTlsEndsAtTheHandshakeLimit) {
    QTcpServer plain;  // accepts and stays silent
    ASSERT_TRUE(plain.listen(QHostAddress::LocalHost));
    // TCP connects without trouble, so the 2 s limit is met; the 200 ms handshake limit is the one
    // that runs out.
    auto result = connect(
        {QStringLiteral("127.0.0.1"), plain.serverPort(), QStringLiteral("localhost"), 2s, 200ms});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, SocketFailure::TimedOut);
}

TEST_F(TlsConnect, APeerThatClosesAtOnceFailsTheHandshake) {
    QTcpServer closing;
    ASSERT_TRUE(closing.listen(QHostAddress::LocalHost));
    QObject::connect(&closing, &QTcpServer::newConnection, &closing, [&closing] {
        while (QTcpSocket* socket = closing.nextPendingConnection()) {
            socket->setParent(&closing);
            socket->close();
        }
    });
    auto result = connect(
        {QStringLiteral("127.0.0.1"), closing.serverPort(), QStringLiteral("localhost"), 2s, 2s});
    ASSERT_FALSE(result.ok());
    // The close has to be noticed as it happens. A TimedOut here would mean the client sat out the
    // limit on a dead connection.
    EXPECT_NE(result.error().kind, SocketFailure::TimedOut);
}

}  // namespace
}  // namespace kestro::service
