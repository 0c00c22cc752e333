#pragma once

#include "app/service/request_signature.h"
#include "testservice/account_store.h"
#include "testservice/chat_service.h"
#include "testservice/config_routes.h"
#include "testservice/dns_responder.h"
#include "testservice/guest_routes.h"
#include "testservice/http_server.h"
#include "testservice/in_app_message_routes.h"
#include "testservice/node_probe_server.h"
#include "testservice/node_routes.h"
#include "testservice/plan_store.h"
#include "testservice/poster_email_routes.h"
#include "testservice/reward_store.h"
#include "testservice/stun_responder.h"
#include "testservice/tunnel_server.h"
#include "testservice/web_content_routes.h"
#include "testservice/web_logo_routes.h"

#include <QFlags>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QString>

#include <memory>

namespace kestro::testservice {

// Which certificate pair the service's TLS servers present.
enum class TlsIdentity {
    Trusted,    // signed by the test CA that clients are given
    Untrusted,  // signed by a CA no client trusts: provokes a verification failure
    Nodes,      // signed by the test CA for "*.nodes.test", the probe nodes' names
};

// The servers that listen on a port of their own.
enum class ServiceListener {
    Api = 0x1,     // HTTPS API, with the lookup routes
    Tunnel = 0x2,  // own-TCP API
    Stun = 0x4,    // STUN (UDP)
    Dns = 0x8,     // DNS (UDP), the resolver of the client's DNS test
};
Q_DECLARE_FLAGS(ServiceListeners, ServiceListener)
Q_DECLARE_OPERATORS_FOR_FLAGS(ServiceListeners)

struct TestServiceOptions {
    quint16 apiPort = 0;     // 0: an ephemeral port (tests)
    quint16 tunnelPort = 0;  // the own-TCP API server
    // What signatures are checked against: by default the client's built-in values.
    service::SigningValues signing = service::builtInSigningValues();
    quint16 stunPort = 0;    // the STUN server (UDP)
    quint16 dnsPort = 0;     // the DNS responder (UDP)
    TlsIdentity identity = TlsIdentity::Trusted;
    // Listeners whose port is only a preference: when it cannot be had they take a free one
    // (see `portMoves()`). The others fail to start on a taken port.
    ServiceListeners movableWhenBusy;
};

// A listener that could not have its preferred port and took a free one.
struct PortMove {
    QString listener;  // "api", "tunnel", "stun" or "dns"
    quint16 wanted = 0;
    quint16 used = 0;
    QString reason;  // why `wanted` would not do
};

// The fake outside world on 127.0.0.1. It owns its servers; for now the HTTPS API server.
// Tests use it in-process; the `kestro-test-service` program runs it for the run command.
class TestService : public QObject {
    Q_OBJECT
public:
    explicit TestService(TestServiceOptions options = {}, QObject* parent = nullptr);
    ~TestService() override;

    // Starts every server; false (with `error()`) when one could not listen.
    [[nodiscard]] bool start();
    void stop();
    [[nodiscard]] const QString& error() const { return error_; }
    // The listeners of the last start that moved off their preferred port.
    [[nodiscard]] const QList<PortMove>& portMoves() const { return portMoves_; }
    // Fills the stores with the shared world of testservice/world/ (see TestWorld); tests
    // change content from there as they like. Starts the node probes first. False (with
    // `error`) when the world's data is unusable or the probes cannot listen.
    [[nodiscard]] bool useWorld(QString* error = nullptr);
    // The latency probes of the world's nodes on 127.0.0.1 (TLS, "*.nodes.test"); listening
    // once useWorld() ran, closed by stop() and opened again on the same port by start().
    [[nodiscard]] NodeProbeServer& nodeProbes() { return *nodeProbes_; }

    [[nodiscard]] HttpServer& api() { return *api_; }
    [[nodiscard]] TunnelServer& tunnel() { return *tunnel_; }
    [[nodiscard]] StunResponder& stun() { return *stun_; }
    [[nodiscard]] DnsResponder& dns() { return *dns_; }
    // The support chat, below its own base and the API servers' "/proxy/parlo".
    [[nodiscard]] ChatService& chat() { return *chat_; }
    [[nodiscard]] QString chatBaseUrl() const;        // https://127.0.0.1:<api port>/chat
    [[nodiscard]] QString chatProxyBaseUrl() const;   // the API server's proxy path
    [[nodiscard]] QString chatTunnelBaseUrl() const;  // the own-TCP server's proxy path

    // While refused, the host ping's connections are closed without an answer.
    void setPingRefused(bool refused) { *pingRefused_ = refused; }

    // The address the IP echo, IP information, country echo and STUN answers give.
    void setPublicAddress(QString address, QString country);
    // Addresses of those routes on the API server, for a profile.
    [[nodiscard]] QString ipEchoUrl() const;
    [[nodiscard]] QString ipInfoUrl() const;
    [[nodiscard]] QString ipInfoV6Url() const;
    [[nodiscard]] QString countryEchoUrl() const;

