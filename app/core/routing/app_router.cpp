/*
 * Turns a location string into a page on one of two stacks: the root stack, or the shell stack
 * that lives inside one page of the root. A navigation runs the redirects, matches the path to a
 * table name, builds and pushes the page, then announces the location if it changed. entries_ maps
 * page widgets to their name and state, which the observers and the current-location getters read
 * back through entryOf. The shell is built on demand and goes away when the root is cleared, so
 * shell_ and shellRoute_ can be null between calls.
 */
#include "app/core/routing/app_router.h"

#include "app/core/base/analytics_service.h"
#include "app/core/base/app_log.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/service_registry.h"
#include "app/core/routing/page_stack.h"
#include "app/core/routing/route_hooks.h"
#include "app/core/routing/route_redirect.h"

#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <algorithm>

namespace kestro::core {

namespace {

const Logger appRouterLog("AppRouter");
const ContextValue<QPointer<AppRouter>> currentRouter;

QVariantMap queryMap(const QUrl& url) {
    QVariantMap map;
    const QUrlQuery query(url);
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        // The first value of a repeated key wins: "/login?name=a&name=b" gives name = a, where a
        // plain insert would keep b.
        if (!map.contains(key)) map.insert(key, value);
    }
    return map;
}

// The analytics route observer exists only with an analytics back-end.
void logScreenView(const QString& name) {
    if (name.isEmpty()) return;
    auto* analytics = services().find<AnalyticsService>();
    if (!analytics || !analytics->hasBackend()) return;
    analytics->logAnalyticsEvent(QStringLiteral("screen_view"),
                                 Json{{"screen_name", name.toStdString()}});
}

}  // namespace

// The shell observer is created here although its navigator comes later: it outlives the shells,
// so listeners connect once and keep hearing after a shell is rebuilt.
AppRouter::AppRouter(QWidget* host, QObject* parent)
    : QObject(parent),
      root_(new PageStack(host, this)),
      rootObserver_(new RouteObserver(this)),
      shellObserver_(new RouteObserver(this)) {
    observe(root_, rootObserver_);
    currentRouter.set(this);
}

AppRouter::~AppRouter() {
    // Another router may have registered itself since; its entry must survive the end of this one.
    if (currentRouter.get() == this) currentRouter.set(nullptr);
}

Navigator& AppRouter::rootNavigator() { return *root_; }

Navigator* AppRouter::shellNavigator() const { return shell_.data(); }

QWidget* AppRouter::contextWidget() const { return root_->host(); }

QWidget* AppRouter::overlay() const { return qobject_cast<QWidget*>(overlay_.data()); }

void AppRouter::setOverlay(QWidget* overlay) { overlay_ = overlay; }

AppRouter* AppRouter::current() { return currentRouter.get().data(); }

QString AppRouter::locationOfName(const QString& name) {
    if (name == QLatin1String("home")) return kHomeLocation;
    if (name == QLatin1String("init")) return kInitLocation;
    return QLatin1Char('/') + name;
}

// Splits a location without asking the redirects. "/login/?name=x" loses its trailing slash,
// becomes the child "login" and, if the table has that name, lands in the shell with query name =
// x. state.location keeps the string as given, so "/login" and "/login/" count as different
// locations in announce(). A nested path such as "/a/b" leaves the name empty, which later builds
// the not-found page.
AppRouter::Match AppRouter::match(const QString& location, const QVariant& extra) {
    Match result;
    const QUrl url(location);
    QString path = url.path();
    if (path.isEmpty()) path = kHomeLocation;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    result.state.location = location;
    result.state.query = queryMap(url);
    result.state.extra = extra;
    if (path == kInitLocation) {
        result.name = QStringLiteral("init");
    } else if (path == kHomeLocation || path == QLatin1String("/home")) {
        result.name = QStringLiteral("home");
        result.inShell = true;
    } else {
        const QString child = path.mid(1);
        if (!child.contains(QLatin1Char('/')) && routeTableNames().contains(child) &&
            child != QLatin1String("init") && child != QLatin1String("home")) {
            result.name = child;
            result.inShell = true;
        }
    }
    return result;
}

