#pragma once

#include "app/core/base/json.h"

#include <QString>
#include <QStringList>

namespace kestro::core {

// The deployment's values shared with its servers and the addresses the client uses, read
// once from the file named by KESTRO_PROFILE. Every reader gives the built-in value that
// applies when the profile does not name the key. Configuration only: no behaviour.
class DeploymentProfile {
public:
    DeploymentProfile() = default;
    explicit DeploymentProfile(Json values, QString path = {});

    [[nodiscard]] const QString& path() const { return path_; }
    [[nodiscard]] bool has(std::string_view key) const;

    [[nodiscard]] QString string(std::string_view key, const QString& fallback = {}) const;
    [[nodiscard]] QStringList stringList(std::string_view key,
                                         const QStringList& fallback = {}) const;
    [[nodiscard]] bool boolean(std::string_view key, bool fallback) const;
    [[nodiscard]] Json json(std::string_view key, const Json& fallback = nullptr) const;

private:
    Json values_ = Json::object();
    QString path_;
};

// Reads the profile (once per process); an unreadable or malformed file is an error that
// start-up shows, never silently ignored.
[[nodiscard]] Result<void> loadDeploymentProfile();
[[nodiscard]] const DeploymentProfile& deploymentProfile();
// Tests install the profile they need.
void setDeploymentProfile(DeploymentProfile profile);

}  // namespace kestro::core
