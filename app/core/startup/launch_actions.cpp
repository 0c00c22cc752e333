/*
 * Decides which outside links may open the app and turns a link into router calls. The listener
 * holds each received link until start-up is signalled, filters it, then hands it on with `init`
 * false; the link the program began with is only stored, to be read back later. Handling a link
 * has two phases: one `go` to the link's own path, then its "push" routes opened in order. Both
 * phases read the same URL, so when the version window swaps in the fallback, the first link's
 * pushes are dropped with it.
 */
#include "app/core/startup/launch_actions.h"

#include "app/core/base/app_identity.h"
#include "app/core/base/app_log.h"
#include "app/core/base/error_report.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/config/config_ports.h"
#include "app/core/config/remote_config.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/open_route.h"
#include "app/core/routing/route_hooks.h"
#include "app/core/routing/route_redirect.h"
#include "app/platform/app_links.h"

#include <QPointer>
#include <QUrl>
#include <QUrlQuery>

namespace kestro::core {

namespace {

const ContextValue<QString> launchLink{QStringLiteral("/")};
const ContextValue<LaunchActionHooks> launchActionHookSlot;

// Only the first path segment is compared with these, and one is removed at most: "/open/launch/x"
// becomes "/launch/x".
const QStringList kActionPrefixes = {"open", "launch", "launchapp"};
const QStringList kMenuResolvedNames = {"liveChat", "telegram",       "telegramGroup",
                                        "website",  "featureRequest", "bugReport"};

}  // namespace

// Hosts and segments are compared whole: the paths "/open" and "/open/x" qualify, "/opening" does
// not.
bool isUniversalLink(const QString& link) {
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https")) return false;
    const QString host = url.host().toLower();
    if (host.isEmpty()) return false;
    const QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.isEmpty() || segments.first() != QLatin1String("open")) return false;
    const QString officialWeb = RemoteConfig::current().officialWebDomain;
    // fromUserInput lets the configured domain be written with or without a scheme. An empty
    // setting skips this test, which leaves the decision to the known API hosts.
    if (!officialWeb.isEmpty() && QUrl::fromUserInput(officialWeb).host().toLower() == host) {
        return true;
    }
    return configPorts().isKnownApiHost(host);
}

QString initialLaunchLink() { return launchLink.get(); }

void setInitialLaunchLink(const QString& link) { launchLink.set(link); }

LaunchActionHooks& launchActionHooks() { return launchActionHookSlot.ref(); }

