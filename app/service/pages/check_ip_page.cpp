/*
 * Runs the address check and keeps its page up to date. All results live in state_, and rebuild
 * turns that state into cards; the cards hand presses back through callbacks that change the state
 * or start a new run. A run marks the state as loading, looks up the addresses with or without the
 * tunnel, writes the findings in one go, rebuilds, and then starts the site tests. Lookups and
 * tests are coroutines that can outlast the page, so after waiting they check a QPointer before
 * touching it, and a generation number keeps late answers of an older test round out.
 */
#include "app/service/pages/check_ip_page.h"

#include "app/connection/node_controller.h"
#include "app/connection/vpn_controller.h"
#include "app/core/base/async.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/platform/clipboard.h"
#include "app/service/pages/view_presence.h"
#include "app/service/public_ip.h"
#include "app/ui_kit/app_page.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/clipboard_copy.h"

#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace kestro::service {

namespace {

// Status colours for the state without a tunnel, one for each look; with a tunnel the accent
// colour is used.
constexpr QRgb kCheckIpLightStatus = 0xFF0A8FAF;
constexpr QRgb kCheckIpDarkStatus = 0xFF0DCAF0;

// What an IPv6 lookup brings back. An empty address means nothing was found, and the other fields
// are then empty too.
struct Ipv6Finding {
    QString address;
    bool fromServer = false;
    QString ispName;
    QString asn;
};

QString infoText(const core::Json& info, const char* key) {
    const auto found = info.find(key);
    // A missing key and a value of another type both give an empty string, so callers need just
    // one test, isEmpty, before they go on to the next source.
    return found != info.end() && found->is_string() ? core::fromStd(found->get<std::string>())
                                                     : QString();
}

bool parsesAsIpv6(const QString& text) {
    QHostAddress address;
    return address.setAddress(text) && address.protocol() == QAbstractSocket::IPv6Protocol;
}

// The first answer of the STUN servers in order that `accept` takes.
QCoro::Task<QString> firstStunAnswer(std::shared_ptr<PublicIpLookup> lookup, bool useNative,
                                     bool preferIpv6, bool ipv6Only) {
    // The servers are asked one after another, and the next one is contacted only if the answer
    // before it was empty or of the wrong kind. The shared pointer is taken by value so that the
    // lookup object stays alive while the coroutine is suspended.
    for (const StunServer& server : lookup->stunServers()) {
        auto asking = lookup->stunPublicIp(server, useNative, preferIpv6);
        const QString answer = co_await asking;
        if (answer.isEmpty()) continue;
        // Asking with a preference for IPv6 does not guarantee such an answer, so an IPv4 reply is
        // passed over here and the next server gets its turn.
        if (ipv6Only && !parsesAsIpv6(answer)) continue;
        co_return answer;
    }
    co_return QString();
}

QString nodeText(const std::optional<QString>& value) { return value.value_or(QString()); }

QCoro::Task<QString> serverIpv4Address(std::optional<connection::ServerNode> server,
                                       milliseconds limit) {
    if (!server) co_return QString();
    // A field that already holds a literal address is returned without a name lookup, with
    // status_ip ahead of ip.
    for (const auto* field : {&server->status_ip, &server->ip}) {
        QHostAddress literal;
        if (field->has_value() && literal.setAddress(**field)) co_return literal.toString();
    }
    QString name;
    // None of the fields tried above was a literal, so a name is resolved instead. The order
    // differs here: ip, then host, then status_ip.
    for (const auto* field : {&server->ip, &server->host, &server->status_ip}) {
        if (field->has_value()) {
            name = **field;
            break;
        }
    }
    if (name.isEmpty()) co_return QString();
    auto resolving = resolveAddresses(name, limit);
    const QList<QHostAddress> addresses = co_await resolving;
    // Among the resolved addresses IPv4 is preferred, but if there is none the first address of
    // the other kind is still better than showing nothing.
    for (const auto& address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol) co_return address.toString();
    }
    co_return addresses.isEmpty() ? QString() : addresses.first().toString();
}

