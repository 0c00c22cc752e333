#include "tunnel/helper/helper_config.h"

#include <QFile>

#include <nlohmann/json.hpp>
#include <unistd.h>

namespace kestro::tunnel {

namespace {
QString textOf(const nlohmann::ordered_json& object, const char* key, const QString& fallback) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return fallback;
    return QString::fromStdString(it->get<std::string>());
}
}  // namespace

std::optional<HelperConfig> HelperConfig::load(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read configuration %1").arg(path);
        return std::nullopt;
    }
    const QByteArray contents = file.readAll();
    const auto json = nlohmann::ordered_json::parse(contents.toStdString(), nullptr, false);
    if (!json.is_object()) {
        *error = QStringLiteral("configuration is not a JSON object");
        return std::nullopt;
    }
    HelperConfig config;
    config.path = path;
    config.socket = textOf(json, "socket", {});
    config.corePath = textOf(json, "core_path", {});
    config.signingKey = textOf(json, "signing_key", {});
    config.packageDir = textOf(json, "package_dir", {});
    config.version = textOf(json, "version", config.version);
    config.build = textOf(json, "build", config.build);
    config.contents = contents;
    if (const auto it = json.find("allowed_uids"); it != json.end() && it->is_array()) {
        for (const auto& uid : *it) {
            if (uid.is_number_unsigned()) config.allowedUids.push_back(uid.get<uid_t>());
        }
    }
    if (config.allowedUids.empty()) config.allowedUids.push_back(::getuid());
    if (config.socket.isEmpty() || config.corePath.isEmpty()) {
        *error = QStringLiteral("configuration needs \"socket\" and \"core_path\"");
        return std::nullopt;
    }
    return config;
}

}  // namespace kestro::tunnel