// Follows redirects until the location settles. The general redirect is asked first; the route's
// own redirect is asked once the general one leaves the location alone, and its target goes
// through the general one again. With a limit of 5 the loop makes up to six passes: five redirects
// can be followed and the sixth pass may still accept the result, but a sixth redirect ends in no
// match.
std::optional<AppRouter::Match> AppRouter::matchAfterRedirects(const QString& location,
                                                               const QVariant& extra) const {
    QString current = location;
    for (int redirects = 0; redirects <= kRedirectLimit;) {
        std::optional<QString> next = routeRedirect(current, extra);
        Match found = match(next && *next != current ? *next : current, extra);
        if (!next || *next == current) {
            const RouteRedirect own = found.name.isEmpty() ? nullptr : routeRedirectFor(found.name);
            next = own ? own(extra) : std::nullopt;
            // Names are compared, not locations: a route whose own redirect points back at itself,
            // perhaps with another query, has settled and keeps the location it was found with.
            if (!next || match(*next, extra).name == found.name) return found;
        }
        current = *next;
        ++redirects;
    }
    appRouterLog.warning(QStringLiteral("too many redirects for %1").arg(location));
    return std::nullopt;
}

std::optional<QString> AppRouter::resolve(const QString& location, const QVariant& extra) const {
    const auto found = matchAfterRedirects(location, extra);
    if (!found) return std::nullopt;
    return found->state.location;
}

QWidget* AppRouter::buildPage(const Match& match, QWidget* parent) {
    // The not-found screen is built without the parent; PageStack::push moves it into the host.
    if (match.name.isEmpty()) return routeHooks().notFoundScreen();
    return buildRouteScreen(match.name, match.state, parent);
}

// Does nothing while a shell stands, so callers may ask before any use of shell_.
void AppRouter::ensureShell() {
    if (shell_ && shellRoute_ && root_->depth() > 0) return;
    auto* frame = new QWidget;
    frame->setObjectName(QStringLiteral("navigationShell"));
    auto* host = new QWidget;
    host->setObjectName(QStringLiteral("shellNavigatorHost"));
    QWidget* view = nullptr;
    if (routeHooks().wrapShell) view = routeHooks().wrapShell(host);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view ? view : host);
    // The stack is a child of its own host widget, so it is destroyed with it and shell_ then
    // reads null by itself.
    shell_ = new PageStack(host, host);
    observe(shell_, shellObserver_);
    shellRoute_ = root_->push(frame, Route::Kind::Page);
}

void AppRouter::clearRoot(bool keepShell) {
    if (!keepShell) {
        while (Route* top = root_->currentRoute()) root_->remove(top);
        // Removed widgets are deleted later, so these pointers would still look valid for now.
        // Without clearing them, ensureShell() would keep the dying shell and the next page would
        // be pushed into it.
        shell_.clear();
        shellRoute_.clear();
        return;
    }
    // Pages above the shell go with the dialogs over them; dialogs over the shell itself
    // stay, as they do over any page that stays.
    const auto& routes = root_->routes();
    const auto shell = std::find(routes.begin(), routes.end(), shellRoute_.data());
    if (shell == routes.end()) return;
    // With shell, dialog A, page P, dialog B on the root, the search stops at P: B and then P
    // leave, A stays.
    const auto firstPage = std::find_if(std::next(shell), routes.end(), [](const Route* route) {
        return route->kind() == Route::Kind::Page;
    });
    // A copy, because remove() changes the stack while the loop runs.
    const std::vector<Route*> leaving(firstPage, routes.end());
    for (auto it = leaving.rbegin(); it != leaving.rend(); ++it) root_->remove(*it);
}

bool AppRouter::initPageShown() const {
    // The topmost page of the root navigator; the dialogs over it do not count.
    const auto& routes = root_->routes();
    for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
        if ((*it)->kind() != Route::Kind::Page) continue;
        const RouteEntry* entry = entryOf(*it);
        return entry && entry->name == QLatin1String("init");
    }
    return false;
}

