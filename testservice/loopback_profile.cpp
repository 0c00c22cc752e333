/*
 * Tells a client how to reach the servers running on this machine: it builds the addresses of the
 * listeners, gathers them into one deployment profile and serves the search and host-list pages
 * that the profile leads to. Ports are read from the listeners at each call, so main asks for the
 * profile only after start() has succeeded.
 */
#include "testservice/needle_payload.h"
#include "testservice/test_service.h"

namespace kestro::testservice {

namespace {

const QString kSearchPath = QStringLiteral("/search");
const QString kHostListPagePath = QStringLiteral("/pages/hub-list");
// The distribution channel a client has unless a reset named another.
constexpr char kDefaultChannel[] = "seo";
const HeaderList kHtml = {{"Content-Type", "text/html; charset=utf-8"}};

QString onLoopback(quint16 port) { return QStringLiteral("127.0.0.1:%1").arg(port); }

}  // namespace

QString TestService::dnsResolverAddress() const { return onLoopback(dns_->port()); }

QString TestService::searchHost() const { return onLoopback(api_->port()); }

QString TestService::hostListPageUrl() const { return baseUrl().toString() + kHostListPagePath; }

core::Json TestService::checkIpTargets() const {
    const auto target = [](const char* name, quint16 port, bool domestic) {
        return core::Json{
            {"name", name}, {"host", "127.0.0.1"}, {"port", port}, {"domestic", domestic}};
    };
    // One target is marked domestic and the other not, so both values occur in the list.
    return core::Json::array(
        {target("Test API", api_->port(), true), target("Test relay", tunnel_->port(), false)});
}

core::Json TestService::loopbackProfile() const {
    const auto text = [](const QString& value) { return value.toStdString(); };
    const std::string api = text(baseUrl().toString());
    return core::Json{{"api_hosts", {api}},
                      {"host_list_pages", {text(hostListPageUrl())}},
                      {"channel_hub_hosts", {{kDefaultChannel, {api}}}},
                      {"stun_servers", {text(onLoopback(stun_->port()))}},
                      {"ip_echo_url", text(ipEchoUrl())},
                      {"ip_info_url", text(ipInfoUrl())},
                      {"ip_info_v6_url", text(ipInfoV6Url())},
                      {"country_echo_url", text(countryEchoUrl())},
                      {"chat_base", text(chatBaseUrl())},
                      {"chat_test_base", text(chatBaseUrl())},
                      {"check_ip_targets", checkIpTargets()},
                      {"dns_resolver", text(dnsResolverAddress())},
                      {"web_search_host", text(searchHost())},
                      {"root_certificates", {text(caCertificatePath())}},
                      {"secure_store_file_fallback", true}};
}

// The pages behind the search host and the host-list page. Both name the server as it
// listens now: a movable listener may have taken another port than the one asked for.
void TestService::addOutsideAddressRoutes() {
    api_->route("GET", kSearchPath, [](const HttpRequest& request) {
        // Fully decoded here, then escaped for HTML below: an encoded %3C becomes a less-than sign
        // and then an entity, so the page shows it as text.
        const QString query = request.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
        const QString page = QStringLiteral(
                                 "<!DOCTYPE html><html><head><title>Test search</title></head>"
                                 "<body><h1>Test search</h1><p>No results for %1</p></body></html>")
                                 .arg(query.toHtmlEscaped());
        return HttpAnswer{200, page.toUtf8(), kHtml};
    });
    // baseUrl() is called per request, not once at routing, which is why the handler captures
    // `this`; the service must therefore outlive the route's last use.
    api_->route("GET", kHostListPagePath, [this](const HttpRequest&) {
        const QString page = QStringLiteral(
                                 "<!DOCTYPE html><html><body><p>Where to find us:</p>"
                                 "<p>%1</p></body></html>")
                                 .arg(needlePayload({baseUrl().toString()}));
        return HttpAnswer{200, page.toUtf8(), kHtml};
    });
}

}  // namespace kestro::testservice
