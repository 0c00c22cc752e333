/*
 * Opens a link either outside the app through the launcher or inside it as a route. openLink fills
 * the placeholders, asks canOpenLink, and hands an openable link to launchLink, which logs the
 * event and launches. Whatever the launcher cannot take is tried as a route name. The launcher is
 * held per context and made on first use, unless setUrlLauncher put one in before.
 */
#include "app/engagement/link_opener.h"

#include "app/core/base/analytics_service.h"
#include "app/core/base/app_log.h"
#include "app/core/base/deployment_profile.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/open_route.h"
#include "app/engagement/outside_route.h"
#include "app/platform/url_launcher.h"

#include <QPointer>

namespace kestro::engagement {

namespace {

const core::Logger linkOpenerLog("LinkOpener");
const core::ContextValue<std::shared_ptr<platform::UrlLauncher>> contextLauncher{};
constexpr int kHttpPort = 80;

// The context's launcher, the desktop's unless one was put in.
std::shared_ptr<platform::UrlLauncher> sharedLauncher() {
    auto& held = contextLauncher.ref();
    if (!held) {
        held = std::make_shared<platform::DesktopUrlLauncher>(
            core::deploymentProfile().stringList(core::ProfileKey::ExtraLinkSchemes));
    }
    return held;
}
constexpr int kHttpsPort = 443;

QString filledLink(const QString& link, bool raw) {
    if (raw) return link;
    return core::Translator::instance().fillPlaceholders(link, core::Json::object(),
                                                         core::PlaceholderMode::Link);
}

// A relative link such as "#home" is a valid QUrl and passes; whether it can be opened is left to
// the launcher.
std::optional<QUrl> parsedLink(const QString& link) {
    if (link.isEmpty()) return std::nullopt;
    const QUrl url(link);
    if (!url.isValid()) return std::nullopt;
    return url;
}

void logLinkEvent(const QString& type, const QUrl& url, const core::Json& extra) {
    core::Json parameters{{"url", core::toStd(linkEventAddress(url))}};
    if (extra.is_object()) {
        // Extra parameters are written after the address, so an extra named "url" replaces it.
        for (const auto& [key, value] : extra.items()) parameters[key] = value;
    }
    if (auto* analytics = core::services().find<core::AnalyticsService>()) {
        analytics->logAnalyticsEvent(type, std::move(parameters));
    }
}

}  // namespace

platform::UrlLauncher& urlLauncher() { return *sharedLauncher(); }

// Putting in a null launcher makes sharedLauncher create the desktop's again on its next use.
void setUrlLauncher(std::shared_ptr<platform::UrlLauncher> launcher) {
    contextLauncher.set(std::move(launcher));
}

// Query, fragment and user info are left out of the logged address. Port 8443 adds ":8443", while
// 80, 443 or no port, which QUrl reports as -1, adds nothing.
QString linkEventAddress(const QUrl& url) {
    QString address = url.scheme() + QStringLiteral("://") + url.host();
    const int port = url.port();
    if (port > 0 && port != kHttpPort && port != kHttpsPort) {
        address += QLatin1Char(':') + QString::number(port);
    }
    return address + url.path();
}

QCoro::Task<bool> launchExternalUrl(QUrl url) {
    // The shared pointer keeps the launcher alive across the wait, even if setUrlLauncher replaces
    // it meanwhile.
    const std::shared_ptr<platform::UrlLauncher> launcher = sharedLauncher();
    auto launch = launcher->launch(std::move(url));
    const bool launched = co_await launch;
    co_return launched;
}

QCoro::Task<bool> canOpenLink(std::optional<QString> link, bool raw) {
    if (!link) co_return false;
    const auto url = parsedLink(filledLink(*link, raw));
    if (!url) co_return false;
    co_return urlLauncher().canLaunch(*url);
}

QCoro::Task<bool> launchLink(std::optional<QString> link, LaunchLinkOptions options) {
    if (!link) co_return false;
    const auto url = parsedLink(filledLink(*link, options.raw));
    if (!url) co_return false;
    // The event is logged before the launch answers, so a failed launch is counted too.
    const QString type = options.eventType.value_or(kDefaultLinkEvent);
    // An unset event type means the default one; a type set to an empty text turns logging off for
    // this launch.
    if (!type.isEmpty()) logLinkEvent(type, *url, options.extraParameters);
    auto launch = launchExternalUrl(*url);
    const bool launched = co_await launch;
    co_return launched;
}

QCoro::Task<bool> openLink(std::optional<QString> link, OpenLinkOptions options) {
    QPointer<QWidget> context(options.context);
    // Tells a caller that gave no widget from one whose widget was destroyed during the waits.
    // Only the first may fall back to the router's widget; for the second no route is opened.
    const bool hadContext = options.context != nullptr;
    std::optional<QString> filled;
    if (link) filled = filledLink(*link, options.raw);
    // The link is already filled, so it goes on as raw here and in launchLink; otherwise its
    // placeholders would be filled a second time.
    auto asking = canOpenLink(filled, true);
    const bool openable = co_await asking;
    if (openable) {
        auto launch =
            launchLink(filled, LaunchLinkOptions{true, options.extraParameters, options.eventType});
        const bool launched = co_await launch;
        if (!launched) linkOpenerLog.debug(QStringLiteral("the launcher did not open a link"));
        // True means the link was one for the launcher, not that it opened; a failed launch does
        // not fall through to the routes.
        co_return true;
    }
    if (!filled || filled->isEmpty()) co_return false;
    QString name = *filled;
    // Only one leading # is taken off: "#home" becomes the route name "home".
    if (name.startsWith(QLatin1Char('#'))) name.remove(0, 1);
    QWidget* where = context.data();
    if (!hadContext) {
        auto* router = core::AppRouter::current();
        where = router ? router->contextWidget() : nullptr;
    }
    if (!where) co_return false;
    core::OpenRouteOptions routeOptions;
    routeOptions.external = false;  // a name that is no route must not come back here
    auto opening = openOutsideRoute(name, where, routeOptions);
    co_await opening;
    // False also after a route was opened, so callers cannot read it as a failure.
    co_return false;
}

}  // namespace kestro::engagement
