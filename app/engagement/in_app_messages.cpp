/*
 * Fetches in-app messages into the user model and keeps track of which ones were read.
 * refreshInAppMessages runs the fetch and stores the records; MessageCenterState takes a copy of
 * them for one opened list. Closing a message there goes through markMessageRead to
 * saveMessageReadState, which updates the model first and the preference store after it. The store
 * holds the read maps of several users under one key, each under its uid.
 */
#include "app/engagement/in_app_messages.h"

#include "app/account/user_model.h"
#include "app/core/base/app_log.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/language_values.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/service_registry.h"
#include "app/engagement/in_app_message.h"
#include "app/service/api_client.h"
#include "app/service/api_result.h"
#include "app/service/freshness_marks.h"
#include "app/service/host_state.h"

namespace kestro::engagement {

namespace {

using core::Json;

const core::Logger inAppMessagesLog("InAppMessages");
const QString kInAppMessageKey = QStringLiteral("in_app_message");
const QString kInAppMessagePath = QStringLiteral("/api/v3/in-app-message/get");
const QString kReadStateKey = QStringLiteral("readInAppMsgMetaByUid");

QString tokenOf(const account::UserModel& model) {
    return model.user() ? model.user()->token : QString();
}

// An empty uid and "0" count as no uid, so no read state is stored under them.
std::optional<QString> realUid(const account::UserModel& model) {
    if (!model.user() || !model.user()->uid) return std::nullopt;
    const QString uid = *model.user()->uid;
    if (uid.isEmpty() || uid == QLatin1String("0")) return std::nullopt;
    return uid;
}

service::ApiException messageFailure(const QString& message) {
    return service::ApiException(std::nullopt, message, message);
}

}  // namespace

QCoro::Task<Json> fetchInAppMessagesApi(service::ApiClient& client, QString token) {
    const auto held = service::holdClient(client);
    service::RequestOptions options;
    options.params = token.isEmpty() ? Json::object() : Json{{"token", core::toStd(token)}};
    options.kind = QStringLiteral("post");
    auto request = service::apiRequest(client, kInAppMessagePath, std::move(options));
    const Json result = co_await request;
    if (result.is_object() && result.contains("error")) {
        throw service::apiExceptionFromError(result["error"]);
    }
    // A refusal can come in three forms: an "error" entry, an answer without a data object, or a
    // status other than "ok". Each is thrown as ApiException, the last with the server's own
    // reason as its text.
    const auto data = result.is_object() ? result.find("data") : result.end();
    if (data == result.end() || !data->is_object()) {
        throw messageFailure(QStringLiteral("the message answer holds no data"));
    }
    if (core::jsonString(*data, "status") != QLatin1String("ok")) {
        throw messageFailure(core::jsonString(*data, "reason"));
    }
    auto items = inAppMessageItems(*data);
    if (!items) throw messageFailure(items.error().message);
    co_return std::move(*items);
}

QCoro::Task<> refreshInAppMessages(QPointer<account::UserModel> model) {
    if (!model || !service::validHost()) co_return;
    auto client = core::services().share<service::ApiClient>();  // shared: used after waits
    if (!client || !service::needsRefresh(*client, kInAppMessageKey)) co_return;
    const QString token = tokenOf(*model);
    std::optional<service::ApiException> failure;
    try {
        // Set before the first wait, so the model has its stored read map even when the fetch
        // fails.
        model->setReadMessageMap(model->loadReadMessageMap());
        auto fetching = fetchInAppMessagesApi(*client, token);
        Json items = co_await fetching;
        // The model may be destroyed during the wait, which clears the QPointer; it has to be
        // tested again before use.
        if (!model) co_return;
        // An answer for the account before a switch belongs to nobody now; the switch
        // fetches again.
        if (tokenOf(*model) != token) co_return;
        model->setInboxMessages(inAppMessagesFromItems(items));
        // Reached only once the messages are in the model. A failure or an early return leaves the
        // mark unset, so the messages do not pass as fetched.
        service::markFetched(*client, kInAppMessageKey);
    } catch (const service::ApiException& error) {
        failure = error;
    } catch (const std::exception& error) {
        failure = messageFailure(QString::fromUtf8(error.what()));
    }
    if (!failure || !model) co_return;
    inAppMessagesLog.debug(QStringLiteral("messages not refreshed: %1").arg(failure->message()));
    account::UserErrorOptions handling;
    handling.notify = false;
    account::handleUserApiError(*model, *failure, std::move(handling));
}

Json readMessageReadState() {
    auto* store = core::services().find<core::PreferenceStore>();
    const auto text = store ? store->getPreferenceString(kReadStateKey) : std::nullopt;
    auto decoded = core::parseJson(text.value_or(QStringLiteral("{}")));
    if (!decoded || !decoded->is_object()) return Json::object();
    return std::move(*decoded);
}

// The model and its listeners are served before the write, so the screen does not wait for the
// store. When the write fails, the messages stay read in the model and only a warning is logged.
// The model is not touched after the wait.
QCoro::Task<> saveMessageReadState(account::UserModel& model, Json readMap) {
    const auto uid = realUid(model);
    if (!uid) co_return;
    if (!readMap.is_object()) readMap = Json::object();
    model.setReadMessageMap(readMap);
    model.countUnreadMessages();
    model.notifyListeners();
    // The whole stored map is read again and only this uid's entry replaced. With entries for 7
    // and 9, saving for 9 leaves the entry of 7 as it was.
    Json state = readMessageReadState();
    state[core::toStd(*uid)] = std::move(readMap);
    auto* store = core::services().find<core::PreferenceStore>();
    if (!store) co_return;
    auto saving = store->setPreference(kReadStateKey, core::dumpJson(state));
    const bool saved = co_await saving;
    if (!saved) inAppMessagesLog.warning(QStringLiteral("the read messages were not stored"));
}

MessageCenterState::MessageCenterState(account::UserModel* model, QObject* parent)
    : QObject(parent), model_(model) {
    if (!model) return;
    readMap_ = model->readMessageMap().is_object() ? model->readMessageMap() : Json::object();
    // The inbox is keyed by language; without a list for the current one the page stays empty,
    // though its read map is filled.
    const auto list = model->inbox().find(core::toStd(core::currentLanguage.get()));
    if (list == model->inbox().end() || !list->is_array()) return;
    for (const Json& message : *list) {
        if (!message.is_object()) continue;
        Json copy = message;
        const QString id = inAppMessageId(message);
        // Being read depends on the id being a key of the map, whatever value it holds.
        const bool read = readMap_.contains(core::toStd(id));
        copy["read"] = read;
        if (!read) unread_.insert(id);
        messages_.push_back(std::move(copy));
    }
}

void MessageCenterState::onMessageClosed(const Json& message) {
    const QString id = inAppMessageId(message);
    // remove answers false for an id that is not unread, so closing a message a second time
    // neither signals nor saves again.
    if (!unread_.remove(id)) return;
    emit changed();
    core::spawnGuarded(markMessageRead(*this, message));
}

// The message is taken by value because the coroutine can outlive the caller's reference. The page
// is a reference, but nothing of it is used after the wait.
QCoro::Task<> markMessageRead(MessageCenterState& page, Json message) {
    if (!message.is_object() || !message.contains("id") || message["id"].is_null()) co_return;
    const std::string id = core::toStd(inAppMessageId(message));
    if (!page.readMap_.contains(id)) page.readMap_[id] = Json::object();
    if (!page.model_) co_return;
    auto saving = saveMessageReadState(*page.model_, page.readMap_);
    co_await saving;
}

}  // namespace kestro::engagement
