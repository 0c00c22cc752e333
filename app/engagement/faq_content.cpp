/*
 * Turns a list of web content items into FAQ data and keeps it in the translator, filed by
 * language and then by category. loadFaqContent() asks for the list; when it arrives,
 * buildFaqContent() drops the items not meant for this brand and groups the rest, with
 * faqEntryFromItem() cleaning the HTML and links of one item. The result replaces that language's
 * old FAQ in one assignment, and the listeners are told afterwards.
 */
#include "app/engagement/faq_content.h"

#include "app/core/base/app_log.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/translator.h"
#include "app/engagement/web_content_load.h"
#include "app/service/api_client.h"
#include "app/service/freshness_marks.h"

#include <QPointer>

namespace kestro::engagement {

namespace {

const core::Logger faqContentLog("FaqContent");

// A missing field and one for which the rewriter gives no value both come out as JSON null, so the
// key is present in the entry either way.
core::Json faqRewritten(const WebContentItem& item, const char* field, bool htmlMode) {
    const auto found = item.find(field);
    if (found == item.end()) return core::Json(nullptr);
    const auto rewritten = rewriteWebContentLinks(*found, htmlMode);
    return rewritten ? core::Json(core::toStd(*rewritten)) : core::Json(nullptr);
}

}  // namespace

std::optional<core::Json> decodeFaqLinks(const QString& text) {
    // The text is a bare run of objects: {"uri": "a"}, {"uri": "b"} parses as JSON only once the
    // brackets make it an array of two.
    auto decoded = core::parseJson(QStringLiteral("[") + text + QStringLiteral("]"));
    if (!decoded || !decoded->is_array()) return std::nullopt;
    for (auto& element : *decoded) {
        if (!element.is_object()) continue;
        const auto uri = element.find("uri");
        if (uri != element.end()) {
            const auto rewritten = rewriteWebContentLinks(*uri, false);
            *uri = rewritten ? core::Json(core::toStd(*rewritten)) : core::Json(nullptr);
        }
        const auto title = element.find("title");
        // A null title stays null instead of becoming text.
        if (title != element.end() && !title->is_null()) {
            *title = core::toStd(htmlToText(core::jsonText(*title)));
        }
    }
    return std::move(*decoded);
}

core::Json faqEntryFromItem(const WebContentItem& item) {
    // Starts from a copy, so fields not treated below pass through unchanged; an item that is no
    // object starts empty.
    core::Json entry = item.is_object() ? item : core::Json::object();
    entry["field_category"] = core::toStd(htmlToText(contentFieldText(item, "field_category")));
    entry["title"] = core::toStd(htmlToText(contentFieldText(item, "title")));
    entry["body"] = faqRewritten(item, "body", true);
    entry["field_app_content"] = faqRewritten(item, "field_app_content", true);
    const auto links = item.find("field_links");
    if (links != item.end() && links->is_string() && !links->get<std::string>().empty()) {
        const QString text = core::jsonText(*links);
        auto decoded = decodeFaqLinks(text);
        entry["field_links"] = decoded ? std::move(*decoded) : core::Json(core::toStd(text));
    } else {
        entry["field_links"] = nullptr;
    }
    return entry;
}

core::Json buildFaqContent(const std::vector<WebContentItem>& items, const QString& brandKey) {
    core::Json categories = core::Json::object();
    for (const auto& item : items) {
        if (!item.is_object() || !isForThisApp(item, brandKey)) continue;
        core::Json entry = faqEntryFromItem(item);
        // Copied out before the entry is moved into its list, after which the category could no
        // longer be read from it.
        const std::string category = entry["field_category"].get<std::string>();
        if (!categories.contains(category)) categories[category] = core::Json::array();
        categories[category].push_back(std::move(entry));
    }
    return categories;
}

// Creates what is missing on the way, so a language without a FAQ gains an empty object just by
// being asked for. The reference points into the translator, so edits made through it stay there.
core::Json& currentFaqContent(core::Translator& translator) {
    auto& all = translator.faqContent;
    if (!all.is_object()) all = core::Json::object();
    auto& language = all[core::toStd(translator.language())];
    if (!language.is_object()) language = core::Json::object();
    return language;
}

QCoro::Task<> loadFaqContent(core::Translator& translator, bool force) {
    // Taken once before the wait: if the language is switched meanwhile, the answer still lands
    // under the one it was asked for.
    const QString language = translator.language();
    WebContentLoad load;
    load.key = kFaqContentKey;
    load.request.language = language;
    load.request.contentType = kFaqContentKey;
    load.freshness.language = language;
    load.freshness.useServerMark = !force;
    // The translator may be destroyed during the load, so the callback and the code after the wait
    // both check this pointer before touching it.
    QPointer<core::Translator> owner(&translator);
    auto loadingList = loadWebContentList(std::move(load), [owner, language](const auto& items) {
        if (!owner) return;
        core::Json built = buildFaqContent(items, WebContentAudience::current().brandKey);
        if (!owner->faqContent.is_object()) owner->faqContent = core::Json::object();
        owner->faqContent[core::toStd(language)] = std::move(built);
    });
    const WebContentLoadOutcome outcome = co_await loadingList;
    if (!owner) co_return;
    if (outcome.result == WebContentLoadResult::Installed) {
        translator.notifyListeners();
        co_return;
    }
    if (outcome.result == WebContentLoadResult::Fresh) co_return;
    core::Error error;
    if (outcome.result == WebContentLoadResult::Incomplete) {
        error.code = QStringLiteral("faq_incomplete");
        faqContentLog.warning(QStringLiteral(
            "a FAQ answer held an element that is no object; the FAQ held before stays"));
    } else {
        error.code = QStringLiteral("faq");
        error.message = outcome.error;
    }
    translator.handleTranslationLoadError(std::move(error));
}

// An empty title matches no entry and so clears the marks; the explicit check is needed because
// with `contain` an empty text would be found in every title. "Pay" with `contain` marks "How to
// pay"; without it a title must read "pay" apart from case.
void expandMatchingFaqEntries(core::Json& categories, const QString& title, bool contain) {
    if (!categories.is_object()) return;
    const QString wanted = title.toLower();
    for (auto& [name, entries] : categories.items()) {
        if (!entries.is_array()) continue;
        for (auto& entry : entries) {
            if (!entry.is_object()) continue;
            const QString own = contentFieldText(entry, "title").toLower();
            const bool matches =
                !title.isEmpty() && (own == wanted || (contain && own.contains(wanted)));
            if (matches) {
                entry["expanded"] = true;
            } else {
                entry.erase("expanded");
            }
        }
    }
}

}  // namespace kestro::engagement
