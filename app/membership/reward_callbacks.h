#pragma once

#include <functional>

namespace kestro::service {
class ApiException;
}

namespace kestro::membership {

// How a rewards operation of the account state reports back: onFinally first, on success and
// on failure, then one of the other two (none after a forced sign-out).
template <typename Value>
struct RewardCallbacks {
    std::function<void(const service::ApiException&)> onError;
    std::function<void()> onFinally;
    std::function<void(const Value&)> onSuccess;
};

}  // namespace kestro::membership
