#pragma once

#include "app/core/base/json.h"

#include <QString>

namespace kestro::core {

// Sends analytics events. The cloud back-end, default parameters and value rules come with
// the storage and identity work; until then events only reach the console log.
class AnalyticsService {
public:
    virtual ~AnalyticsService() = default;
    virtual void logAnalyticsEvent(const QString& name, const Json& parameters);
};

}  // namespace kestro::core
