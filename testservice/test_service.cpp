/*
 * Runs an API, a tunnel, a STUN and a DNS server as one local test service. The constructor
 * creates the servers and adds their routes; start() then opens the listeners in turn and closes
 * them again if one fails. useWorld() opens a separate listener for node probes, whose port is
 * remembered so that later starts take it again. The lookup handlers read the public address from
 * this object on each request, and STUN is told of every change to it, so both report the same
 * one.
 */
#include "testservice/test_service.h"

#include "testservice/account_routes.h"
#include "testservice/api_routes.h"
#include "testservice/plan_routes.h"
#include "testservice/reward_routes.h"
#include "testservice/test_world.h"

#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>

#include <functional>

namespace kestro::testservice {

namespace {

const QString kChatOwnBase = QStringLiteral("/chat");
const QString kChatProxyBase = QStringLiteral("/proxy/parlo");

QString certificateFile(const char* name) {
    return QStringLiteral(KESTRO_TEST_CERT_DIR "/") + QLatin1String(name);
}

// Empty on failure, but also for an empty file. serverTls() catches both, since empty text gives a
// null certificate or key.
QByteArray readAll(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return {};
    }
    return file.readAll();
}

// One of the service's listeners, as `start()` opens it.
struct ServiceListenerSlot {
    const char* name;
    ServiceListener listener;
    quint16 port;
    // Both functions hold the service's `this`; the slots live only as long as the start() call
    // that builds them.
    std::function<bool(quint16 port, QString* error)> listen;
    std::function<quint16()> boundPort;
};

// Listens on the slot's port; a movable listener that cannot have it takes a free one instead
// and appends the move to `moves`. False (with `error`) when no port would do.
bool listenMovingWhenBusy(const ServiceListenerSlot& slot, bool movable, QString* error,
                          QList<PortMove>* moves) {
    const QString name = QLatin1String(slot.name);
    QString reason;
    if (slot.listen(slot.port, &reason)) return true;
    // A slot with port 0 has already asked for any free port, so a second try would be the same.
    if (!movable || slot.port == 0) {
        *error = name + QStringLiteral(": ") + reason;
        return false;
    }
    // Reached after any failure, not only a port in use. `reason` keeps the first failure for the
    // move's record, hence the second text.
    QString anyPortReason;
    if (!slot.listen(0, &anyPortReason)) {
        *error = QStringLiteral("%1: %2; no free port either: %3").arg(name, reason, anyPortReason);
        return false;
    }
    // The port is asked for after listening, when the system has chosen it: a wanted 8443 may be
    // recorded as moved to 50123.
    moves->append(PortMove{name, slot.port, slot.boundPort(), reason});
    return true;
}

}  // namespace

TestService::TestService(TestServiceOptions options, QObject* parent)
    : QObject(parent), options_(options) {
    QString tlsError;
    api_ = std::make_unique<HttpServer>(serverTls(options_.identity, &tlsError));
    // A certificate problem is kept here and makes start() return false.
    if (!tlsError.isEmpty()) error_ = tlsError;
    tunnel_ = std::make_unique<TunnelServer>(options_.signing);
    stun_ = std::make_unique<StunResponder>();
    dns_ = std::make_unique<DnsResponder>();
    // The servers must exist by now: the routes register on `api_` and `tunnel_`, and
    // addLookupRoutes() also sets the address `stun_` reports.
    addApiRoutes();
    addLookupRoutes();
    addOutsideAddressRoutes();
}

TestService::~TestService() { stop(); }

bool TestService::start() {
    if (!error_.isEmpty()) return false;
    portMoves_.clear();
    const ServiceListenerSlot listeners[] = {
        {"api", ServiceListener::Api, options_.apiPort,
         [this](quint16 port, QString* error) { return api_->listen(port, error); },
         [this] { return api_->port(); }},
        {"tunnel", ServiceListener::Tunnel, options_.tunnelPort,
         [this](quint16 port, QString* error) { return tunnel_->listen(port, error); },
         [this] { return tunnel_->port(); }},
        {"stun", ServiceListener::Stun, options_.stunPort,
         [this](quint16 port, QString* error) { return stun_->listen(port, error); },
         [this] { return stun_->port(); }},
        {"dns", ServiceListener::Dns, options_.dnsPort,
         [this](quint16 port, QString* error) { return dns_->listen(port, error); },
         [this] { return dns_->port(); }},
    };
    for (const auto& slot : listeners) {
        const bool movable = options_.movableWhenBusy.testFlag(slot.listener);
        if (!listenMovingWhenBusy(slot, movable, &error_, &portMoves_)) {
            // Closes the listeners opened before this one, so a failed start doesn't hold some of
            // the ports. The moves recorded so far no longer apply.
            stop();
            portMoves_.clear();
            return false;
        }
    }
    // The world's nodes name the probes' port: a restart keeps it.
    if (nodeProbesPort_ != 0 && !nodeProbes_->isListening() &&
        !nodeProbes_->listen(QHostAddress::LocalHost, nodeProbesPort_)) {
        error_ = QStringLiteral("node probes: ") + nodeProbes_->errorString();
        stop();
        return false;
    }
    return true;
}

