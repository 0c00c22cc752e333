#pragma once

#include "app/account/user_account.h"

#include <QCoroTask>
#include <QString>

namespace kestro::service {
class ApiClient;
}

namespace kestro::membership {

// Makes the entitlement `oid` the current one; the answer is the user's new record. A
// refusal (a data status other than "ok") throws an ApiException whose message is the data's
// "reason", so that the current record stays; an "error" result throws its exception.
QCoro::Task<account::UserAccount> switchPlanRequest(service::ApiClient& client, QString token,
                                                    QString oid);

}  // namespace kestro::membership
