/*
 * Settles what a failed API call leads to: a sign-out, or an error text passed to the owner's
 * hooks. handleApiFailure picks the text and the branch, and passErrorOn builds an onError hook
 * that turns the text back into an ApiException.
 */
#include "app/service/api_failure_handler.h"

#include "app/core/config/translator.h"

namespace kestro::service {

bool isSignOutMessage(const QString& message) {
    return message == QLatin1String("invalid token") || message == QLatin1String("invalid user");
}

std::function<void(const QString& message)> passErrorOn(
    ApiException error, std::function<void(const ApiException&)> onError) {
    return [error = std::move(error), onError = std::move(onError)](const QString& message) {
        if (message == error.message()) {
            onError(error);
        } else {
            // Only the message changes; the error map and reason stay readable for the caller.
            onError(ApiException(error.errorMap(), message, error.reason()));
        }
    };
}

void handleApiFailure(const QString& message, const ApiFailureHooks& hooks) {
    if (hooks.beforeHandling) hooks.beforeHandling();
    QString text = hooks.useMessage ? message : QString();
    if (text.isEmpty()) {
        text = core::Translator::instance().translate(QStringLiteral("unexpected_error"));
    }
    if (isSignOutMessage(text)) {
        // When this returns false or is unset, the failure goes on as an ordinary error unless the
        // drop flag is set.
        if (hooks.forceLogout && hooks.forceLogout(text)) return;
        if (hooks.dropSignOutWithoutContext) return;
    }
    if (hooks.onError) hooks.onError(text);
    if (hooks.notify && hooks.notifyListeners) hooks.notifyListeners();
}

}  // namespace kestro::service
