#include "engine/deployment_profile_file.h"

#include <QFile>

namespace kestro::engine {

DeploymentProfileFile readDeploymentProfileFile() {
    const QString path = qEnvironmentVariable(kProfileEnvironmentVariable);
    if (path.isEmpty()) return {};
    return readDeploymentProfileFile(path);
}

DeploymentProfileFile readDeploymentProfileFile(const QString& path) {
    DeploymentProfileFile profile;
    profile.path = path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        profile.error = QStringLiteral("cannot read the deployment profile %1: %2")
                            .arg(path, file.errorString());
        return profile;
    }
    return parseDeploymentProfile(file.readAll(), path);
}

DeploymentProfileFile parseDeploymentProfile(const QByteArray& text, const QString& path) {
    DeploymentProfileFile profile;
    profile.path = path;
    auto parsed = nlohmann::ordered_json::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded()) {
        profile.error = QStringLiteral("the deployment profile %1 is not valid JSON").arg(path);
    } else if (!parsed.is_object()) {
        profile.error = QStringLiteral("the deployment profile %1 is not a JSON object").arg(path);
    } else {
        profile.values = std::move(parsed);
    }
    return profile;
}

}  // namespace kestro::engine
