#pragma once

#include "app/service/api_result.h"

#include <QString>

#include <functional>

namespace kestro::service {

// What the account, plan and catalogue models hand their API failures to. Each model's
// handler fills in its own hooks; the algorithm is shared.
struct ApiFailureHooks {
    std::function<void()> beforeHandling;
    // The error passed on: the failure's message, or the generic one that replaced it.
    std::function<void(const QString& message)> onError;
    // Tells the model's listeners.
    std::function<void()> notifyListeners;
    bool notify = true;
    bool useMessage = true;  // false: the failure's own message is not used
    // Signs the user out for an invalid token or user; false when there is no navigation
    // context to do it in. Unset: there is none.
    std::function<bool(const QString& message)> forceLogout;
    // The plan store's handler drops such a failure entirely when it has no context.
    bool dropSignOutWithoutContext = false;
};

// The `onError` hook that hands the caller `error` itself, or a copy of it carrying the
// message that replaced its own.
[[nodiscard]] std::function<void(const QString& message)> passErrorOn(
    ApiException error, std::function<void(const ApiException&)> onError);

// Runs the shared failure handling for an error with text `message` (empty: none).
void handleApiFailure(const QString& message, const ApiFailureHooks& hooks);

// "invalid token" or "invalid user": the server no longer knows this sign-in.
[[nodiscard]] bool isSignOutMessage(const QString& message);

}  // namespace kestro::service