QCoro::Task<> handleLaunchAction(QString link, bool init) {
    AppRouter* router = AppRouter::current();
    QPointer<QWidget> context(router ? router->contextWidget() : nullptr);
    if (!router || !context) {
        co_await reportError(
            QStringLiteral("navigator context %1 for %2 (init: %3)")
                .arg(router ? QStringLiteral("unmounted") : QStringLiteral("null"), link,
                     init ? QStringLiteral("true") : QStringLiteral("false")),
            QString());
        co_return;
    }
    // The router can be destroyed while this coroutine is suspended, so code that resumes after a
    // wait must test this pointer before touching it.
    QPointer<AppRouter> alive(router);

    QUrl url(link);
    QUrlQuery query(url);
    // Without a "fallback" item this is "/", so a link outside its version window then leads to
    // the root.
    const QUrl fallback(query.hasQueryItem(QStringLiteral("fallback"))
                            ? query.queryItemValue(QStringLiteral("fallback"), QUrl::FullyDecoded)
                            : QStringLiteral("/"),
                        QUrl::StrictMode);
    const auto& outside = launchActionHooks().versionOutsideRange;
    if (fallback.isValid() &&
        outside(query.queryItemValue(QStringLiteral("max_version"), QUrl::FullyDecoded),
                query.queryItemValue(QStringLiteral("min_version"), QUrl::FullyDecoded))) {
        url = fallback;
        query = QUrlQuery(url);
    }

    QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!segments.isEmpty() && kActionPrefixes.contains(segments.first())) segments.removeFirst();
    // Scheme and host play no part from here on: "/open/shop/7" gives "/shop/7", and a bare
    // "/open" gives "/".
    QString target = QLatin1Char('/') + segments.join(QLatin1Char('/'));

    // In a running app "/push" leaves the current screen alone and just opens the pushed routes.
    // At start-up home takes its place, as does the init route, which would otherwise lead back to
    // the splash.
    if (!(target == QLatin1String("/push") && !init)) {
        const QString queryPart =
            url.hasQuery() ? QLatin1Char('?') + url.query(QUrl::FullyEncoded) : QString();
        const QString fragmentPart =
            url.hasFragment() ? QLatin1Char('#') + url.fragment(QUrl::FullyEncoded) : QString();
        if (target == QLatin1String("/push") || (init && target == kInitLocation)) {
            target = kHomeLocation;
        }
        const RemoteConfig& config = RemoteConfig::current();
        QString destination = target + queryPart + fragmentPart;
        if (config.nodeRegionMasked && !routeHooks().isLoggedInAndValid() &&
            !config.anonymousStartPage.isEmpty()) {
            destination = QLatin1Char('/') + config.anonymousStartPage;
        }
        const QVariant extra =
            init ? QVariant(QVariantMap{{QStringLiteral("initialized"), true}}) : QVariant();
        // When the target is already showing with routes that can be popped, the detour through
        // home makes the second `go` a real change of location.
        if (router->currentLocation() == target && router->canPop()) {
            router->goNamed(QStringLiteral("home"), extra);
            co_await sleepFor(launchActionHooks().homeBeforeSameLocation);
            if (!alive) co_return;
            alive->go(destination, extra);
        } else {
            router->go(destination, extra);
        }
    }

    const QStringList pushed = query.allQueryItemValues(QStringLiteral("push"), QUrl::FullyDecoded);
    const auto items = query.queryItems(QUrl::FullyDecoded);
    for (QString name : pushed) {
        if (name.isEmpty()) continue;
        QVariantMap parameters;
        // A pushed route's parameters are the items that carry its name as prefix:
        // "push=chat&chat-id=5" opens "chat" with id = 5.
        const QString prefix = name + QLatin1Char('-');
        for (const auto& [key, value] : items) {
            if (key.startsWith(prefix)) parameters.insert(key.mid(prefix.size()), value);
        }
        if (kMenuResolvedNames.contains(name)) {
            // The parameters were collected under the name used in the link, so replacing it here
            // loses none. With no menu route the name is opened as it stands.
            if (auto route = routeHooks().menuItemRoute(name)) name = *route;
        }
        if (!alive) co_return;
        OpenRouteOptions options;
        if (!parameters.isEmpty()) options.parameters = parameters;
        co_await openRoute(name, alive->contextWidget(), options);
    }
}

QCoro::Task<> startDeepLinkListener(platform::AppLinks& links, QObject* owner) {
    QObject::connect(&links, &platform::AppLinks::linkReceived, owner, [](const QString& link) {
        auto initialized = appInitializedHandle();
        // The signal and link are passed as arguments, not captured: a coroutine's frame keeps its
        // parameters, while captures would die with this temporary lambda at the first suspension.
        spawnGuarded([](std::shared_ptr<OneShotSignal> signal, QString link) -> QCoro::Task<> {
            co_await signal->wait();
            if (!isUniversalLink(link)) {
                logDebug(QStringLiteral("app link ignored: not an opening link of ours"));
                co_return;
            }
            co_await handleLaunchAction(link, false);
        }(initialized, link));
    });
    // If the owner goes away before the initial link arrives, the answer is discarded and the
    // stored link stays as it was.
    QPointer<QObject> alive(owner);
    const auto initial = co_await links.initialLink();
    if (alive && initial && !initial->isEmpty()) setInitialLaunchLink(*initial);
}

}  // namespace kestro::core
