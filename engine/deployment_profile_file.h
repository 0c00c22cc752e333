#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <optional>

namespace kestro::engine {

inline constexpr char kProfileEnvironmentVariable[] = "KESTRO_PROFILE";

// The deployment profile file as both deliverables read it: a JSON object named by
// KESTRO_PROFILE. Each side reads its own keys from it.
struct DeploymentProfileFile {
    nlohmann::ordered_json values = nlohmann::ordered_json::object();
    QString path;       // empty when no profile is set: the built-in values apply
    QString error;      // empty when the file was read; otherwise why it was not
    [[nodiscard]] bool ok() const { return error.isEmpty(); }
};

// Reads the file named by KESTRO_PROFILE. An unset variable is no error; an unreadable
// file, malformed JSON or a non-object is.
[[nodiscard]] DeploymentProfileFile readDeploymentProfileFile();
[[nodiscard]] DeploymentProfileFile readDeploymentProfileFile(const QString& path);
// The same for the file's text; `path` only names it in the error.
[[nodiscard]] DeploymentProfileFile parseDeploymentProfile(const QByteArray& text,
                                                             const QString& path);

}  // namespace kestro::engine
