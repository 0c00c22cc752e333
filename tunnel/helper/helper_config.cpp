/*
 * Turns the daemon's JSON file into a HelperConfig, or an error text. The file is read through the
 * trust check with a size cap, parsed without exceptions, and then taken key by key. Optional keys
 * of the wrong type quietly keep their defaults; a missing socket or an impossible user id refuses
 * the whole configuration.
 */
#include "tunnel/helper/helper_config.h"

#include "tunnel/helper/trusted_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace kestro::tunnel {

namespace {
// 1 MiB (1048576 bytes), the size limit handed to the trusted read.
constexpr qint64 kLargestConfig = 1 << 20;

// The fallback covers a missing key or a value that is not a string. An empty string in the file
// is kept, so an empty "core_path" does not bring back the default.
QString textOf(const nlohmann::ordered_json& object, const char* key, const QString& fallback) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return fallback;
    return QString::fromStdString(it->get<std::string>());
}
// A positive whole number under `key`, or `fallback`.
qint64 countOf(const nlohmann::ordered_json& object, const char* key, qint64 fallback) {
    const auto it = object.find(key);
    // Zero, negatives, fractions and quoted numbers fall back. So does a number past the signed
    // range: 9223372036854775808 turns negative in qint64 and fails the last test.
    if (it == object.end() || !it->is_number_unsigned() || it->get<qint64>() <= 0) return fallback;
    return it->get<qint64>();
}

HelperLimits limitsOf(const nlohmann::ordered_json& json) {
    HelperLimits limits;
    const auto it = json.find("limits");
    if (it == json.end() || !it->is_object()) return limits;
    limits.packageBytes = countOf(*it, "package_bytes", limits.packageBytes);
    limits.unreadReplyBytes = countOf(*it, "unread_reply_bytes", limits.unreadReplyBytes);
    limits.frame = std::chrono::milliseconds(countOf(*it, "frame_ms", limits.frame.count()));
    return limits;
}
}  // namespace

std::optional<HelperConfig> HelperConfig::load(const QString& path, QString* error) {
    // A relative name is the starter's, taken from the folder it started us in.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QString why;
    const auto contents = readTrustedFile(absolute, kLargestConfig, &why);
    if (!contents) {
        *error = QStringLiteral("configuration refused: %1").arg(why);
        return std::nullopt;
    }
    // With exceptions off, bad syntax gives a discarded value, which is no object, so the next
    // test catches it together with valid JSON of another kind.
    const auto json = nlohmann::ordered_json::parse(contents->toStdString(), nullptr, false);
    if (!json.is_object()) {
        *error = QStringLiteral("configuration is not a JSON object");
        return std::nullopt;
    }
    HelperConfig config;
    config.path = absolute;
    config.contents = *contents;
    config.socket = textOf(json, "socket", {});
    config.corePath = textOf(json, "core_path", defaultCorePath());
    config.signingKey = textOf(json, "signing_key", {});
    config.packageDir = textOf(json, "package_dir", {});
    config.version = textOf(json, "version", config.version);
    config.build = textOf(json, "build", config.build);
    config.limits = limitsOf(json);
    if (const auto it = json.find("allowed_uids"); it != json.end() && it->is_array()) {
        for (const auto& uid : *it) {
            // A number past uid_t would wrap, 4294967296 to root's 0: refuse it whole.
            if (uid.is_number_unsigned() &&
                uid.get<std::uint64_t>() > std::numeric_limits<uid_t>::max()) {
                *error = QStringLiteral("\"allowed_uids\" holds a number that is no user id");
                return std::nullopt;
            }
            // Entries that are not non-negative whole numbers, such as -1 or "1000" in quotes, are
            // skipped.
            if (uid.is_number_unsigned()) config.allowedUids.push_back(uid.get<uid_t>());
        }
    }
    // Also reached when the key is absent or no entry was usable.
    if (config.allowedUids.empty()) config.allowedUids.push_back(::getuid());
    // The one key without a default.
    if (config.socket.isEmpty()) {
        *error = QStringLiteral("configuration needs \"socket\"");
        return std::nullopt;
    }
    return config;
}

QString HelperConfig::defaultCorePath() {
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QString::fromLatin1(kCoreFileName));
}

}  // namespace kestro::tunnel
