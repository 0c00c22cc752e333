#pragma once

#include "app/core/base/async.h"
#include "app/core/base/json.h"
#include "app/platform/preferences_file.h"

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace kestro::core {

// The keys that survive the purge after the first screen, in their fixed order.
[[nodiscard]] const QStringList& persistedPreferenceKeys();

// The encrypted-store entry that holds the fallback map.
inline const QString kFallbackPreferencesEntry = QStringLiteral("SharedPreferences");

// The user's choices and small state that survive a restart. One per execution context,
// owned by the service registry. Values are texts, booleans, integers or lists of texts;
// a getter that meets another kind than it expects logs it and gives none. Without the
// platform preferences the values live in a map saved whole in the encrypted store.
class PreferenceStore {
public:
    using Opener = std::function<std::unique_ptr<platform::PreferencesBackend>()>;

    explicit PreferenceStore(std::unique_ptr<platform::PreferencesBackend> platform);
    ~PreferenceStore();
    PreferenceStore(const PreferenceStore&) = delete;
    PreferenceStore& operator=(const PreferenceStore&) = delete;

    // The registry's factory: opens the platform preferences (none on failure, not tried
    // again in this run) and runs the first reload, which signals readiness.
    static QCoro::Task<std::unique_ptr<PreferenceStore>> create(Opener open);

    [[nodiscard]] bool usesFallback() const { return !platform_; }

    [[nodiscard]] std::optional<QString> getPreferenceString(const QString& key) const;
    [[nodiscard]] std::optional<bool> getPreferenceBool(const QString& key) const;
    [[nodiscard]] std::optional<qint64> getPreferenceInt(const QString& key) const;
    [[nodiscard]] std::optional<QStringList> getPreferenceStringList(const QString& key) const;

    QCoro::Task<bool> setPreference(QString key, QString value);
    QCoro::Task<bool> setPreference(QString key, QStringList value);
    QCoro::Task<bool> setPreferenceBool(QString key, bool value);
    QCoro::Task<bool> setPreferenceInt(QString key, qint64 value);
    QCoro::Task<bool> setPreferenceStringList(QString key, QStringList value);
    QCoro::Task<bool> removePreference(QString key);

    [[nodiscard]] bool hasPreference(const QString& key) const;
    [[nodiscard]] QSet<QString> preferenceKeys() const;

    // Writes the whole fallback map to the encrypted store; its result.
    QCoro::Task<bool> saveFallbackPreferences();
    // Reads the values again from the back-end, then signals readiness once.
    QCoro::Task<> reloadPreferences(bool initial = false);
    // Removes every key that is not in the persisted list; the removals are started one
    // after the other and not awaited.
    void purgeUnknownPreferences();

    // Fires once the first load has finished.
    QCoro::Task<> whenReady() { return ready_.wait(); }
    [[nodiscard]] bool isReady() const { return ready_.hasFired(); }

private:
    [[nodiscard]] std::optional<Json> raw(const QString& key) const;
    QCoro::Task<bool> write(QString key, Json value);

    std::unique_ptr<platform::PreferencesBackend> platform_;
    Json fallback_ = Json::object();
    AsyncMutex saving_;
    OneShotSignal ready_;
    // False once the store is gone; a reload that resumes later then touches nothing of it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The registered store once it is ready, else null.
[[nodiscard]] PreferenceStore* readyPreferenceStore();
// Removes `key` from the ready store; nothing while there is none.
QCoro::Task<> removeReadyPreference(QString key);

// How this context opens the platform preferences: the JSON file in the config directory
// unless a test installed another way.
[[nodiscard]] PreferenceStore::Opener platformPreferencesOpener();
void setPlatformPreferencesOpener(PreferenceStore::Opener open);

}  // namespace kestro::core