// Also runs after a failed start() and in the destructor, when some listeners may not be open.
// `nodeProbesPort_` is kept for the next start().
void TestService::stop() {
    api_->close();
    tunnel_->close();
    stun_->close();
    nodeProbes_->close();
    dns_->close();
}

// The probes must listen before TestWorld::apply() runs, because the world's nodes name their
// port. A call while they listen just applies the world. After stop() the remembered port is
// required; a port is chosen freely only while none is remembered.
bool TestService::useWorld(QString* error) {
    if (!nodeProbes_->isListening()) {
        const bool listening = nodeProbesPort_ != 0
                                   ? nodeProbes_->listen(QHostAddress::LocalHost, nodeProbesPort_)
                                   : nodeProbes_->start();
        if (!listening) {
            if (error) *error = QStringLiteral("node probes: ") + nodeProbes_->errorString();
            return false;
        }
        nodeProbesPort_ = nodeProbes_->serverPort();
    }
    return TestWorld::apply(*this, error);
}

QString TestService::caCertificatePath() { return certificateFile("ca.pem"); }

QString TestService::untrustedCaCertificatePath() { return certificateFile("untrusted-ca.pem"); }

QSslConfiguration TestService::serverTls(TlsIdentity identity, QString* error) {
    // The prefix picks the pair of files: `Nodes` reads "nodes-server.pem" and "nodes-server.key".
    const char* prefix = identity == TlsIdentity::Trusted ? ""
                         : identity == TlsIdentity::Nodes ? "nodes-"
                                                          : "untrusted-";
    const QByteArray certificatePem =
        readAll(certificateFile((std::string(prefix) + "server.pem").c_str()), error);
    const QByteArray keyPem =
        readAll(certificateFile((std::string(prefix) + "server.key").c_str()), error);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    const QSslCertificate certificate(certificatePem, QSsl::Pem);
    // Read as an elliptic curve key; an RSA key would come out null and end in the error below.
    const QSslKey key(keyPem, QSsl::Ec, QSsl::Pem);
    if (certificate.isNull() || key.isNull()) {
        // A more exact message from readAll() is kept. The configuration goes back without a
        // certificate, so callers must look at `error`.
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
    legacy_->install(*api_);
    addSignedApiRoutes(*api_, options_.signing, pingRefused_);
    addConfigRoutes(*api_, *legacy_, configContent_);
    addNodeRoutes(*api_, *legacy_, nodeContent_);
    addAccountRoutes(*api_, *legacy_, accounts_, options_.signing);
    addGuestRoutes(*api_, accounts_, guests_);
    // One chat object is mounted three times, matching the three chat URL getters: on the API
    // server under its own path and the proxy path, and on the tunnel under the proxy path.
    chat_->mountOn(*api_, kChatOwnBase, QStringLiteral("direct"));
    chat_->mountOn(*api_, kChatProxyBase, QStringLiteral("proxy"));
    chat_->mountOn(*tunnel_, kChatProxyBase);
    addWebContentRoutes(*api_, options_.signing, webContents_);
    addWebLogoRoutes(*api_, options_.signing, webLogos_);
    addInAppMessageRoutes(*api_, options_.signing, inAppMessages_);
    // Must follow addAccountRoutes() and the legacy installation, since it looks up their handlers
    // and wraps them.
    addPlanEndpoints();
}

// The plan endpoints find a token's account in the account store; the account endpoints'
// answers then carry the account's current entitlement.
void TestService::addPlanEndpoints() {
    // Captures the account store rather than `this`. Any status but "ok" becomes none, which the
    // reward routes answer with "invalid token".
    PlanAccountLookup lookup = [accounts = accounts_](const QString& token) {
        core::Json status = accounts->userStatus(core::Json{{"token", core::toStd(token)}});
        if (core::jsonString(status, "status") != QLatin1String("ok")) {
            return std::optional<core::Json>();
        }
        return std::optional<core::Json>(std::move(status));
    };
    addPlanRoutes(*api_, *legacy_, options_.signing, plans_, lookup);
    addRewardRoutes(*api_, *legacy_, options_.signing, rewards_, plans_, lookup);
    addPosterEmailRoute(*api_, options_.signing, posterMailbox_);
    // Edits a handler's answer on the way out: the status code stays, and plans and rewards in
    // turn fill in the parsed "data". A body that is not a JSON object with "data" passes
    // unchanged.
    const auto decorated = [plans = plans_,
                            rewards = rewards_](HttpHandler handler) -> HttpHandler {
        return [plans, rewards, handler = std::move(handler)](const HttpRequest& request) {
            HttpAnswer answer = handler(request);
            auto body = core::parseJson(answer.body);
            if (body && body->is_object() && body->contains("data")) {
                plans->decorateUserStatus((*body)["data"]);
                rewards->decorateUserStatus((*body)["data"]);
                answer.body = core::dumpJson(*body).toUtf8();
            }
            return answer;
        };
    };
    const std::pair<QByteArray, QString> accountAnswers[] = {
        {"POST", QStringLiteral("/api/v3/user/get")},
        {"POST", QStringLiteral("/api/v3/user/signin")},
        {"POST", QStringLiteral("/api/v3/user/token/delete")},
        {"POST", QStringLiteral("/api/app/user/token/delete")},
        {"GET", QStringLiteral("/api/app/user/token/delete")},
        {"GET", LegacyDispatch::kPath},  // "cmd=status" and "cmd=signin" among the others
    };
    for (const auto& [method, path] : accountAnswers) {
        // The existing handler is registered again inside the wrapper, under the same method and
        // path. A path without a handler is skipped.
        if (HttpHandler handler = api_->handler(method, path)) {
            api_->route(method, path, decorated(std::move(handler)));
        }
    }
    // A status request the rewards side was told to fail answers with a refusal, once.
    const QString statusPath = QStringLiteral("/api/v3/user/get");
    // Wrapped after the loop, so this check is outermost and a refused request doesn't reach the
    // account handler. The legacy "cmd=status" and the token lookup don't pass here and leave the
    // flag set.
    if (HttpHandler handler = api_->handler("POST", statusPath)) {
        api_->route("POST", statusPath,
                    [rewards = rewards_, handler = std::move(handler)](const HttpRequest& request) {
                        if (!rewards->failNextUserStatus) return handler(request);
                        rewards->failNextUserStatus = false;
                        return HttpAnswer{
                            200,
                            core::dumpJson(core::Json{{"data", rewardRefusal("busy")}}).toUtf8()};
                    });
    }
}

QString TestService::chatBaseUrl() const { return baseUrl().toString() + kChatOwnBase; }

QString TestService::chatProxyBaseUrl() const { return baseUrl().toString() + kChatProxyBase; }

QString TestService::chatTunnelBaseUrl() const { return tunnel_->address() + kChatProxyBase; }

}  // namespace kestro::testservice

