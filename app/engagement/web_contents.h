#pragma once

#include "app/core/base/json.h"
#include "app/core/config/remote_config_steps.h"
#include "app/service/api_result.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kestro::service {
class ApiClient;
}

namespace kestro::engagement {

// One server-managed content item (ad, tour, top site, FAQ entry): its fields as the server
// sends them, a JSON object of texts, numbers and nulls.
using WebContentItem = core::Json;

inline const QString kWebContentsPath = QStringLiteral("/api/v3/web-contents");

// The items of one answer.
struct WebContentList {
    std::vector<WebContentItem> items;
    // False when the answer's one-line text form held an element that is not an object: the
    // items before it are here, and a loader drops the whole answer.
    bool complete = true;
};

// The list a successful answer carries. Off own-TCP hosts "data" may be a one-line text of a
// JSON array; otherwise the list is "data"."content", every element an object. Anything
// else gives an empty list.
[[nodiscard]] WebContentList webContentsFromAnswer(const core::Json& answer, bool ownTcpHost);

struct WebContentRequest {
    QString language;  // as the translator names it ("zh_hans")
    QString contentType;
    bool normaliseLanguage = true;  // "_" goes out as "-"
    core::OptionalLimit limit;
};

// Fetches one content type in one language; a failed answer is the ApiException, after one
// more try with the language as given when the normalised one was not found (404).
QCoro::Task<service::ApiOutcome<WebContentList>> fetchWebContents(service::ApiClient& client,
                                                                  WebContentRequest request);

// The text content of an HTML value: references decoded, markup dropped.
[[nodiscard]] QString htmlToText(const QString& value);

// Points relative and "internal:" links of server content at the official site or the API
// host's web-content proxy. Null stays none; a value that is no text comes back as its text
// form unchanged. In plain mode the value is first made plain text.
[[nodiscard]] std::optional<QString> rewriteWebContentLinks(const core::Json& value,
                                                            bool htmlMode = false,
                                                            bool preferOfficialSite = true);

// The bases the rewriting uses, as they stand now (tests and the rewriting itself).
struct WebContentBases {
    std::optional<QString> apiBase;
    std::optional<QString> officialBase;  // "scheme://host/"
    QString language;                     // "-" in place of "_"
    QString proxy;
    QString proxyLanguage;
    QString root;
    QString internal;
};
[[nodiscard]] WebContentBases webContentBases(bool preferOfficialSite);

// "scheme://host/" of the configured official site ("https" when it names no scheme); none
// when the value is empty or names no host.
[[nodiscard]] std::optional<QString> officialSiteBase(const QString& configured);

// Who is asking, for the filters every loader applies.
struct WebContentAudience {
    QString brandKey;
    QString channel;
    QString appVersion;
    [[nodiscard]] static WebContentAudience current();
};

// The filters the loaders share, in their order; true keeps the item.
[[nodiscard]] bool isWithinVersionRange(const WebContentItem& item, const QString& appVersion);
[[nodiscard]] bool isForThisApp(const WebContentItem& item, const QString& brandKey);
[[nodiscard]] bool isForThisChannel(const WebContentItem& item, const QString& channel);
[[nodiscard]] bool passesSharedFilters(const WebContentItem& item,
                                       const WebContentAudience& audience, bool checkVersion);

// A field's text split at "|" (an absent field reads as "").
[[nodiscard]] QStringList splitContentField(const WebContentItem& item, std::string_view field,
                                            bool keepEmpty);
// A field's text: texts as they are, numbers in their text form, absent and null as "".
[[nodiscard]] QString contentFieldText(const WebContentItem& item, std::string_view field);

}  // namespace kestro::engagement
