/*
 * Runs one load of a content list: checks freshness, marks the key as in flight, fetches, installs
 * and marks as fetched. The flag is set before the first wait, and each path after the fetch
 * clears it.
 */
#include "app/engagement/web_content_load.h"

#include "app/core/base/service_registry.h"
#include "app/service/api_client.h"

namespace kestro::engagement {

QCoro::Task<WebContentLoadOutcome> loadWebContentList(
    WebContentLoad load, std::function<void(const std::vector<WebContentItem>& items)> install) {
    auto client = core::services().share<service::ApiClient>();  // shared: used after waits
    if (!client) co_return WebContentLoadOutcome{};
    if (!service::needsRefresh(*client, load.key, load.freshness))
        co_return WebContentLoadOutcome{};

    service::setInFlight(*client, load.key, true);
    // Copied now, because the next line moves the request away and the mark needs the language
    // later.
    const QString language = load.request.language;
    auto fetching = fetchWebContents(*client, std::move(load.request));
    auto fetched = co_await fetching;
    if (!fetched.ok() || !fetched.data().complete) {
        service::setInFlight(*client, load.key, false);
        if (fetched.ok()) co_return WebContentLoadOutcome{WebContentLoadResult::Incomplete, {}};
        co_return WebContentLoadOutcome{WebContentLoadResult::Failed, fetched.error().message()};
    }
    // Installing comes first, so the key is not marked fetched before its list is in place.
    install(fetched.data().items);
    service::MarkOptions mark;
    mark.language = language;
    service::markFetched(*client, load.key, mark);
    service::setInFlight(*client, load.key, false);
    co_return WebContentLoadOutcome{WebContentLoadResult::Installed, {}};
}

}  // namespace kestro::engagement
