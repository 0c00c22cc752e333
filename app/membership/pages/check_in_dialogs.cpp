/*
 * Turns the outcome of a check-in into a dialog: done, failed or switched off. A failure takes two
 * steps. describeCheckInFailure reads the error, writes its counters into the user model and
 * returns plain data; showCheckInFailure then picks icon and colour from that data, translates the
 * title and passes the dialog's answer on to the route. The three show functions are coroutines
 * that gather their texts first and then wait for the dialog to close, so the texts reflect the
 * state at opening time.
 */
#include "app/membership/pages/check_in_dialogs.h"

#include "app/account/user_model.h"
#include "app/connection/plan_or_share_route.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/membership/check_in.h"
#include "app/membership/check_in_answer.h"
#include "app/membership/pages/share_and_earn_dialog.h"
#include "app/service/api_result.h"
#include "app/ui_kit/app_dialog.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/theme_images.h"

#include <QPointer>

namespace kestro::membership {

namespace {

using core::Json;

constexpr uint kCheckInSuccessIcon = ui_kit::icons::kCheckCircle;
constexpr int kCheckInSuccessIconSize = 60;
constexpr QRgb kCheckInWarningColor = 0xFFFBC02D;
constexpr QRgb kCheckInErrorColor = 0xFFF44336;
// Both reasons are compared as whole strings, case included. Any other spelling in the error data
// ends in the general failure branch.
const QString kNotAccessReason = QStringLiteral("not access");
const QString kAlreadyCheckedInReason = QStringLiteral("already checkin");

// A missing counter becomes empty text and not "0", so an unknown count is not mistaken for a real
// one.
QString checkInCounterText(const std::optional<int>& value) {
    return value ? QString::number(*value) : QString();
}

// Both keys are present even without a user record, with empty text as their value, so the
// placeholders in a message have something to take.
Json checkInCounterValues(const account::UserModel& user) {
    const auto* record = user.user() ? &*user.user() : nullptr;
    return Json{
        {"checkedInCount",
         core::toStd(checkInCounterText(record ? record->checkedInCount : std::nullopt))},
        {"checkInLimit",
         core::toStd(checkInCounterText(record ? record->checkInLimit : std::nullopt))},
    };
}

}  // namespace

CheckInFailure describeCheckInFailure(account::UserModel& user,
                                      const service::ApiException& error) {
    const auto& translator = core::Translator::instance();
    CheckInFailure failure;
    // The title for failures that match neither known reason; the two branches below replace it.
    failure.titleKeys = {QStringLiteral("checkin_failed_title")};
    QString reason;
    QString prefix;
    std::optional<QString> nextTime;
    // Without a JSON object the reason and prefix stay empty and the counters are left alone, so
    // the last branch handles the error.
    if (const auto& data = error.errorMap(); data && data->is_object()) {
        reason = core::jsonString(*data, "reason");
        prefix = core::jsonString(*data, "error_key");
        nextTime = nextCheckInTimeText(*data);
        // Must come before checkInCounterValues(user) below, which reads the counters back from
        // the model for the message.
        applyCheckInCounters(user, *data);
    }
    // The prefixed texts are used only together with a next check-in time. With error_key "a" and
    // a time, the title keys become "a_checked_in_title", "checked_in_title"; without a time only
    // the second remains.
    if (!nextTime) prefix.clear();

    if (reason == kNotAccessReason) {
        failure.warning = true;
        failure.titleKeys = {QStringLiteral("checkin_not_needed_title")};
        failure.message = translator.translate(QStringLiteral("checkin_not_needed_msg"));
        failure.type = QStringLiteral("not needed");
    } else if (reason == kAlreadyCheckedInReason) {
        failure.warning = true;
        QStringList messageKeys{QStringLiteral("checked_in_msg")};
        failure.titleKeys = {QStringLiteral("checked_in_title")};
        if (!prefix.isEmpty()) {
            // The specific key goes in front, so the general one serves as the fallback when
            // translateFirstOf works through the list.
            failure.titleKeys.prepend(prefix + QStringLiteral("_checked_in_title"));
            messageKeys.prepend(prefix + QStringLiteral("_checked_in_msg"));
        }
        core::TranslateOptions options;
        options.values = checkInCounterValues(user);
        // Set even when the time is unknown, as empty text, so the general message has a value for
        // this placeholder too.
        options.values["next_available_checkin_time"] = core::toStd(nextTime.value_or(QString()));
        failure.message = translator.translateFirstOf(messageKeys, options);
        failure.type = QStringLiteral("checked in");
    } else {
        // The error's own message wins over the bare reason. Here warning stays false and type
        // stays unset, which makes this an error without an analytics type.
        failure.message = error.message().isEmpty() ? reason : error.message();
    }
    return failure;
}

QCoro::Task<> showCheckInSuccess(core::Navigator& navigator, const account::UserModel& user) {
    const auto& translator = core::Translator::instance();
    const ui_kit::AppTheme& theme = ui_kit::currentTheme();
    // A record without a count is treated like no record: the message without numbers is chosen.
    const bool counted = user.user() && user.user()->checkedInCount;
    core::TranslateOptions values;
    values.values = checkInCounterValues(user);
    ui_kit::AppDialogOptions options;
    options.icon = ui_kit::MaterialIcons::label(kCheckInSuccessIcon, kCheckInSuccessIconSize,
                                                theme.accentColor());
    options.icon->setObjectName(QStringLiteral("checkInSuccessIcon"));
    options.title = translator.translate(QStringLiteral("checkin_success_title"));
    options.message =
        translator.translate(counted ? QStringLiteral("checkin_success_with_count_msg")
                                     : QStringLiteral("checkin_success_msg"),
                             values);
    auto shown = ui_kit::showAppDialog(navigator, std::move(options));
    const std::optional<bool> closed = co_await shown;
    // The dialog only informs, so how it was closed makes no difference.
    Q_UNUSED(closed);
}

QCoro::Task<> showCheckInFailure(core::Navigator& navigator, CheckInFailure failure,
                                 QWidget* context) {
    // The widget can be destroyed while the dialog is open. The QPointer turns null then, and the
    // check after the wait ends the coroutine without opening a route.
    QPointer<QWidget> origin(context);
    QWidget* icon =
        failure.warning ? ui_kit::alertIcon() : ui_kit::currentTheme().errorImage(nullptr);
    const QColor color =
        QColor::fromRgba(failure.warning ? kCheckInWarningColor : kCheckInErrorColor);
    const QString title = core::Translator::instance().translateFirstOf(failure.titleKeys);
    auto shown = showShareAndEarnDialog(navigator, icon, color, title, failure.message);
    const std::optional<QVariant> result = co_await shown;
    if (!origin) co_return;
    auto opening = connection::openPlanOrShareRoute(result, origin);
    co_await opening;
}

QCoro::Task<> showCheckInOff(core::Navigator& navigator) {
    const auto& translator = core::Translator::instance();
    ui_kit::AppDialogOptions options;
    options.icon = ui_kit::currentTheme().errorImage(nullptr);
    options.title = translator.translate(QStringLiteral("checkin_off_title"));
    options.titleColor = QColor::fromRgba(kCheckInErrorColor);
    // A non-empty remote text replaces the translated one, so this message can change without a
    // new build.
    const QString remote = core::RemoteConfig::current().text("checkin_off_msg");
    options.message =
        remote.isEmpty() ? translator.translate(QStringLiteral("checkin_off_msg")) : remote;
    auto shown = ui_kit::showAppDialog(navigator, std::move(options));
    const std::optional<bool> closed = co_await shown;
    Q_UNUSED(closed);
}

}  // namespace kestro::membership
