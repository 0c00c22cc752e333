/*
 * Connects link opening, HTML views, ads, tours, in-app messages, image caching and several
 * screens to the slots that lower layers call. Nothing is loaded here; each slot does its work
 * when it is called. Most shared models are read at that moment too, so they must exist before a
 * slot or route is used. Tasks are either handed back to the caller or spawned under a guard.
 */
#include "app/core/startup/engagement_hooks.h"

#include "app/account/account_hooks.h"
#include "app/account/user_model.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/remote_config_steps.h"
#include "app/core/config/translator.h"
#include "app/core/routing/route_hooks.h"
#include "app/core/routing/route_table.h"
#include "app/core/startup/shared_models.h"
#include "app/engagement/ad_catalog.h"
#include "app/engagement/html_content.h"
#include "app/engagement/in_app_messages.h"
#include "app/engagement/link_opener.h"
#include "app/engagement/local_notifications.h"
#include "app/engagement/pages/message_center_page.h"
#include "app/engagement/pages/sites_portal_page.h"
#include "app/engagement/tour_catalog.h"
#include "app/engagement/web_browser_page.h"
#include "app/service/host_discovery.h"
#include "app/support_chat/pages/contact_page.h"
#include "app/support_chat/pages/faq_page.h"
#include "app/support_chat/pages/help_page.h"
#include "app/ui_kit/kit_environment.h"
#include "app/ui_kit/network_image_cache.h"

namespace kestro::core {

namespace {

// An empty event name logs no event.
void openLinkWithEvent(const QString& link, const QString& eventName) {
    engagement::OpenLinkOptions options;
    options.eventType = eventName;
    // The lambda captures nothing and takes its values as parameters, because a coroutine keeps
    // its parameters in its own frame while captures would vanish with the temporary lambda.
    spawnGuarded([](QString target, engagement::OpenLinkOptions opening) -> QCoro::Task<> {
        auto open = engagement::openLink(std::move(target), std::move(opening));
        co_await open;
    }(link, std::move(options)));
}

}  // namespace

void installEngagementHooks() {
    routeHooks().openLink = openLinkWithEvent;

    auto& kit = ui_kit::kitEnvironment();
    kit.openLink = openLinkWithEvent;
    kit.htmlView = [](const QString& html, const ui_kit::HtmlStyleMap& overrides,
                      QWidget* parent) -> QWidget* {
        return new engagement::HtmlContent(html, overrides, false, parent);
    };

    auto& steps = remoteConfigSteps();
    // The result of loadAds goes back to the caller, whereas the tours below are started and left
    // to run on their own.
    steps.loadAds = [](QString language, OptionalLimit limit) {
        return engagement::loadAds(limit, std::move(language));
    };
    steps.loadTours = [](QString language, OptionalLimit limit) {
        spawnGuarded([](QString code, OptionalLimit within) -> QCoro::Task<> {
            auto loading = engagement::loadTours(within, std::move(code));
            const bool loaded = co_await loading;
            Q_UNUSED(loaded);
        }(std::move(language), limit));
    };
    // Set on the HostDiscovery that is current during installation, so that object has to exist by
    // now.
    service::HostDiscovery::current()->ports().failedAdUnits = [] {
        return engagement::failedAdUnitIds();
    };

    steps.refreshInAppMessages = [] {
        spawnGuarded(engagement::refreshInAppMessages(sharedModels().user));
    };

    auto& account = account::accountHooks();
    account.preloadAds = [] { engagement::preloadAds(); };
    // The spawned task receives the address of the model, so the model must outlive it.
    account.refreshInAppMessages = [](account::UserModel& model) {
        spawnGuarded(engagement::refreshInAppMessages(&model));
    };
    account.readMessageReadState = [] { return engagement::readMessageReadState(); };

    registerRouteScreen(QStringLiteral("inAppMessage"), [](const QVariantMap&) {
        return new engagement::MessageCenterPage(sharedModels().user);
    });

    registerRouteScreen(QStringLiteral("topSites"), [](const QVariantMap& arguments) {
        // A missing "afterConnect" argument yields an invalid QVariant, which reads as false.
        return new engagement::SitesPortalPage(
            arguments.value(QStringLiteral("afterConnect")).toBool(), sharedModels().bookmarks);
    });

    Translator::instance().hooks.precacheImage = [](QString url) {
        ui_kit::NetworkImageCache::current().precache(url);
    };

    registerRouteScreen(QStringLiteral("helpMenu"), [](const QVariantMap&) {
        return new support_chat::HelpPage(sharedModels().user);
    });
    registerRouteScreen(QStringLiteral("contact"), [](const QVariantMap&) {
        return new support_chat::ContactPage(sharedModels().user);
    });
    registerRouteScreen(QStringLiteral("faq"), [](const QVariantMap& arguments) {
        // A missing "contain" argument gives false. Any value present is turned into text first,
        // so a boolean and its text form pass through the same test.
        const QVariant contain = arguments.value(QStringLiteral("contain"));
        return new support_chat::FaqPage(
            arguments.value(QStringLiteral("title")).toString(),
            contain.isValid() && isTruthyConfigValue(std::optional<QString>(contain.toString())));
    });

    registerRouteScreen(QStringLiteral("webPage"), [](const QVariantMap& arguments) {
        // Without "initUrl" the page is given an empty address text.
        return new engagement::WebBrowserPage(
            arguments.value(QStringLiteral("initUrl")).toString());
    });
}

}  // namespace kestro::core
