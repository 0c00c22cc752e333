#pragma once

#include "app/engagement/web_contents.h"
#include "app/service/freshness_marks.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace kestro::engagement {

// One load of a server-managed list in one language, as every catalogue loads it.
struct WebContentLoad {
    QString key;  // the freshness key
    WebContentRequest request;
    service::RefreshOptions freshness;
};

enum class WebContentLoadResult {
    Fresh,       // nothing asked: the held list is fresh or a load runs
    Installed,   // the whole answer went to `install` and is marked fetched
    Failed,      // no answer; `error` says why
    Incomplete,  // an element was no object: the held list stays
};

struct WebContentLoadOutcome {
    WebContentLoadResult result = WebContentLoadResult::Fresh;
    QString error;  // the failure's message
};

// Fetches the list unless it is fresh, keeping the key in flight meanwhile; only an answer read
// whole is handed to `install` (which swaps it in) and then marked fetched.
QCoro::Task<WebContentLoadOutcome> loadWebContentList(
    WebContentLoad load, std::function<void(const std::vector<WebContentItem>& items)> install);

}  // namespace kestro::engagement