QCoro::Task<QString> serverIpv6Address(bool globalMode,
                                       std::optional<connection::ServerNode> server,
                                       milliseconds limit) {
    // The node's own IPv6 address says something about the user's traffic only if the node offers
    // IPv6 and all traffic is routed through it, so the other cases give up before any lookup.
    if (!server || !server->ipv6_enable || !globalMode) co_return QString();
    for (const auto* field : {&server->status_ip, &server->ip}) {
        QHostAddress literal;
        if (field->has_value() && literal.setAddress(**field) && isGlobalIpv6(literal)) {
            co_return literal.toString();
        }
    }
    QString name;
    for (const auto* field : {&server->ip, &server->host, &server->status_ip}) {
        if (field->has_value()) {
            name = **field;
            break;
        }
    }
    if (name.isEmpty()) co_return QString();
    auto resolving = resolveAddresses(name, limit, true);
    const QList<QHostAddress> addresses = co_await resolving;
    // Unlike the IPv4 variant there is no fallback to the first entry: without a global IPv6
    // address the result is empty, and the caller moves on to its next source.
    for (const auto& address : addresses) {
        if (isGlobalIpv6(address)) co_return address.toString();
    }
    co_return QString();
}

QCoro::Task<Ipv6Finding> ipv6WhileDisconnected(std::shared_ptr<PublicIpLookup> lookup,
                                               CheckIpLimits limits) {
    auto stun = firstStunAnswer(lookup, false, true, true);
    const QString direct = co_await stun;
    // Asked even when STUN has given an address, because the operator name and AS number come from
    // this answer alone.
    auto infoTask = lookup->fetchIpInfo(true, limits.ipInfoV6);
    const core::Json info = co_await infoTask;
    const QString address = direct.isEmpty() ? infoText(info, "ip") : direct;
    if (address.isEmpty()) co_return Ipv6Finding{};
    const AsnOrg org = parseAsnOrg(infoText(info, "org"));
    co_return Ipv6Finding{address, false, org.name, org.asn};
}

QCoro::Task<Ipv6Finding> ipv6ThroughTunnel(std::shared_ptr<PublicIpLookup> lookup, bool connected,
                                           bool globalMode,
                                           std::optional<connection::ServerNode> server,
                                           CheckIpLimits limits) {
    // Tries three sources in falling order of preference: STUN through the tunnel, the node's own
    // address, and last the address in the info answer. fromServer becomes true only for the
    // second, and it decides the wording of the label on the card.
    Ipv6Finding found;
    if (connected) {
        auto stun = firstStunAnswer(lookup, true, true, true);
        found.address = co_await stun;
    }
    if (found.address.isEmpty()) {
        auto fromServer = serverIpv6Address(globalMode, server, limits.serverLookup);
        found.address = co_await fromServer;
        found.fromServer = !found.address.isEmpty();
    }
    // Fetched in each case, since the operator fields have no other source; its address counts
    // only if the two steps before found none.
    auto infoTask = lookup->fetchIpInfo(true, limits.ipInfoV6);
    const core::Json info = co_await infoTask;
    if (found.address.isEmpty()) found.address = infoText(info, "ip");
    if (found.address.isEmpty()) co_return Ipv6Finding{};
    const AsnOrg org = parseAsnOrg(infoText(info, "org"));
    found.ispName = org.name;
    found.asn = org.asn;
    co_return found;
}

// The IPv6 operator fields are kept only when their AS number differs from the IPv4 one.
void applyIpv6Finding(CheckIpPageState& state, const Ipv6Finding& found) {
    state.ipv6 = found.address;
    state.ipv6FromServer = found.fromServer;
    // Compares with state.asn, so the caller must have stored the new IPv4 number first. With
    // "AS64500" on both sides the fields are cleared; with "AS64501" here they are kept. An
    // unknown IPv4 number counts as different. An empty finding clears all four IPv6 fields, so
    // nothing of an earlier run remains.
    const bool differs = !found.asn.isEmpty() && found.asn != state.asn;
    state.ipv6Asn = differs ? found.asn : QString();
    state.ipv6IspName = differs ? found.ispName : QString();
}

}  // namespace