bool AppRouter::landsOnShownInitPage(const std::optional<Match>& found) const {
    return found && !found->inShell && found->name == QLatin1String("init") && initPageShown();
}

Route* AppRouter::pushMatch(const Match& match, bool replaceTop) {
    PageStack* target = root_;
    if (match.inShell) {
        ensureShell();
        target = shell_;
    }
    QWidget* page = buildPage(match, target->host());
    // Read before the push, which makes the new page the current route.
    Route* previous = target->currentRoute();
    // Recorded before the push, so the observers see the name.
    if (!match.name.isEmpty()) entries_.insert(page, RouteEntry{match.name, match.state});
    // The entry outlives the pop, since the widget is deleted later, and routePopped handlers can
    // still read the name. It must go with the widget, or a new page at the same address could be
    // taken for the old one.
    connect(page, &QObject::destroyed, this, [this, page] { entries_.remove(page); });
    Route* route = target->push(page, Route::Kind::Page);
    // The old page leaves after the new one is in, so the stack never runs empty. The shell route
    // is spared: replacing it would take its whole stack along.
    if (replaceTop && previous && previous != shellRoute_) target->remove(previous);
    return route;
}

void AppRouter::go(const QString& location, const QVariant& extra) {
    const auto found = matchAfterRedirects(location, extra);
    if (landsOnShownInitPage(found)) return;  // its start sequence runs once
    // Past the redirect limit the not-found page stands alone on the root; it has no entry, so the
    // current location becomes empty.
    if (!found) {
        clearRoot(false);
        pushMatch(Match{}, false);
        announce();
        return;
    }
    if (!found->inShell) {
        clearRoot(false);
        pushMatch(*found, false);
        announce();
        return;
    }
    const bool shellShown = shell_ && shellRoute_;
    clearRoot(shellShown);
    ensureShell();
    // Keep the home page at the bottom of the shell when it is there already.
    Route* bottom = nullptr;
    // Empties the shell down to a home page at the very bottom. From home, a, b a go to "/c" gives
    // home, c; from a alone, a is removed and home is pushed before c.
    while (Route* top = shell_->currentRoute()) {
        const RouteEntry* entry = entryOf(top);
        if (shell_->depth() == 1 && entry && entry->name == QLatin1String("home")) {
            bottom = top;
            break;
        }
        shell_->remove(top);
    }
    if (found->name == QLatin1String("home")) {
        if (bottom) {
            // The home widget is kept, not rebuilt; its recorded state alone takes the new
            // location, query and extra.
            entries_[bottom->widget()].state = found->state;
        } else {
            pushMatch(*found, false);
        }
    } else {
        if (!bottom) {
            Match home = match(kHomeLocation, extra);
            // The extra was meant for the target page, not for the home page slipped in beneath
            // it.
            home.state.extra = QVariant();
            pushMatch(home, false);
        }
        pushMatch(*found, false);
    }
    announce();
}

void AppRouter::goNamed(const QString& name, const QVariant& extra) {
    go(locationOfName(name), extra);
}

// A location without a match goes to the root stack, above the shell, so popping the not-found
// page brings the shell back.
Route* AppRouter::push(const QString& location, const QVariant& extra) {
    const auto found = matchAfterRedirects(location, extra);
    if (landsOnShownInitPage(found)) return nullptr;
    Route* route = pushMatch(found ? *found : Match{}, false);
    announce();
    return route;
}

Route* AppRouter::pushNamed(const QString& name, const QVariant& extra) {
    return push(locationOfName(name), extra);
}

void AppRouter::pushReplacementNamed(const QString& name, const QVariant& extra) {
    const auto found = matchAfterRedirects(locationOfName(name), extra);
    if (landsOnShownInitPage(found)) return;
    pushMatch(found ? *found : Match{}, true);
    announce();
}

