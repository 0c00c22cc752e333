#include "app/membership/plan_switch.h"

#include "app/membership/membership_requests.h"
#include "app/service/api_client.h"
#include "app/service/api_result.h"

namespace kestro::membership {

namespace {

// The new user record of a switch answer: an "ok" record, or one whose plan has run out
// ("not time", "not flow"), which is installed too so that the tunnel is switched off.
// Any other answer is a refusal and throws with its reason.
core::Json switchedRecord(const core::Json& result, const QString& token) {
    if (result.is_object() && result.contains("error")) {
        throw service::apiExceptionFromError(result["error"]);
    }
    const auto found = result.is_object() ? result.find("data") : result.end();
    if (found == result.end() || !found->is_object()) throw detail::errorWithoutMessage();
    core::Json data = *found;
    if (core::jsonString(data, "status") == QLatin1String("ok")) return data;
    const QString reason = core::jsonString(data, "reason");
    const auto user = data.find("user");
    const QString uid =
        user != data.end() && user->is_object() ? core::jsonString(*user, "uid") : QString();
    if (!account::isPlanReason(reason) || uid.isEmpty() || uid == QLatin1String("0")) {
        throw service::ApiException(std::nullopt, reason, std::nullopt);
    }
    auto tokenMap = data.find("token");
    if (tokenMap == data.end() || !tokenMap->is_object()) {
        data["token"] = core::Json::object();
        tokenMap = data.find("token");
    }
    if (core::jsonString(*tokenMap, "token").isEmpty()) (*tokenMap)["token"] = core::toStd(token);
    return data;
}

}  // namespace

QCoro::Task<account::UserAccount> switchPlanRequest(service::ApiClient& client, QString token,
                                                    QString oid) {
    const auto held = service::holdClient(client);
    detail::MembershipCall call{
        QStringLiteral("/api/v3/user/plan/switch"), QStringLiteral("/api/app/user_plan/switch"),
        core::Json{{"token", core::toStd(token)}, {"oid", core::toStd(oid)}}, std::nullopt};
    auto request = detail::sendMembershipCall(client, std::move(call));
    const core::Json result = co_await request;
    const core::Json data = switchedRecord(result, token);
    co_return account::userAccountFromReply(data);
}

}  // namespace kestro::membership
