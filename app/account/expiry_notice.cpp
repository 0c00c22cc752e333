/*
 * Decides whether a paid plan is close enough to its end to warn about, and shows the warning on
 * the home screen's window. The decision is a separate function without side effects, and its
 * number goes into the translated text. No number or no screen means that nothing is shown.
 */
#include "app/account/expiry_notice.h"

#include "app/account/account_timings.h"
#include "app/account/constants.h"
#include "app/account/user_model.h"
#include "app/core/config/translator.h"
#include "app/ui_kit/snack_bar.h"

#include <QWidget>

namespace kestro::account {

namespace {
constexpr int kExpiryNoticeDays = 7;
}  // namespace

std::optional<int> expiryNoticeDays(const UserModel& model) {
    // Must come first, as the lines below use the user record without a null test.
    if (!model.isLoggedInAndValid()) return std::nullopt;
    // The cast cuts off part days: 7 days and 23 hours count as 7 and are announced, 5 hours count
    // as 0.
    const auto days = std::chrono::duration_cast<std::chrono::days>(model.remainingPlanTime());
    const QString type = model.user()->type.isEmpty() ? QStringLiteral("free") : model.user()->type;
    if (days.count() > kExpiryNoticeDays || type == QLatin1String("free")) return std::nullopt;
    return static_cast<int>(days.count());
}

QCoro::Task<> showExpiryNotice(UserModel& model, QWidget* homeScreen) {
    const auto days = expiryNoticeDays(model);
    if (!days || !homeScreen) co_return;
    core::TranslateOptions options;
    options.values["days"] = core::toStd(QString::number(*days));
    const QString text =
        core::Translator::instance().translate(QStringLiteral("expiry_notice"), options);
    ui_kit::SnackBar::show(homeScreen->window(), text, accountTimings().expiryNotice,
                           {.background = QColor::fromRgba(kAccountErrorRed)});
}

}  // namespace kestro::account