bool AppRouter::canPop() const {
    // The shell route itself must not be popped, even with another page below it, as after a push
    // from the init page. While it is on top, the shell's own stack decides: home alone gives
    // false, home with login above it gives true.
    if (root_->currentRoute() != shellRoute_ && root_->canPop()) return true;
    return shell_ && root_->currentRoute() == shellRoute_ && shell_->canPop();
}

bool AppRouter::pop(std::optional<QVariant> result) {
    bool popped = false;
    if (root_->currentRoute() != shellRoute_ && root_->canPop()) {
        popped = root_->pop(std::move(result));
    } else if (shell_ && root_->currentRoute() == shellRoute_) {
        popped = shell_->pop(std::move(result));
    }
    if (popped) announce();
    return popped;
}

void AppRouter::close(Route* route, std::optional<QVariant> result) {
    for (PageStack* stack : {root_, shell_.data()}) {
        if (!stack) continue;
        const auto& routes = stack->routes();
        // The route is compared by address alone, so one that already left both stacks matches
        // nothing and the call has no effect.
        if (std::find(routes.begin(), routes.end(), route) == routes.end()) continue;
        stack->remove(route, std::move(result));
        announce();
        return;
    }
}

// The result points into entries_; do not hold it across a push or the destruction of a page.
const RouteEntry* AppRouter::entryOf(const Route* route) const {
    if (!route || !route->widget()) return nullptr;
    const auto it = entries_.find(route->widget());
    return it == entries_.end() ? nullptr : &*it;
}

Route* AppRouter::routeOf(const QWidget* widget) const {
    if (!widget) return nullptr;
    for (const PageStack* stack : {root_, shell_.data()}) {
        if (!stack) continue;
        for (Route* route : stack->routes()) {
            if (route->widget() == widget) return route;
        }
    }
    return nullptr;
}

QString AppRouter::currentRouteName() const {
    const Route* top = topPage();
    const RouteEntry* entry = top ? entryOf(top) : nullptr;
    return entry ? entry->name : QString();
}

const Route* AppRouter::topPage() const {
    // Dialogs do not change the location: the page below them counts.
    auto topPageOf = [](const PageStack* stack) -> const Route* {
        const auto& routes = stack->routes();
        for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
            if ((*it)->kind() == Route::Kind::Page) return *it;
        }
        return nullptr;
    };
    const Route* top = topPageOf(root_);
    // A page above the shell wins over the shell's pages; otherwise the shell page stands for the
    // topmost page inside it.
    if (top && top == shellRoute_ && shell_) return topPageOf(shell_);
    return top;
}

QString AppRouter::currentLocation() const {
    const Route* top = topPage();
    const RouteEntry* entry = top ? entryOf(top) : nullptr;
    return entry ? entry->state.location : QString();
}

void AppRouter::observe(Navigator* navigator, RouteObserver* observer) {
    // Root pushes are logged before the observer's signal, shell pushes after it.
    const bool analyticsFirst = navigator == root_;
    connect(navigator, &Navigator::routePushed, this,
            [this, observer, analyticsFirst](Route* route) {
                const RouteEntry* entry = entryOf(route);
                const QString name = entry ? entry->name : QString();
                if (analyticsFirst) logScreenView(name);
                emit observer->didPush(name, QString());
                if (!analyticsFirst) logScreenView(name);
            });
    connect(
        navigator, &Navigator::routePopped, this, [this, observer](Route* route, Route* revealed) {
            // The route has already left the stack, but its widget still exists, so its entry can
            // be found.
            const RouteEntry* entry = entryOf(route);
            const RouteEntry* below = entryOf(revealed);
            emit observer->didPop(entry ? entry->name : QString(), below ? below->name : QString());
        });
}

void AppRouter::announce() {
    const QString location = currentLocation();
    if (location == lastLocation_) return;
    // Stored before the signal, so a listener that navigates again compares against the new
    // location.
    lastLocation_ = location;
    emit locationChanged(location);
}

}  // namespace kestro::core
