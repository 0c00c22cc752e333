#pragma once

#include "app/core/base/json.h"

#include <QString>

namespace kestro::testservice {

class TestService;

// How each area of the world's data files reaches the service's stores. Each returns false
// (with `error`) when its data cannot be used.
bool applyAccountWorld(TestService& service, const core::Json& data, QString* error);
bool applyMembershipWorld(TestService& service, const core::Json& data, QString* error);
bool applyNodeWorld(TestService& service, const core::Json& data, QString* error);
bool applyChatWorld(TestService& service, const core::Json& data, QString* error);
bool applyEngagementWorld(TestService& service, const core::Json& data, QString* error);
bool applyConfigWorld(TestService& service, const core::Json& data, QString* error);

struct ConfigContent;
// Adds the configuration values of a data file to every language `content` serves: those of
// "all", then those of the language's own map; false (with `error`), changing nothing, when
// one is no map or names a language that is not served.
bool mergeWorldConfig(ConfigContent& content, const core::Json& config, QString* error);

}  // namespace kestro::testservice
