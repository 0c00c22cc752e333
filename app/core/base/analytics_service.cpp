#include "app/core/base/analytics_service.h"

#include "app/core/base/app_log.h"
#include "app/core/base/secret_masking.h"

namespace kestro::core {

namespace {
const Logger logger("AnalyticsService");
}  // namespace

void AnalyticsService::logAnalyticsEvent(const QString& name, const Json& parameters) {
    logger.debug(QStringLiteral("event %1 %2").arg(name, dumpJson(maskSecrets(parameters))));
}

}  // namespace kestro::core
