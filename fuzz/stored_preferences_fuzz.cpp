// Stored preferences: the platform file's JSON object read through the typed getters, and
// the same text as the fallback map kept in the encrypted store.
#include "app/core/base/json.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/secure_store.h"
#include "app/platform/preferences_file.h"
#include "app/platform/secure_storage.h"
#include "fuzz/support/fuzz_support.h"

#include <memory>

using namespace kestro;

namespace {

// The platform preferences holding a parsed file.
class ParsedPreferences : public platform::PreferencesBackend {
public:
    explicit ParsedPreferences(core::Json values) : values_(std::move(values)) {}
    [[nodiscard]] std::optional<core::Json> value(const QString& key) const override {
        // A missing key gives no value, while a key stored as JSON null gives a present null, so
        // the getters meet the two cases apart.
        const auto it = values_.find(core::toStd(key));
        if (it == values_.end()) return std::nullopt;
        return *it;
    }
    [[nodiscard]] QStringList keys() const override {
        QStringList keys;
        for (const auto& [key, value] : values_.items()) keys << core::fromStd(key);
        return keys;
    }
    // Changes only the object in memory, so a write lasts no longer than this backend.
    QCoro::Task<bool> setValue(QString key, core::Json value) override {
        values_[core::toStd(key)] = std::move(value);
        co_return true;
    }
    QCoro::Task<bool> remove(QString key) override {
        // Erasing by key gives the number of members removed, 0 or 1, so the result tells whether
        // the key was there.
        const bool removed = values_.erase(core::toStd(key)) > 0;
        co_return removed;
    }
    QCoro::Task<bool> reload() override { co_return true; }

private:
    core::Json values_;
};

// Shared between the secure store and the target, which plants its entry here directly. It is made
// once per process, and each input writes over the same entry.
std::shared_ptr<platform::MemorySecureStorage> fallbackStorage;

// Asks every getter for every key whatever type its value has, so a stored string is also read as
// a bool, an integer and a list. The persisted keys are asked for even when the input lacks them.
void readEveryKey(const core::PreferenceStore& store) {
    QStringList keys = core::persistedPreferenceKeys();
    for (const QString& key : store.preferenceKeys()) keys << key;
    for (const QString& key : keys) {
        (void)store.getPreferenceString(key);
        (void)store.getPreferenceBool(key);
        (void)store.getPreferenceInt(key);
        (void)store.getPreferenceStringList(key);
        (void)store.hasPreference(key);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ensureApplication();
    fallbackStorage = std::make_shared<platform::MemorySecureStorage>();
    core::setSecureStorage(fallbackStorage);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = fuzz::inputBytes(data, size);
    // Text that is not a JSON object skips the backend half, but the fallback half below still
    // gets it.
    if (auto values = core::parseJsonObject(bytes)) {
        core::PreferenceStore store(std::make_unique<ParsedPreferences>(std::move(*values)));
        readEveryKey(store);
    }

    // Encrypted first, because the store expects sealed text in this entry. The plain text may be
    // malformed, so the reload also meets content that is no map.
    const QString sealed = core::encryptForStore(QString::fromUtf8(bytes));
    FUZZ_CHECK(!sealed.isEmpty());
    fallbackStorage->setEntry(core::defaultSecureStoreOptions().keychain.accountName,
                              core::kFallbackPreferencesEntry, sealed);
    // With no backend the store has only the fallback entry to read, so the entry must be in place
    // before the reload. The store must end up ready whatever the text was.
    core::PreferenceStore fallback(nullptr);
    fuzz::finishTask(fallback.reloadPreferences(true));
    FUZZ_CHECK(fallback.isReady());
    readEveryKey(fallback);
    return 0;
}
