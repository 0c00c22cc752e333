#include "testservice/test_service.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>

namespace kestro::testservice {

namespace {

QString certificateFile(const char* name) {
    return QStringLiteral(KESTRO_TEST_CERT_DIR "/") + QLatin1String(name);
}

QByteArray readAll(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return {};
    }
    return file.readAll();
}

}  // namespace

TestService::TestService(TestServiceOptions options, QObject* parent)
    : QObject(parent), options_(options) {
    QString tlsError;
    api_ = std::make_unique<HttpServer>(serverTls(options_.identity, &tlsError));
    if (!tlsError.isEmpty()) error_ = tlsError;
    addApiRoutes();
}

TestService::~TestService() { stop(); }

bool TestService::start() {
    if (!error_.isEmpty()) return false;
    QString listenError;
    if (!api_->listen(options_.apiPort, &listenError)) {
        error_ = QStringLiteral("api: ") + listenError;
        stop();
        return false;
    }
    return true;
}

void TestService::stop() { api_->close(); }

QString TestService::caCertificatePath() { return certificateFile("ca.pem"); }

QString TestService::untrustedCaCertificatePath() { return certificateFile("untrusted-ca.pem"); }

QSslConfiguration TestService::serverTls(TlsIdentity identity, QString* error) {
    const char* prefix = identity == TlsIdentity::Trusted ? "" : "untrusted-";
    const QByteArray certificatePem =
        readAll(certificateFile((std::string(prefix) + "server.pem").c_str()), error);
    const QByteArray keyPem =
        readAll(certificateFile((std::string(prefix) + "server.key").c_str()), error);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    const QSslCertificate certificate(certificatePem, QSsl::Pem);
    const QSslKey key(keyPem, QSsl::Ec, QSsl::Pem);
    if (certificate.isNull() || key.isNull()) {
        if (error && error->isEmpty())
            *error = QStringLiteral("the test certificates are unusable");
        return tls;
    }
    tls.setLocalCertificate(certificate);
    tls.setPrivateKey(key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);  // clients present no certificate
    return tls;
}

void TestService::addApiRoutes() {
    api_->route("POST", QStringLiteral("/api/v3/ping"), [](const HttpRequest&) {
        return HttpAnswer{200, R"({"data":{"mark":"kestro-test-service"}})"};
    });
}

}  // namespace kestro::testservice
