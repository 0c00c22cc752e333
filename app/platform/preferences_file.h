#pragma once

#include "app/core/base/json.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace kestro::platform {

// The platform preferences plug-in: typed values (text, boolean, integer, list of texts)
// by key.
class PreferencesBackend {
public:
    virtual ~PreferencesBackend() = default;
    [[nodiscard]] virtual std::optional<core::Json> value(const QString& key) const = 0;
    [[nodiscard]] virtual QStringList keys() const = 0;
    virtual bool setValue(const QString& key, const core::Json& value) = 0;
    virtual bool remove(const QString& key) = 0;
    // Reads every value again (another execution context may have written).
    virtual bool reload() = 0;
};

struct PreferencesFileLimits {  // tests pass shorter ones
    std::chrono::milliseconds lock = std::chrono::seconds(2);
};

// Preferences as one JSON object in a file. Several execution contexts share the file, so
// every write re-reads it under a lock file, changes only its key and replaces the file
// atomically; a crash mid-write leaves the old file.
class JsonPreferencesFile : public PreferencesBackend {
public:
    // None when the file exists but cannot be read or parsed: the platform store did not
    // open, and the file is left as it is.
    static std::unique_ptr<JsonPreferencesFile> open(const QString& path,
                                                     PreferencesFileLimits limits = {});

    [[nodiscard]] std::optional<core::Json> value(const QString& key) const override;
    [[nodiscard]] QStringList keys() const override;
    bool setValue(const QString& key, const core::Json& value) override;
    bool remove(const QString& key) override;
    bool reload() override;

    [[nodiscard]] const QString& path() const { return path_; }

private:
    JsonPreferencesFile(QString path, PreferencesFileLimits limits)
        : path_(std::move(path)), limits_(limits) {}
    bool change(const QString& key, const std::optional<core::Json>& value);

    QString path_;
    PreferencesFileLimits limits_;
    core::Json values_ = core::Json::object();
};

// The preferences file of this user: "preferences.json" in the XDG config directory.
[[nodiscard]] QString preferencesFilePath();

}  // namespace kestro::platform
