#include "app/core/base/deployment_profile.h"

#include "engine/deployment_profile_file.h"

#include <mutex>

namespace kestro::core {

namespace {

struct ProfileHolder {
    std::mutex mutex;
    std::shared_ptr<const DeploymentProfile> profile = std::make_shared<DeploymentProfile>();
};

ProfileHolder& holder() {
    static ProfileHolder instance;
    return instance;
}

}  // namespace

DeploymentProfile::DeploymentProfile(Json values, QString path)
    : values_(values.is_object() ? std::move(values) : Json::object()), path_(std::move(path)) {}

bool DeploymentProfile::has(std::string_view key) const {
    return values_.contains(key);
}

QString DeploymentProfile::string(std::string_view key, const QString& fallback) const {
    const auto it = values_.find(key);
    return it != values_.end() && it->is_string() ? fromStd(it->get<std::string>()) : fallback;
}

QStringList DeploymentProfile::stringList(std::string_view key, const QStringList& fallback) const {
    const auto it = values_.find(key);
    if (it == values_.end() || !it->is_array()) return fallback;
    QStringList list;
    for (const auto& item : *it) {
        if (item.is_string()) list << fromStd(item.get<std::string>());
    }
    return list;
}

bool DeploymentProfile::boolean(std::string_view key, bool fallback) const {
    const auto it = values_.find(key);
    return it != values_.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

Json DeploymentProfile::json(std::string_view key, const Json& fallback) const {
    const auto it = values_.find(key);
    return it != values_.end() ? *it : fallback;
}

Result<void> loadDeploymentProfile() {
    auto file = engine::readDeploymentProfileFile();
    if (!file.ok()) return Error{QStringLiteral("profile"), file.error};
    setDeploymentProfile(DeploymentProfile(std::move(file.values), file.path));
    return {};
}

const DeploymentProfile& deploymentProfile() {
    auto& h = holder();
    std::lock_guard lock(h.mutex);
    return *h.profile;
}

void setDeploymentProfile(DeploymentProfile profile) {
    auto& h = holder();
    std::lock_guard lock(h.mutex);
    // The old profile stays alive: readers may still hold references to it.
    static std::vector<std::shared_ptr<const DeploymentProfile>> previous;
    previous.push_back(h.profile);
    h.profile = std::make_shared<const DeploymentProfile>(std::move(profile));
}

}  // namespace kestro::core
