#include "app/membership/plan_switch.h"

#include "app/membership/membership_requests.h"
#include "app/service/api_client.h"
#include "app/service/api_result.h"

namespace kestro::membership {

QCoro::Task<account::UserAccount> switchPlanRequest(service::ApiClient& client, QString token,
                                                    QString oid) {
    const auto held = service::holdClient(client);
    detail::MembershipCall call{
        QStringLiteral("/api/v3/user/plan/switch"), QStringLiteral("/api/app/user_plan/switch"),
        core::Json{{"token", core::toStd(token)}, {"oid", core::toStd(oid)}}, std::nullopt};
    auto request = detail::sendMembershipCall(client, std::move(call));
    const core::Json result = co_await request;
    const core::Json data = detail::okDataOrThrow(result);
    co_return account::userAccountFromReply(data);
}

}  // namespace kestro::membership
