/*
 * Loads a JSON settings file and reports trouble as text in the result instead of throwing. The
 * work passes from the variable to a path, to the file's bytes, to the parsed object, and the
 * first step that fails fills in `error`.
 */
#include "engine/deployment_profile_file.h"

#include "engine/bounded_json.h"

#include <QFile>

namespace kestro::engine {

namespace {

// Far deeper than any profile needs (a map of lists is three levels); copying the values of a
// deeper file would recurse once per level.
constexpr int kMaxProfileDepth = 64;

}  // namespace

DeploymentProfileFile readDeploymentProfileFile() {
    const QString path = qEnvironmentVariable(kProfileEnvironmentVariable);
    // A variable set to an empty string counts as unset: the result is `ok()` with an empty path.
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
    nlohmann::ordered_json parsed;
    const JsonParseStop stop = parseBoundedJson(text.constData(), text.constData() + text.size(),
                                                parsed, {.depth = kMaxProfileDepth});
    // Depth 64 still parses; the 65th nested container stops it, and this case comes first so that
    // the message can name the limit.
    if (stop == JsonParseStop::TooDeep) {
        profile.error = QStringLiteral("the deployment profile %1 nests deeper than %2 levels")
                            .arg(path)
                            .arg(kMaxProfileDepth);
    } else if (stop != JsonParseStop::None) {
        profile.error = QStringLiteral("the deployment profile %1 is not valid JSON").arg(path);
    } else if (!parsed.is_object()) {
        profile.error = QStringLiteral("the deployment profile %1 is not a JSON object").arg(path);
    } else {
        // Only a complete object gets here; after a failure `values` stays the empty object it
        // began as.
        profile.values = std::move(parsed);
    }
    return profile;
}

}  // namespace kestro::engine