namespace kestro::testservice {

namespace {
const QString kIpEchoPath = QStringLiteral("/lookup/ip");
const QString kIpInfoBase = QStringLiteral("/lookup/info");
const QString kIpInfoV6Base = QStringLiteral("/lookup/info6");
const QString kCountryBase = QStringLiteral("/lookup/geo");
const QString kCountryPath = QStringLiteral("/v1/ip/country/");
const HeaderList kPlainText = {{"Content-Type", "text/plain"}};
// The port STUN answers map the public address to; the client reads only the address.
constexpr quint16 kPublicStunPort = 40123;
}  // namespace

QString TestService::ipEchoUrl() const { return baseUrl().toString() + kIpEchoPath; }
// A base, not a full address: the route adds "/json". The country URL likewise lacks the path and
// the address that its route expects.
QString TestService::ipInfoUrl() const { return baseUrl().toString() + kIpInfoBase; }
QString TestService::ipInfoV6Url() const { return baseUrl().toString() + kIpInfoV6Base; }
QString TestService::countryEchoUrl() const { return baseUrl().toString() + kCountryBase; }

void TestService::addLookupRoutes() {
    api_->route("GET", kIpEchoPath, [this](const HttpRequest&) {
        return HttpAnswer{200, publicAddress_.toUtf8() + "\n", kPlainText};
    });
    // Address and country are read on each request, so a later setPublicAddress() shows here. The
    // IPv6 address is fixed; just its country follows.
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
    // STUN tells the same address as the echo and information routes.
    stun_->setMappedAddress(QHostAddress(publicAddress_), kPublicStunPort);
}

// The members are set first, since the country route's path and the STUN address are made from
// them. A text that is no IP address gives STUN a null address, and the responder then reports the
// sender's own.
void TestService::setPublicAddress(QString address, QString country) {
    publicAddress_ = std::move(address);
    publicCountry_ = std::move(country);
    addCountryRoute();
    stun_->setMappedAddress(QHostAddress(publicAddress_), kPublicStunPort);
}

// The country echo knows only the public address; any other gives 404.
void TestService::addCountryRoute() {
    // The address is fixed into the path at this moment while the country is read per request, so
    // a new address needs this call again but a new country alone would not.
    api_->route("GET", kCountryBase + kCountryPath + publicAddress_, [this](const HttpRequest&) {
        return HttpAnswer{200, publicCountry_.toUtf8() + "\n", kPlainText};
    });
}

}  // namespace kestro::testservice
