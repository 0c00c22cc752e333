/*
 * Fills in missing logos of the popular sites by asking the server and writing the answers into
 * the live remote config. `loadPopularSiteLogos` starts one `fetchSiteLogo` per eligible entry;
 * each goes through `fetchWebLogo`, whose answer `webLogoFromResult` turns into text or an error.
 * The result returns through `onDone` with the entry's index, which ties it both to the list
 * position and to `loadingIndexes_`. The config list can be replaced while requests are out, so
 * the loader reads from its own copy and checks the live list before a write.
 */
#include "app/engagement/site_logos.h"

#include "app/core/base/app_log.h"
#include "app/core/base/async.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/service/api_client.h"

#include <QPointer>

#include <memory>
#include <vector>

namespace kestro::engagement {

namespace {

using core::Json;

const core::Logger siteLogosLog("SiteLogos");

// The held list's identity: its storage, which `applyRemoteConfig` replaces with a new one.
const void* popularSitesIdentity() {
    const Json& sites = core::RemoteConfig::current().popularSites;
    // The address is that of the array inside the Json value: editing an entry keeps it, while a
    // newly built array normally has another.
    return sites.is_array() ? static_cast<const void*>(&sites.get_ref<const Json::array_t&>())
                            : nullptr;
}

QString firstAlias(const Json& site) {
    const auto aliases = site.find("aliasURL");
    if (aliases == site.end() || !aliases->is_array() || aliases->empty()) return {};
    const Json& first = aliases->front();
    return first.is_string() ? core::fromStd(first.get<std::string>()) : QString();
}

bool siteHasAliases(const Json& site) {
    const auto aliases = site.find("aliasURL");
    return aliases != site.end() && aliases->is_array() && !aliases->empty();
}

// A logo of another type than text, such as a number, counts as present and is left alone.
bool siteLogoMissing(const Json& site) {
    const auto logo = site.find("logo");
    return logo == site.end() || logo->is_null() ||
           (logo->is_string() && logo->get_ref<const std::string&>().empty());
}

service::ApiOutcome<QString> webLogoFailure(const QString& message) {
    return {service::ApiException(std::nullopt, message, message)};
}

}  // namespace

service::ApiOutcome<QString> webLogoFromResult(const core::Json& result) {
    if (!result.is_object()) return webLogoFailure(QStringLiteral("web logo: no answer"));
    // Looked at before "data", so an answer that holds both is a failure.
    if (const auto error = result.find("error"); error != result.end()) {
        return {service::apiExceptionFromError(*error)};
    }
    const auto data = result.find("data");
    if (data == result.end() || !data->is_object()) {
        return webLogoFailure(QStringLiteral("web logo: the answer holds no data"));
    }
    if (core::jsonString(*data, "status") != QLatin1String("ok")) {
        return webLogoFailure(core::jsonString(*data, "reason"));
    }
    const auto logo = data->find("base64_logo");
    // No logo is a success with empty text, which callers tell apart from a failure by `ok()`.
    if (logo == data->end() || logo->is_null()) return {QString()};
    if (!logo->is_string()) return webLogoFailure(QStringLiteral("web logo: the logo is not text"));
    return {core::fromStd(logo->get<std::string>())};
}

QCoro::Task<service::ApiOutcome<QString>> fetchWebLogo(service::ApiClient& client, QString link) {
    // The client comes in by reference, so this hold stays in the coroutine frame until the
    // request has ended.
    const auto held = service::holdClient(client);
    service::RequestOptions options;
    options.params = core::Json{{"url", core::toStd(link)}};
    // A POST on every server version, where the host's kind would make it a GET on "1".
    options.kind = QStringLiteral("post");
    auto request = service::apiRequest(client, kWebLogoPath, std::move(options));
    const core::Json result = co_await request;
    co_return webLogoFromResult(result);
}

QCoro::Task<> fetchSiteLogo(core::Translator& translator, service::ApiClient& client, int index,
                            QString url, std::function<void(QString logo, int index)> onDone,
                            SiteLogoLimits limits) {
    const auto held = service::holdClient(client);
    // The translator may be destroyed during the wait, so it is reached through this pointer
    // afterwards and not through the reference.
    QPointer<core::Translator> model(&translator);
    QString logo;
    auto fetch = fetchWebLogo(client, url);
    // An empty outcome means that the limit passed. That case is only logged, while an answered
    // failure also goes to the translator.
    const auto outcome = co_await core::withTimeout(std::move(fetch), limits.fetch);
    if (!outcome) {
        siteLogosLog.debug(QStringLiteral("Error fetching web logo, web logo fetch timed out"));
    } else if (outcome->ok()) {
        if (!outcome->data().isEmpty()) logo = outcome->data();
    } else {
        siteLogosLog.debug(QStringLiteral("Failed to fetch web logo for %1: %2")
                               .arg(url, outcome->error().textForm()));
        if (model) {
            model->handleTranslationLoadError(
                core::Error{QStringLiteral("web_logo"), outcome->error().message()},
                [](core::Error) {});
        }
    }
    // Timeout, failure and success all arrive here, so the index is reported even when `logo`
    // stayed empty; otherwise the site would keep its loading mark.
    if (onDone) onDone(logo, index);
}

PopularSiteLogoLoader::PopularSiteLogoLoader(QObject* parent, SiteLogoLimits limits)
    : QObject(parent), limits_(limits) {}

QCoro::Task<> PopularSiteLogoLoader::loadPopularSiteLogos() {
    QPointer<PopularSiteLogoLoader> self(this);
    auto client = core::services().share<service::ApiClient>();  // shared: used after waits
    if (!client) {
        siteLogosLog.warning(QStringLiteral("no API client; popular-site logos not fetched"));
        co_return;
    }
    // Identity and copy are taken with no wait between them, so both describe the same list.
    const void* list = popularSitesIdentity();
    const auto read = std::make_shared<const Json>(core::RemoteConfig::current().popularSites);
    auto onDone = [self, list, read](QString logo, int index) {
        auto& sites = core::RemoteConfig::current().popularSites;
        const auto at = static_cast<std::size_t>(index);
        // A list replaced meanwhile is not written to by position: the entry must be the one
        // the fetch was started for.
        const bool sameEntry = popularSitesIdentity() == list && sites.is_array() &&
                               at < sites.size() && sites[at].is_object() &&
                               sites[at].value("name", Json()) == (*read)[at].value("name", Json());
        // If the list is replaced while index 2 is being fetched, the logo is dropped, yet 2 still
        // leaves `loadingIndexes_` below. The name comparison also covers a new array that was
        // given the old one's address.
        if (!logo.isEmpty() && sameEntry) sites[at]["logo"] = core::toStd(logo);
        // `remove` is true only while the index is still held, so overlapping runs over the same
        // site signal its end once.
        if (self && self->loadingIndexes_.remove(index)) emit self->loadingChanged();
    };
    std::vector<QCoro::Task<>> started;
    const Json& sites = *read;
    if (sites.is_array()) {
        for (std::size_t i = 0; i < sites.size(); ++i) {
            const Json& site = sites[i];
            if (!site.is_object() || !siteHasAliases(site) || !siteLogoMissing(site)) continue;
            // Inserted before the fetch starts, because a QCoro task runs at once up to its first
            // wait and could call `onDone` before it is stored.
            loadingIndexes_.insert(static_cast<int>(i));
            started.push_back(fetchSiteLogo(core::Translator::instance(), *client,
                                            static_cast<int>(i), firstAlias(site), onDone,
                                            limits_));
        }
    }
    if (!started.empty()) emit loadingChanged();
    // The fetches already run side by side, so awaiting them in turn takes about as long as the
    // slowest, not the sum.
    for (auto& task : started) co_await task;
    // The loader may have been destroyed during the waits; up to here only locals are used after
    // them.
    if (!self) co_return;
    // Also emitted when no site needed a fetch, but not after the early return without a client.
    emit rebuildRequested();
}

}  // namespace kestro::engagement
