#include "testservice/test_service.h"

#include "testservice/api_routes.h"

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
    tunnel_ = std::make_unique<TunnelServer>(options_.signing);
    stun_ = std::make_unique<StunResponder>();
    addApiRoutes();
    addLookupRoutes();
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
    if (!tunnel_->listen(options_.tunnelPort)) {
        error_ = QStringLiteral("tunnel: cannot listen on port %1").arg(options_.tunnelPort);
        stop();
        return false;
    }
    if (!stun_->listen(options_.stunPort, &listenError)) {
        error_ = QStringLiteral("stun: ") + listenError;
        stop();
        return false;
    }
    return true;
}

void TestService::stop() {
    api_->close();
    tunnel_->close();
    stun_->close();
}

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
    addSignedApiRoutes(*api_, options_.signing);
    addConfigRoutes(*api_, configContent_);
}

}  // namespace kestro::testservice

namespace kestro::testservice {

namespace {
const QString kIpEchoPath = QStringLiteral("/lookup/ip");
const QString kIpInfoBase = QStringLiteral("/lookup/info");
const QString kIpInfoV6Base = QStringLiteral("/lookup/info6");
const QString kCountryBase = QStringLiteral("/lookup/geo");
const QString kCountryPath = QStringLiteral("/v1/ip/country/");
const HeaderList kPlainText = {{"Content-Type", "text/plain"}};
}  // namespace

QString TestService::ipEchoUrl() const { return baseUrl().toString() + kIpEchoPath; }
QString TestService::ipInfoUrl() const { return baseUrl().toString() + kIpInfoBase; }
QString TestService::ipInfoV6Url() const { return baseUrl().toString() + kIpInfoV6Base; }
QString TestService::countryEchoUrl() const { return baseUrl().toString() + kCountryBase; }

void TestService::addLookupRoutes() {
    api_->route("GET", kIpEchoPath, [this](const HttpRequest&) {
        return HttpAnswer{200, publicAddress_.toUtf8() + "\n", kPlainText};
    });
    const auto info = [this](bool v6) {
        return [this, v6](const HttpRequest&) {
            const QString ip = v6 ? QStringLiteral("2001:db8::7") : publicAddress_;
            const QString body = QStringLiteral(
                R"({"ip":"%1","hostname":"host.example","city":"Amsterdam","region":"North Holland",)"
                R"("country":"%2","loc":"52.37,4.89","org":"AS64500 Example Net"})")
                                     .arg(ip, publicCountry_);
            return HttpAnswer{200, body.toUtf8()};
        };
    };
    api_->route("GET", kIpInfoBase + QStringLiteral("/json"), info(false));
    api_->route("GET", kIpInfoV6Base + QStringLiteral("/json"), info(true));
    addCountryRoute();
}

void TestService::setPublicAddress(QString address, QString country) {
    publicAddress_ = std::move(address);
    publicCountry_ = std::move(country);
    addCountryRoute();
}

// The country echo knows only the public address; any other gives 404.
void TestService::addCountryRoute() {
    api_->route("GET", kCountryBase + kCountryPath + publicAddress_, [this](const HttpRequest&) {
        return HttpAnswer{200, publicCountry_.toUtf8() + "\n", kPlainText};
    });
}

}  // namespace kestro::testservice