// location_ gets body_ as its parent, so body_ has to be declared before it in the class, as
// members are initialised in order of declaration. A null clipboard is replaced by the Qt one, so
// copy can dereference it without a test.
CheckIpPage::CheckIpPage(connection::NodeController* nodes, CheckIpLimits limits,
                         std::shared_ptr<platform::Clipboard> clipboard, QWidget* parent)
    : QWidget(parent),
      nodes_(nodes),
      limits_(limits),
      clipboard_(clipboard ? std::move(clipboard) : std::make_shared<platform::QtClipboard>()),
      body_(new QWidget),
      location_(new LocationCard(body_)) {
    setObjectName(QStringLiteral("check_ip_page"));
    // The list of sites is loaded once, with each row pending. Later test rounds reset the results
    // but keep the rows, which lets a test find its row again by index.
    for (auto& target : loadConnTargets())
        state_.results.push_back({std::move(target), std::nullopt});
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(12);
    column->addWidget(location_);
    // The stretch stays last: rebuild inserts the other two cards at positions 1 and 2, between
    // the map card and this stretch.
    column->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(body_);
    ui_kit::AppPageOptions options;
    options.titleText = core::Translator::instance().translate(QStringLiteral("check_ip_title"));
    auto* page = new ui_kit::AppPage(scroll, options, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    connect(&core::Translator::instance(), &core::Translator::changed, this, &CheckIpPage::rebuild);
    // Changes of the node controller lead to rebuild as well, and that is how a tunnel going up or
    // down reaches scheduleLookupOnTunnelChange.
    if (nodes_) connect(nodes_, &connection::NodeController::changed, this, &CheckIpPage::rebuild);
    // Needs the layout of body_ made above, since rebuild inserts the cards into it.
    rebuild();
}

// Without a current router there is nothing to ask, so the page counts as shown.
bool CheckIpPage::stillShown() const { return core::AppRouter::current() ? viewShown(this) : true; }

bool CheckIpPage::tunnelConnected() const {
    const auto* controller = nodes_ ? nodes_->vpnController() : connection::vpnController();
    return controller && controller->connected;
}

QColor CheckIpPage::statusColor() const {
    const auto& theme = ui_kit::currentTheme();
    if (tunnelConnected()) return theme.accentColor();
    return QColor::fromRgba(theme.isDark() ? kCheckIpDarkStatus : kCheckIpLightStatus);
}

void CheckIpPage::scheduleLookupOnTunnelChange() {
    const bool connected = tunnelConnected();
    // Called from each rebuild, so it must do nothing in the usual case: the last run was for the
    // same tunnel state, or a run is in progress. A change during a run is not lost, because the
    // rebuild that ends the run comes back here with loading already false.
    if (state_.lastRunConnected == connected || state_.loading) return;
    QPointer<CheckIpPage> self(this);
    // Deferred because this runs inside rebuild and runIpCheck calls rebuild itself; a direct call
    // would nest one build in the other.
    QTimer::singleShot(0, this, [self, connected] {
        // Everything is tested again, since the state can change before the timer fires and
        // several rebuilds may have queued a timer each. The first one to run sets loading, and
        // the rest stop here.
        if (!self || !self->stillShown() || self->state_.loading) return;
        if (self->state_.lastRunConnected == connected) return;
        core::spawnGuarded(self->runIpCheck(connected));
    });
}

void CheckIpPage::rebuild() {
    scheduleLookupOnTunnelChange();
    // The cast relies on the constructor having given body_ a QVBoxLayout.
    auto* column = static_cast<QVBoxLayout*>(body_->layout());
    const QColor status = statusColor();
    QPointer<CheckIpPage> self(this);
    // Goes past the check for an unchanged tunnel state, so the user can repeat a lookup at will.
    // The tunnel state is read at the time of the press, not when the card was built. The weak
    // pointer covers a call that comes after the page is gone.
    const auto recheck = [self] {
        if (self) core::spawnGuarded(self->runIpCheck(self->tunnelConnected()));
    };
    LocationCardValues location;
    location.statusColor = status;
    location.loading = state_.loading;
    location.placeLine = placeLine(state_.city, state_.region);
    location.countryText = checkIpCountryName(state_.countryCode);
    location.countryCode = state_.countryCode;
    location.latitude = state_.latitude;
    location.longitude = state_.longitude;
    location.refresh = recheck;
    location_->setValues(std::move(location));

    AddressCardValues address;
    address.connected = tunnelConnected();
    address.ipFromServer = state_.ipFromServer;
    address.loading = state_.loading;
    address.noIp = state_.noIp;
    address.ipShown = state_.ipShown;
    address.ipv6Shown = state_.ipv6Shown;
    address.ip = state_.ip;
    address.ispName = state_.ispName;
    address.asn = state_.asn;
    address.ipv6 = state_.ipv6;
    address.ipv6IspName = state_.ipv6IspName;
    address.ipv6Asn = state_.ipv6Asn;
    address.ipv6FromServer = state_.ipv6FromServer;
    // applyIpv6Finding has already cleared an equal number, so a number that is still there
    // normally means a second operator.
    address.ipv6AsnDiffers = !state_.ipv6Asn.isEmpty() && state_.ipv6Asn != state_.asn;
    address.statusColor = status;
    address.retry = recheck;
    address.address = [self, recheck] {
        if (!self) return;
        // With no address there is nothing to show or hide, so the tap starts a new check instead.
        if (self->state_.ip.isEmpty()) return recheck();
        self->state_.ipShown = !self->state_.ipShown;
        // The rebuild replaces the card whose label or button is being pressed, so it waits until
        // the click has been handled.
        QTimer::singleShot(0, self, [self] {
            if (self) self->rebuild();
        });
    };
    address.ipv6Action = [self] {
        if (!self || self->state_.ipv6.isEmpty()) return;
        self->state_.ipv6Shown = !self->state_.ipv6Shown;
        QTimer::singleShot(0, self, [self] {
            if (self) self->rebuild();
        });
    };
    address.copyAddress = [self] {
        if (self)
            self->copy(self->state_.ip,
                       core::Translator::instance().translate(QStringLiteral("check_ip_label")));
    };
    address.copyIpv6 = [self] {
        if (self) {
            self->copy(self->state_.ipv6,
                       core::Translator::instance().translate(QStringLiteral("check_ip_ipv6"),
                                                              QStringLiteral("IPv6")));
        }
    };
    // Cards are views of the state: made again on every build (the map card keeps its pulse).
    // Replaced later, not deleted: a button of the old card may be the one being pressed.
    if (address_) {
        // The old card stays in the layout until the event loop deletes it, so it is hidden at
        // once to keep two cards from showing.
        address_->hide();
        address_->deleteLater();
    }
    // Position 1 is right below the map card. Old cards still waiting for deletion are pushed down
    // by this insert and the next, so the visible order stays map, addresses, sites.
    address_ = new AddressCard(std::move(address), body_);
    column->insertWidget(1, address_);
    if (connectivity_) {
        connectivity_->hide();
        connectivity_->deleteLater();
    }
    // Takes a copy of the rows; results that arrive later show up through the next rebuild, not in
    // this card.
    connectivity_ = new ConnectivityCard(
        state_.results,
        [self] {
            if (self) core::spawnGuarded(self->runConnectionTests());
        },
        body_);
    column->insertWidget(2, connectivity_);
}

void CheckIpPage::copy(const QString& text, const QString& label) {
    core::spawnGuarded(ui_kit::copyToClipboard(*clipboard_, this, text, label));
}

QCoro::Task<> CheckIpPage::runIpCheck(bool connected) {
    QPointer<CheckIpPage> self(this);
    // Set before the rebuild below. The cards then show their spinners, and
    // scheduleLookupOnTunnelChange, which rebuild calls first, finds loading set and does not
    // start a second run. Both addresses go back to masked on each run.
    state_.loading = true;
    state_.noIp = false;
    state_.lastRunConnected = connected;
    state_.ipShown = false;
    state_.ipv6Shown = false;
    rebuild();
    if (connected) {
        auto lookup = lookupThroughTunnel();
        co_await lookup;
    } else {
        auto lookup = lookupWhileDisconnected();
        co_await lookup;
    }
    // The page may have been deleted while the lookup was waiting; from here on it is reached
    // through the pointer only.
    if (!self) co_return;
    // Started after the lookup has ended and not awaited, so the check itself is finished while
    // the site tests go on.
    core::spawnGuarded(self->runConnectionTests());
}

QCoro::Task<> CheckIpPage::lookupWhileDisconnected() {
    QPointer<CheckIpPage> self(this);
    // Copied before the first wait, because members cannot be read once the page is gone.
    const CheckIpLimits limits = limits_;
    auto lookup = PublicIpLookup::current();
    // A QCoro task starts running when it is created, so the IPv6 search goes on beside the steps
    // below and is awaited near the end. The time limit keeps it from holding up the page.
    auto ipv6 = core::withTimeout(ipv6WhileDisconnected(lookup, limits), limits.ipv6Lookup);
    auto sweep = lookup->stunSweep();
    const auto swept = co_await sweep;
    QString ip = swept.first;
    auto infoTask = lookup->fetchIpInfo(false);
    const core::Json info = co_await infoTask;
    // The address comes from the first source that has one: the STUN sweep, the info answer, the
    // echo lookup, and last the stored facts, where publicIp goes before lastKnownIp. Each step is
    // skipped once an address is known.
    if (ip.isEmpty()) ip = infoText(info, "ip");
    if (ip.isEmpty()) {
        auto echo = lookup->ipEchoLookup();
        ip = co_await echo;
    }
    if (ip.isEmpty()) {
        ip = lookup->facts().publicIp.isEmpty() ? lookup->facts().lastKnownIp
                                                : lookup->facts().publicIp;
    }
    QString country = infoText(info, "country");
    // The info answer may lack a country although an address is known from elsewhere, so the
    // country is then asked for by address.
    if (country.isEmpty() && !ip.isEmpty()) {
        auto asking = lookup->countryOfAddress(ip);
        country = co_await asking;
    }
    const auto position = parseLatLon(infoText(info, "loc"));
    const AsnOrg org = parseAsnOrg(infoText(info, "org"));
    const auto v6 = co_await ipv6;
    // After this test there is no further wait, so the state is written and drawn in one piece and
    // no other coroutine sees it half filled.
    if (!self || !self->stillShown()) co_return;
    auto& state = self->state_;
    state.ip = ip;
    state.countryCode = country;
    state.city = infoText(info, "city");
    state.region = infoText(info, "region");
    state.ispName = org.name;
    state.asn = org.asn;
    state.latitude = position ? std::optional(position->first) : std::nullopt;
    state.longitude = position ? std::optional(position->second) : std::nullopt;
    state.ipFromServer = false;
    // Must follow the assignment of state.asn, with which it compares. An IPv6 search that ran out
    // of time gives no value and is treated as nothing found.
    applyIpv6Finding(state, v6.value_or(Ipv6Finding{}));
    state.ipv6FromServer = false;
    state.loading = false;
    state.noIp = ip.isEmpty();
    self->rebuild();
}

QCoro::Task<> CheckIpPage::lookupThroughTunnel() {
    QPointer<CheckIpPage> self(this);
    const CheckIpLimits limits = limits_;
    // Selection, tunnel state and mode are copied into locals before the first wait, so the whole
    // run works with the values from its start even if the user picks another node meanwhile.
    std::optional<connection::ServerNode> server;
    QString region;
    if (nodes_ && nodes_->selection) {
        server = nodes_->selection->selected;
        region = nodes_->selection->region;
    }
    // The region of the node itself is more precise than that of the selection and replaces it
    // when it is not empty.
    if (server && server->region && !server->region->isEmpty()) region = *server->region;
    const bool masked = core::RemoteConfig::current().nodeRegionMasked;
    const QString code = core::languageCodeOf(region, true);
    // With the tunnel up, the map marks the centre of the node's country and no looked-up
    // position. If regions are masked there are no coordinates here and no country code below, so
    // the card does not reveal the location.
    const auto centre = masked ? std::nullopt : countryCentroid(code);
    auto* controller = nodes_ ? nodes_->vpnController() : connection::vpnController();
    const bool connected = controller && controller->connected;
    const bool globalMode = controller && connection::isGlobalMode(*controller);
    auto lookup = PublicIpLookup::current();
    auto ipv6 = core::withTimeout(ipv6ThroughTunnel(lookup, connected, globalMode, server, limits),
                                  limits.ipv6Lookup);
    QString ip;
    if (connected) {
        auto stun = firstStunAnswer(lookup, true, false, false);
        ip = co_await stun;
    }
    bool fromServer = false;
    // STUN gave nothing or was not asked, so the node's own address stands in. fromServer records
    // this for the label, and stays false if that is empty too.
    if (ip.isEmpty()) {
        auto own = serverIpv4Address(server, limits.serverLookup);
        ip = co_await own;
        fromServer = !ip.isEmpty();
    }
    auto infoTask = lookup->fetchIpInfo(false);
    const core::Json info = co_await infoTask;
    const AsnOrg org = parseAsnOrg(infoText(info, "org"));
    const auto v6 = co_await ipv6;
    if (!self || !self->stillShown()) co_return;
    auto& state = self->state_;
    state.ip = ip;
    state.ipFromServer = fromServer;
    state.countryCode = masked ? QString() : code;
    // City and region may be left over from a run without the tunnel and do not belong to the
    // node, so the card falls back to the country alone.
    state.city.clear();
    state.region.clear();
    state.ispName = org.name;
    state.asn = org.asn;
    state.latitude = centre ? std::optional(centre->first) : std::nullopt;
    state.longitude = centre ? std::optional(centre->second) : std::nullopt;
    // Comes after state.asn is set, for the comparison inside.
    applyIpv6Finding(state, v6.value_or(Ipv6Finding{}));
    state.loading = false;
    state.noIp = ip.isEmpty();
    self->rebuild();
}

QCoro::Task<> CheckIpPage::runConnectionTests() {
    if (!stillShown()) co_return;
    QPointer<CheckIpPage> self(this);
    // Gives this round its own number. If round 3 starts while answers of round 2 are still due,
    // those find 2 against 3 and are dropped.
    const int generation = ++state_.generation;
    // Resets the outer optional, which means pending; the rebuild that follows shows the spinners
    // before the first test starts.
    for (auto& row : state_.results) row.result.reset();
    rebuild();
    const CheckIpLimits limits = limits_;
    std::vector<QCoro::Task<>> tests;
    for (std::size_t i = 0; i < state_.results.size(); ++i) {
        // The lambda captures nothing on purpose: its object is gone at the end of this statement,
        // while the coroutine goes on and would read dead captures. Parameters are copied into the
        // coroutine and live as long as it does. The tests start here one after another and then
        // run side by side.
        tests.push_back([](QPointer<CheckIpPage> page, std::size_t index, ConnectionTarget target,
                           int run, CheckIpLimits within) -> QCoro::Task<> {
            auto testing = testConnectionTarget(target, within);
            const std::optional<int> result = co_await testing;
            if (!page || !page->stillShown() || page->state_.generation != run) co_return;
            if (index >= page->state_.results.size()) co_return;
            // Fills the outer optional even when the test brought no time, so the row turns from
            // pending to timed out and not back to pending.
            page->state_.results[index].result = result;
            // Each answer is drawn as it arrives, so quick sites do not wait for slow ones.
            page->rebuild();
        }(self, i, state_.results[i].target, generation, limits));
    }
    // Keeps the task open until the last test has ended; the page is not touched after this, so it
    // may be gone by then.
    co_await core::whenAll(std::move(tests));
}

}  // namespace kestro::service
