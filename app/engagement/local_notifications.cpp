/*
 * Schedules the notifications named in the remote configuration and answers taps, launches from a
 * notification and pushed messages. initNotifications has to succeed first, since
 * notificationsPermitted says no until then. scheduleConfiguredNotifications takes the list's text
 * through parseNotificationList, cancels the stored delayed notifications and hands the resulting
 * records to the service one at a time. Runs are linked by the "storedNotifications" preference,
 * which is read, changed and written back as a whole. Calls to the service have a time limit, and
 * the service, its flag and the scheduled titles belong to one execution context.
 */
#include "app/engagement/local_notifications.h"

#include "app/account/user_model.h"
#include "app/core/base/analytics_service.h"
#include "app/core/base/app_log.h"
#include "app/core/base/async.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/service_registry.h"
#include "app/core/base/version_numbers.h"
#include "app/core/config/remote_config.h"
#include "app/engagement/link_opener.h"
#include "app/platform/desktop_notifications.h"

#include <cstdlib>
#include <limits>
#include <optional>

namespace kestro::engagement {

namespace {

using core::Json;

const core::Logger localNotificationsLog("LocalNotifications");
// A JSON object from id to boolean, such as {"12": true, "40": false}. True marks a delayed
// notification, which a later run cancels before it schedules; false marks one already shown or
// pushed, which is not shown again as an immediate one.
const QString kStoredNotificationsKey = QStringLiteral("storedNotifications");
const QString kAppLaunchTimeKey = QStringLiteral("appLaunchTime");
const QString kPrivacyAgreedKey = QStringLiteral("privacyPolicyAgreed");
constexpr qint64 kFirstNotificationDelaySeconds = 30;
constexpr qint64 kNotificationSpacingSeconds = 5;
constexpr qint64 kDefaultDelayTime = 7;
// Dates count milliseconds in 64 bits: a delay longer than that names no date.
constexpr qint64 kLongestDelaySeconds = std::numeric_limits<qint64>::max() / 1000;

core::PreferenceStore* notificationPreferences() {
    return core::services().find<core::PreferenceStore>();
}

Json readStoredNotifications() {
    auto* store = notificationPreferences();
    return decodeStoredNotifications(store ? store->getPreferenceString(kStoredNotificationsKey)
                                           : std::nullopt);
}

// Replaces the whole stored object, so a caller has to start from a fresh read or it drops ids
// written since. False means a missing store as well as a failed write.
QCoro::Task<bool> saveStoredNotifications(Json stored) {
    auto* store = notificationPreferences();
    if (!store) co_return false;
    auto saving = store->setPreference(kStoredNotificationsKey, core::dumpJson(stored));
    const bool saved = co_await saving;
    co_return saved;
}

void logNotificationEvent(const QString& name, Json parameters) {
    if (auto* analytics = core::services().find<core::AnalyticsService>()) {
        analytics->logAnalyticsEvent(name, std::move(parameters));
    }
}

QDateTime notificationNow() {
    const auto& clock = notificationClock.ref();
    return clock ? clock() : QDateTime::currentDateTimeUtc();
}

// The stored user of a background run, loaded for the audience filters.
QCoro::Task<std::unique_ptr<account::UserModel>> storedUserForAudience() {
    // The model is handed back even when the time limit passes, so the caller gets one that is not
    // null but may hold no loaded user.
    auto model = std::make_unique<account::UserModel>();
    auto waiting = core::withTimeout(model->whenRestored(), localNotificationLimits.get().audience);
    const bool restored = co_await waiting;
    if (!restored) localNotificationsLog.debug(QStringLiteral("the stored user did not load"));
    co_return model;
}

// Where an immediate notification of this run goes: `offset` seconds after now.
QDateTime immediateInstant(const QDateTime& now, qint64& offset) {
    // `offset` carries over from call to call: starting at 30, the first call gives now + 35 s and
    // the second now + 40 s.
    offset += kNotificationSpacingSeconds;
    return now.addSecs(offset);
}

// None when the delay reaches beyond any date a clock can hold.
std::optional<QDateTime> delayedInstant(const QDateTime& base, const NotificationRecord& record) {
    const qint64 units = record.delayTime.value_or(kDefaultDelayTime);
    qint64 seconds = 0;
    // The product is checked because signed overflow is undefined. A delay of 2 with "hours" gives
    // 7200 seconds, while 9000000000000000000 with "minutes" does not fit in 64 bits and gives
    // none.
    if (__builtin_mul_overflow(units, notificationUnitSeconds(record.delayUnit), &seconds) ||
        std::abs(seconds) > kLongestDelaySeconds) {
        return std::nullopt;
    }
    const QDateTime at = base.addSecs(seconds);
    if (!at.isValid()) return std::nullopt;
    return at;
}

QCoro::Task<> cancelStoredDelayed(const Json& stored) {
    auto& service = localNotificationService();
    for (const auto& [key, value] : stored.items()) {
        // Entries stored as false were already shown, and a value that is no boolean is passed
        // over before get<bool> could be asked of it.
        if (!value.is_boolean() || !value.get<bool>()) continue;
        bool numeric = false;
        const qint64 id = QString::fromStdString(key).toLongLong(&numeric);
        // The cancels run one after another, each with its own limit, so three without an answer
        // take 15 seconds at the default of 5. A missing answer does not stop the rest.
        auto cancelling =
            core::withTimeout(service.cancel(numeric ? id : 0), localNotificationLimits.get().call);
        const bool done = co_await cancelling;
        if (!done) localNotificationsLog.debug(QStringLiteral("a cancel got no answer"));
    }
}

// Records that the immediate notifications of `ids` were shown; read fresh so that the
// writes of other contexts in between stay.
QCoro::Task<> markNotificationsShown(QList<qint64> ids) {
    if (ids.isEmpty()) co_return;
    Json stored = readStoredNotifications();
    for (const qint64 id : ids) stored[std::to_string(id)] = false;
    auto saving = saveStoredNotifications(std::move(stored));
    const bool saved = co_await saving;
    if (!saved) localNotificationsLog.warning(QStringLiteral("shown notifications not stored"));
}

QCoro::Task<> scheduleRecords(std::vector<NotificationRecord> records, QDateTime now,
                              QDateTime base) {
    // The seconds left until 30 s after `base`, or 0 once that has passed. A base 10 s ago leaves
    // 20, so the first immediate notification comes at now + 25 s; a base an hour ago leaves 0 and
    // gives now + 5 s.
    qint64 offset = std::max<qint64>(0, now.secsTo(base.addSecs(kFirstNotificationDelaySeconds)));
    QList<qint64> shown;
    for (const NotificationRecord& record : records) {
        if (!record.delayed) {
            const QDateTime at = immediateInstant(now, offset);
            auto scheduling = scheduleNotification(record.notificationId, record.title,
                                                   record.payload, at, record.url);
            const bool scheduled = co_await scheduling;
            // A failed one is neither logged as shown nor marked, so the next run can try it
            // again. Its slot in the spacing is used up all the same.
            if (!scheduled) continue;
            shown.append(record.notificationId);
            logNotificationEvent(
                QStringLiteral("notification_show"),
                Json{{"id", record.notificationId}, {"title", core::toStd(record.title)}});
            continue;
        }
        const auto at = delayedInstant(base, record);
        if (!at) {
            localNotificationsLog.debug(
                QStringLiteral("delayed notification %1 lies beyond any date")
                    .arg(record.notificationId));
            continue;
        }
        // An instant already reached is dropped, not shown late: a base three hours ago with a
        // delay of two hours schedules nothing.
        if (*at <= now) continue;
        auto scheduling = scheduleNotification(record.notificationId, record.title, record.payload,
                                               *at, record.url);
        const bool scheduled = co_await scheduling;
        if (!scheduled) {
            localNotificationsLog.debug(
                QStringLiteral("delayed notification %1 not scheduled").arg(record.notificationId));
        }
    }
    auto marking = markNotificationsShown(std::move(shown));
    co_await marking;
}

}  // namespace

const core::ContextValue<LocalNotifications> localNotifications{};
const core::ContextValue<LocalNotificationLimits> localNotificationLimits{};
const core::ContextValue<std::function<QDateTime()>> notificationClock{};
const core::ContextValue<bool> notificationAudienceFromStoredUser{false};

platform::LocalNotificationService& localNotificationService() {
    auto& state = localNotifications.ref();
    if (!state.service) {
        state.service = std::make_shared<platform::DesktopNotificationService>(nullptr);
    }
    return *state.service;
}

// Passing null makes the next use build the desktop service again. The initialised flag and the
// titles stay as they are.
void setLocalNotificationService(std::shared_ptr<platform::LocalNotificationService> service) {
    localNotifications.ref().service = std::move(service);
}

// The flag is set only by a yes from the service. Missing consent, an exception, a time-out or a
// no leaves it unset, so a later call tries again.
QCoro::Task<> initNotifications(bool force) {
    if (localNotifications.ref().notificationsInitialised) co_return;
    if (!force) {
        auto* store = notificationPreferences();
        const auto agreed = store ? store->getPreferenceBool(kPrivacyAgreedKey) : std::nullopt;
        if (!agreed.value_or(false)) co_return;
    }
    // Kept alive by this frame while the service answers.
    const auto service = [] {
        (void)localNotificationService();
        return localNotifications.ref().service;
    }();
    // The outer optional is empty when no answer came in time, the inner one when the answer was
    // neither yes nor no; the latter counts as no.
    std::optional<std::optional<bool>> answer;
    try {
        auto initialising = core::withTimeout(
            service->initialize([](platform::NotificationTap tap) { onNotificationTap(tap); }),
            localNotificationLimits.get().initialise);
        answer = co_await initialising;
    } catch (const std::exception& error) {
        localNotificationsLog.warning(
            QStringLiteral("notifications not prepared: %1").arg(QString::fromUtf8(error.what())));
        co_return;
    }
    if (!answer) {
        localNotificationsLog.debug(QStringLiteral("the notification service did not answer"));
        co_return;
    }
    localNotifications.ref().notificationsInitialised = answer->value_or(false);
}

QCoro::Task<bool> notificationsPermitted() {
    if (!localNotifications.ref().notificationsInitialised) co_return false;
    auto asking = core::withTimeout(localNotificationService().notificationsEnabled(),
                                    localNotificationLimits.get().permission);
    const auto answer = co_await asking;
    co_return answer && answer->value_or(false);
}

QCoro::Task<std::vector<NotificationRecord>> parseNotificationList(QString text) {
    std::unique_ptr<account::UserModel> storedUser;
    if (notificationAudienceFromStoredUser.get()) {
        auto loading = storedUserForAudience();
        storedUser = co_await loading;
    }
    NotificationListContext context;
    context.now = notificationNow();
    account::UserModel* audience = storedUser.get();
    // The pointer stays valid because storedUser owns the model until this coroutine ends, and the
    // filter is used only by readNotificationList below.
    context.matchesAudience = [audience](const Json& token) {
        return account::matchesAudience(token, audience);
    };
    context.versionOutsideRange = [](const QString& upper, const QString& lower) {
        return core::isVersionOutsideRange(upper, lower);
    };
    // The stored object is read here, after the wait for the user, so that ids written during that
    // wait are seen.
    auto read = readNotificationList(text, readStoredNotifications(), context);
    if (!read) {
        localNotificationsLog.debug(read.error().message);
        co_return std::vector<NotificationRecord>{};
    }
    auto saving = saveStoredNotifications(read->stored);
    const bool saved = co_await saving;
    if (!saved) localNotificationsLog.warning(QStringLiteral("storedNotifications not saved"));
    co_return std::move(read->records);
}

QCoro::Task<> scheduleConfiguredNotifications() {
    try {
        const auto& config = core::RemoteConfig::current();
        if (!config.contains("notification_list")) co_return;
        const QString list = config.text("notification_list");
        auto permitting = notificationsPermitted();
        const bool permitted = co_await permitting;
        if (!permitted) co_return;
        auto parsing = parseNotificationList(list);
        std::vector<NotificationRecord> records = co_await parsing;
        const QDateTime now = notificationNow();
        auto* store = notificationPreferences();
        const auto launched = store ? store->getPreferenceString(kAppLaunchTimeKey) : std::nullopt;
        const auto parsedBase = launched ? parseNotificationDateTime(*launched) : std::nullopt;
        // Delays count from the stored launch time, so a second run with the same launch time
        // arrives at the same instants. A missing or unreadable time falls back to now.
        const QDateTime base = parsedBase.value_or(now);
        // Cancelling has to come before scheduling because both use the same ids; the other way
        // round would take back the delayed notifications that were just scheduled.
        auto cancelling = cancelStoredDelayed(readStoredNotifications());
        co_await cancelling;
        auto scheduling = scheduleRecords(std::move(records), now, base);
        co_await scheduling;
    } catch (const std::exception& error) {
        localNotificationsLog.warning(QStringLiteral("scheduling notifications failed: %1")
                                          .arg(QString::fromUtf8(error.what())));
    }
}

QCoro::Task<bool> scheduleNotification(qint64 id, QString title, QString body, QDateTime at,
                                       QString url) {
    const auto service = [] {
        (void)localNotificationService();
        return localNotifications.ref().service;
    }();
    // The title is copied while the other texts are moved, because `titles` needs it again after
    // the service has answered.
    platform::ScheduledNotification notification{id, title, std::move(body), std::move(url),
                                                 at.toUTC()};
    bool scheduled = false;
    try {
        auto scheduling = core::withTimeout(service->schedule(std::move(notification)),
                                            localNotificationLimits.get().call);
        const auto answer = co_await scheduling;
        scheduled = answer.value_or(false);
    } catch (const std::exception& error) {
        localNotificationsLog.debug(QStringLiteral("notification %1 not scheduled: %2")
                                        .arg(id)
                                        .arg(QString::fromUtf8(error.what())));
    }
    if (scheduled) localNotifications.ref().titles.insert(id, title);
    co_return scheduled;
}

void onNotificationTap(platform::NotificationTap tap) {
    if (tap.payload.isEmpty()) return;
    // The link is a parameter so that it lives in the coroutine's own frame. A capture would
    // belong to the temporary lambda, which is gone while the coroutine still waits.
    core::spawnGuarded([](QString link) -> QCoro::Task<> {
        auto opening = openLink(std::move(link));
        co_await opening;
    }(tap.payload));
    // The title is empty for an id this process did not schedule, such as a notification left from
    // an earlier run.
    const QString title = localNotifications.ref().titles.value(tap.id);
    logNotificationEvent(QStringLiteral("notification_click"),
                         Json{{"id", tap.id}, {"title", core::toStd(title)}});
}

QCoro::Task<> handleLaunchNotification() {
    auto asking = core::withTimeout(localNotificationService().launchDetails(),
                                    localNotificationLimits.get().call);
    const auto answer = co_await asking;
    if (!answer || !*answer) co_return;
    const platform::NotificationLaunchDetails& details = **answer;
    if (details.launchedByNotification && details.tap) onNotificationTap(*details.tap);
}

QCoro::Task<> openNotificationSettings() {
    auto opening = core::withTimeout(localNotificationService().openSettings(),
                                     localNotificationLimits.get().call);
    const auto opened = co_await opening;
    if (!opened || !*opened) {
        localNotificationsLog.debug(QStringLiteral("the notification settings were not opened"));
    }
}

QCoro::Task<> markPushDelivered(Json messageId) {
    if (messageId.is_null()) co_return;
    const QString text = core::jsonText(messageId);
    // notificationIdOf would turn an empty text into an id too, and unrelated messages would then
    // share that one entry.
    if (text.isEmpty()) co_return;
    Json stored = readStoredNotifications();
    // The id goes through the same mapping as the list's entries: a push with id "42" stores "42"
    // as false, and an immediate entry 42 is then passed over.
    stored[std::to_string(notificationIdOf(messageId))] = false;
    auto saving = saveStoredNotifications(std::move(stored));
    const bool saved = co_await saving;
    if (!saved) localNotificationsLog.warning(QStringLiteral("a pushed id was not stored"));
}

QCoro::Task<> backgroundPushHandler(PushMessage message) {
    if (!message.hasNotification) co_return;
    // value() works on objects only; other data gives a null id, which markPushDelivered ignores.
    const Json id = message.data.is_object() ? message.data.value("id", Json()) : Json();
    auto marking = markPushDelivered(id);
    co_await marking;
    // The fetch runs on its own, so the handler ends without waiting for it; a failure is only
    // logged.
    core::spawnGuarded([]() -> QCoro::Task<> {
        auto fetching = core::fetchRemoteConfig();
        const auto failure = co_await fetching;
        if (failure) localNotificationsLog.debug(failure->message);
    }());
}

}  // namespace kestro::engagement