    // A deployment profile that points every outside address of the client at this service,
    // all on 127.0.0.1, with the test CA trusted; valid once started. Tests, the gallery and
    // (through `kestro-test-service --profile`) the run command use it.
    [[nodiscard]] core::Json loopbackProfile() const;
    // The addresses in it that no other accessor gives.
    [[nodiscard]] QString dnsResolverAddress() const;  // 127.0.0.1:<DNS port>
    [[nodiscard]] QString searchHost() const;          // 127.0.0.1:<API port>, "/search" there
    [[nodiscard]] QString hostListPageUrl() const;     // a host-list page naming the API server
    // Connection targets of the check-IP page: the API server (TLS, answers) and the
    // own-TCP server (no TLS: fails the handshake).
    [[nodiscard]] core::Json checkIpTargets() const;

    // Shorthands for the API server, the one most tests talk to.
    [[nodiscard]] QUrl baseUrl() const { return api_->baseUrl(); }
    // What the configuration and translation endpoints serve (empty maps at first).
    [[nodiscard]] ConfigContent& configContent() { return *configContent_; }
    // The test accounts' plans and check-ins, and the plan catalogue.
    [[nodiscard]] PlanStore& plans() { return *plans_; }
    // The test accounts' scores, reseller records and points histories.
    [[nodiscard]] RewardStore& rewards() { return *rewards_; }
    // What the poster mail endpoint received and how it answers.
    [[nodiscard]] PosterMailbox& posterMailbox() { return *posterMailbox_; }
    // What the node-list and region endpoints serve (no nodes at first).
    [[nodiscard]] NodeContent& nodeContent() { return *nodeContent_; }
    // The accounts of the account endpoints, with their devices, tokens and faults.
    [[nodiscard]] AccountStore& accounts() { return *accounts_; }
    // How the guest endpoint answers, and the requests it was sent.
    [[nodiscard]] GuestContent& guests() { return *guests_; }
    // The commands of the legacy dispatch path.
    [[nodiscard]] LegacyDispatch& legacy() { return *legacy_; }
    // What the web-contents endpoint serves (the ads of defaultWebContents() at first).
    [[nodiscard]] WebContentTable& webContents() { return *webContents_; }
    // How the web-logo endpoint answers (a logo for every site at first).
    [[nodiscard]] WebLogoTable& webLogos() { return *webLogos_; }
    // What the in-app message endpoint serves (defaultInAppMessages() at first).
    [[nodiscard]] InAppMessageContent& inAppMessages() { return *inAppMessages_; }
    void route(const QByteArray& method, const QString& path, HttpHandler handler) {
        api_->route(method, path, std::move(handler));
    }
    void queue(const QString& path, HttpAnswer answer) { api_->queue(path, std::move(answer)); }
    [[nodiscard]] QList<HttpRequest> requests() const { return api_->requests(); }
    [[nodiscard]] int hits(const QString& path) const { return api_->hits(path); }

    // The test CA clients trust (through the profile's root certificates) and the untrusted
    // one, both PEM files made at build time.
    [[nodiscard]] static QString caCertificatePath();
    [[nodiscard]] static QString untrustedCaCertificatePath();
    // The server side of a pair: certificate, key and chain, or an invalid configuration
    // (with `error`) when the files cannot be read.
    [[nodiscard]] static QSslConfiguration serverTls(TlsIdentity identity,
                                                     QString* error = nullptr);

private:
    std::shared_ptr<ConfigContent> configContent_ = std::make_shared<ConfigContent>();
    std::shared_ptr<PlanStore> plans_ = std::make_shared<PlanStore>();
    std::shared_ptr<RewardStore> rewards_ = std::make_shared<RewardStore>();
    std::shared_ptr<PosterMailbox> posterMailbox_ = std::make_shared<PosterMailbox>();
    std::shared_ptr<NodeContent> nodeContent_ = std::make_shared<NodeContent>();
    std::shared_ptr<AccountStore> accounts_ = std::make_shared<AccountStore>();
    std::shared_ptr<GuestContent> guests_ = std::make_shared<GuestContent>();
    std::shared_ptr<bool> pingRefused_ = std::make_shared<bool>(false);
    // Declared before the servers, which route to it.
    std::unique_ptr<LegacyDispatch> legacy_ = std::make_unique<LegacyDispatch>();
    std::shared_ptr<WebContentTable> webContents_ = defaultWebContents();
    std::shared_ptr<WebLogoTable> webLogos_ = std::make_shared<WebLogoTable>();
    std::shared_ptr<InAppMessageContent> inAppMessages_ =
        std::make_shared<InAppMessageContent>(InAppMessageContent{defaultInAppMessages()});
    void addApiRoutes();
    void addPlanEndpoints();
    void addLookupRoutes();
    void addCountryRoute();
    void addOutsideAddressRoutes();

    TestServiceOptions options_;
    std::unique_ptr<HttpServer> api_;
    std::unique_ptr<TunnelServer> tunnel_;
    std::unique_ptr<StunResponder> stun_;
    std::unique_ptr<DnsResponder> dns_;
    std::unique_ptr<ChatService> chat_ = std::make_unique<ChatService>();
    std::unique_ptr<NodeProbeServer> nodeProbes_ = std::make_unique<NodeProbeServer>();
    QString publicAddress_ = QStringLiteral("203.0.113.7");
    QString publicCountry_ = QStringLiteral("NL");
    QString error_;
    QList<PortMove> portMoves_;
    quint16 nodeProbesPort_ = 0;  // once useWorld() opened the probes
};

}  // namespace kestro::testservice
