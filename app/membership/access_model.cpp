#include "app/membership/access_model.h"

namespace kestro::membership {

QCoro::Task<> loadMyPlans(QString, AccessModel&, std::optional<std::chrono::milliseconds>) {
    co_return;
}

QCoro::Task<> refreshCheckInStatus(account::UserModel&) {
    co_return;
}

}  // namespace kestro::membership
