/*
 * Masks secrets in an error's text once and uses that one masked text for the debug log, the log
 * file and the analytics event; the exception form turns the exception into text first and then
 * takes the same path.
 */
#include "app/core/base/error_report.h"

#include "app/core/base/analytics_service.h"
#include "app/core/base/app_error.h"
#include "app/core/base/app_log.h"
#include "app/core/base/secret_masking.h"
#include "app/core/base/service_registry.h"

namespace kestro::core {

QCoro::Task<> reportError(QString error, QString stackTrace, QString eventName) {
    const QString text = maskSecretsInText(error);
    logDebug(text);
    co_await logToFile(text);
    // Without an event name the report ends with the logs.
    if (eventName.isEmpty()) co_return;
    auto& registry = services();
    if (!registry.isReadyNow<AnalyticsService>()) co_return;
    if (auto* analytics = registry.find<AnalyticsService>()) {
        analytics->logAnalyticsEvent(eventName, Json{{"reason", toStd(text)}});
    }
}

QCoro::Task<> reportError(std::exception_ptr error, QString eventName) {
    const auto caught = describeException(error);
    co_await reportError(caught.message, caught.stackTrace, std::move(eventName));
}

}  // namespace kestro::core
