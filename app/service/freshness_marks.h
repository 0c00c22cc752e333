#pragma once

#include "app/core/base/json.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <chrono>
#include <optional>

namespace kestro::service {

class ApiClient;

// What the client fetched when, and what the server last changed, per data key.
struct FreshnessTables {
    QHash<QString, QHash<QString, QDateTime>> fetchedAt;  // language -> key + suffix -> time
    QHash<QString, QDateTime> serverMarks;                // key -> server's last-modified time
    QHash<QString, bool> inFlight;                        // key + suffix -> fetch running
};

struct RefreshOptions {
    bool useServerMark = true;
    bool freshWithoutMark = true;
    std::optional<std::chrono::milliseconds> maxAge;
    std::optional<QString> language;  // none: the current language
    QString suffix;
};

struct MarkOptions {
    bool reset = false;
    std::optional<QString> language;
    QString suffix;
};

[[nodiscard]] bool needsRefresh(ApiClient& client, const QString& key,
                                const RefreshOptions& options = {});
void markFetched(ApiClient& client, const QString& key, const MarkOptions& options = {});
void setInFlight(ApiClient& client, const QString& key, bool running);
// Merges the server's "last_modified" map; marks only move forward. With `clear` the held
// marks go first, also when the answer has none.
void mergeLastModified(ApiClient& client, const core::Json& value, bool clear = false);
// ISO 8601 date and time (space or "T", optional fraction and zone; no zone means UTC).
[[nodiscard]] std::optional<QDateTime> parseServerDate(const std::optional<QString>& text);
void clearApiFreshness(ApiClient& client);

}  // namespace kestro::service
