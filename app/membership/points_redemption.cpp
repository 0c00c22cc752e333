/*
 * Works out what a plan costs in points, words it for the picker and sends the redemption. The
 * label builds on planPointsPrice, planPointsNeeded and pointCountText, so shown costs follow one
 * rounding rule. redeemPoints wraps redeemPointsRequest in a callable and hands it with the
 * callbacks to runPointsSpending, which supplies the client and the token.
 */
#include "app/membership/points_redemption.h"

#include "app/core/config/translator.h"
#include "app/membership/membership_requests.h"
#include "app/membership/plan.h"
#include "app/membership/reward_change.h"
#include "app/service/api_client.h"

namespace kestro::membership {

namespace {

using core::Json;

constexpr qint64 kPointsPriceDivisor = 10;

}  // namespace

std::optional<qint64> planPointsPrice(const Plan& plan) {
    if (!plan.price || !plan.price->is_object()) return std::nullopt;
    const auto points = plan.price->find("points");
    if (points == plan.price->end() || points->is_null()) return std::nullopt;
    bool ok = false;
    // The price is read through its text form, and the whole text must be an integer within 64
    // bits; otherwise there is no price.
    const qint64 price = core::jsonText(*points).toLongLong(&ok);
    return ok ? std::optional<qint64>(price) : std::nullopt;
}

qint64 planPointsNeeded(const Plan& plan) {
    const qint64 price = planPointsPrice(plan).value_or(0);
    // Floor, also for a negative price.
    qint64 needed = price / kPointsPriceDivisor;
    // Integer division cuts toward zero, so only a negative price with a remainder needs the step
    // down: -25 / 10 gives -2, which becomes -3, while 125 gives 12 and -20 stays -2.
    if (price % kPointsPriceDivisor != 0 && price < 0) --needed;
    return needed;
}

QString pointCountText(qint64 count) {
    core::TranslateOptions options;
    options.values = Json{{"count", count}};
    return core::Translator::instance().translate(
        count == 1 ? QStringLiteral("point_count") : QStringLiteral("point_count_plural"), options);
}

QString planOptionLabel(const Plan& plan) {
    const auto& translator = core::Translator::instance();
    const auto price = planPointsPrice(plan);
    // A plan without a readable price shows no points text at all, while a price of 0 shows the
    // plural text with 0. planPointsNeeded alone gives 0 for both, hence the separate check.
    const QString points = price ? pointCountText(planPointsNeeded(plan)) : QString();
    QString devices;
    // Below 1 the device text stays empty, though "count" still passes the number to the option
    // text.
    if (plan.link >= 1) {
        core::TranslateOptions options;
        options.values = Json{{"count", plan.link}};
        devices = translator.translate(
            plan.link == 1 ? QStringLiteral("plan_device") : QStringLiteral("plan_device_plural"),
            options);
    }
    core::TranslateOptions options;
    options.values = Json{{"name", core::toStd(planDisplayName(plan.name))},
                          {"device", core::toStd(devices)},
                          {"count", core::toStd(QString::number(plan.link))},
                          {"points", core::toStd(points)}};
    return translator.translate(QStringLiteral("plan_select_option"), options);
}

QCoro::Task<Json> redeemPointsRequest(service::ApiClient& client, QString token, QString pid,
                                      QString method) {
    // Stays in scope until the coroutine ends, so it spans the wait below; `client` itself is only
    // a reference.
    const auto held = service::holdClient(client);
    detail::MembershipCall call{QStringLiteral("/api/v3/points/redeem"),
                                QStringLiteral("/light/dispatch/v2?cmd=exchange"),
                                Json{{"pid", core::toStd(pid)},
                                     {"token", core::toStd(token)},
                                     {"redeem_method", core::toStd(method)}},
                                std::nullopt};
    auto request = detail::sendMembershipCall(client, std::move(call));
    const Json result = co_await request;
    co_return detail::okDataOrThrow(result);
}

QCoro::Task<> redeemPoints(account::UserModel& user, QString pid, QString method,
                           RewardCallbacks<Json> callbacks) {
    // The strings are captured by copy because the request may run after this call's arguments are
    // gone. The lambda returns the task and is no coroutine itself, and redeemPointsRequest takes
    // its strings by value, so the task does not depend on the captures.
    detail::RewardRequest request = [pid, method](service::ApiClient& client,
                                                  QString token) -> QCoro::Task<Json> {
        return redeemPointsRequest(client, std::move(token), pid, method);
    };
    auto running = detail::runPointsSpending(user, std::move(request), std::move(callbacks));
    co_await running;
}

}  // namespace kestro::membership
