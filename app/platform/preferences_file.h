#pragma once

#include "app/core/base/json.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace kestro::platform {

// The platform preferences plug-in: typed values (text, boolean, integer, list of texts)
// by key. Reads answer at once; a change is seen by the reads that follow it and completes
// once it is stored (true) or refused (false, and the reads go back to what is stored).
class PreferencesBackend {
public:
    virtual ~PreferencesBackend() = default;
    [[nodiscard]] virtual std::optional<core::Json> value(const QString& key) const = 0;
    [[nodiscard]] virtual QStringList keys() const = 0;
    virtual QCoro::Task<bool> setValue(QString key, core::Json value) = 0;
    virtual QCoro::Task<bool> remove(QString key) = 0;
    // Reads every value again (another execution context may have written).
    virtual QCoro::Task<bool> reload() = 0;
};

struct PreferencesFileLimits {  // tests pass shorter ones
    std::chrono::milliseconds lock = std::chrono::seconds(2);
};

// Preferences as one JSON object in a file. Several execution contexts share the file, so
// every write re-reads it under a lock file, changes only its key and replaces the file
// atomically (synced to disk); a crash mid-write leaves the old file. The file work runs on
// a writer thread of the store's own, one change after the other in the order they were
// made, so the calling thread never waits for the lock or the disk. Used from one thread.
class JsonPreferencesFile : public PreferencesBackend {
public:
    // None when the file exists but cannot be read or parsed: the platform store did not
    // open, and the file is left as it is.
    static std::unique_ptr<JsonPreferencesFile> open(const QString& path,
                                                     PreferencesFileLimits limits = {});
    // Waits for the changes still on their way to the file.
    ~JsonPreferencesFile() override;

    [[nodiscard]] std::optional<core::Json> value(const QString& key) const override;
    [[nodiscard]] QStringList keys() const override;
    QCoro::Task<bool> setValue(QString key, core::Json value) override;
    QCoro::Task<bool> remove(QString key) override;
    QCoro::Task<bool> reload() override;

    [[nodiscard]] const QString& path() const;

private:
    struct State;
    explicit JsonPreferencesFile(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
};

// The preferences file of this user: "preferences.json" in the XDG config directory.
[[nodiscard]] QString preferencesFilePath();

}  // namespace kestro::platform
