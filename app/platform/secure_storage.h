#pragma once

#include "app/core/base/result.h"

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace kestro::platform {

class KeychainHelper;

// What every secure-storage call carries: the account its entries belong to and how the
// platform may hand them out.
struct SecureStorageOptions {
    QString accountName;
    QString accessibility;
    bool synchronizable = false;
};

// Error codes of the secure-storage plug-in. Only kPlatformError is worth retrying at once.
inline const QString kPlatformError = QStringLiteral("secure_storage_platform");
inline const QString kStorageUnavailable = QStringLiteral("secure_storage_unavailable");
inline const QString kStorageTimedOut = QStringLiteral("secure_storage_timeout");

// The secure-storage plug-in: texts kept by the platform per account and key.
class SecureStorage {
public:
    virtual ~SecureStorage() = default;
    [[nodiscard]] virtual QString name() const = 0;
    // None when the key holds nothing.
    virtual QCoro::Task<core::Result<std::optional<QString>>> read(
        QString key, SecureStorageOptions options) = 0;
    // Replaces what the key held.
    virtual QCoro::Task<core::Result<void>> write(QString key, QString value,
                                                  SecureStorageOptions options) = 0;
    // Removing an absent key succeeds.
    virtual QCoro::Task<core::Result<void>> remove(QString key, SecureStorageOptions options) = 0;
};

struct KeychainLimits {  // tests pass shorter ones
    std::chrono::milliseconds call = std::chrono::seconds(5);
    std::chrono::milliseconds probe = std::chrono::seconds(3);
    // How long the keychain helper is kept after the last call.
    std::chrono::milliseconds idle = std::chrono::seconds(3);
};

// The desktop keychain (Secret Service) through QtKeychain in the keychain helper
// (KeychainHelper); the account name is the keychain service, the key its entry. Every call
// has its time limit.
class KeychainSecureStorage : public SecureStorage {
public:
    explicit KeychainSecureStorage(KeychainLimits limits = {});
    [[nodiscard]] QString name() const override { return QStringLiteral("keychain"); }
    QCoro::Task<core::Result<std::optional<QString>>> read(QString key,
                                                           SecureStorageOptions options) override;
    QCoro::Task<core::Result<void>> write(QString key, QString value,
                                          SecureStorageOptions options) override;
    QCoro::Task<core::Result<void>> remove(QString key, SecureStorageOptions options) override;

    // Whether the keychain answers at all: a read of an entry nobody writes.
    QCoro::Task<bool> answers();
    // The same through a storage of its own.
    static QCoro::Task<bool> probe(KeychainLimits limits = {});
    // The helper process behind this storage (tests).
    [[nodiscard]] const std::shared_ptr<KeychainHelper>& helper() const { return helper_; }

private:
    KeychainLimits limits_;
    std::shared_ptr<KeychainHelper> helper_;
};

struct FileStorageLimits {  // tests pass shorter ones
    // How long a change waits for another context's change of the file.
    std::chrono::milliseconds lock = std::chrono::seconds(5);
};

// An owner-only JSON file {account: {key: value}}. Only for deployments that enable it
// where no keychain runs; the values it gets are already encrypted by the caller. The file
// work runs on a thread of its own, in call order; a change takes the file's lock, which
// every execution context and process shares, and changes only its entry.
class FileSecureStorage : public SecureStorage {
public:
    explicit FileSecureStorage(QString path, FileStorageLimits limits = {});
    ~FileSecureStorage() override;
    [[nodiscard]] QString name() const override { return QStringLiteral("file"); }
    [[nodiscard]] const QString& path() const;
    QCoro::Task<core::Result<std::optional<QString>>> read(QString key,
                                                           SecureStorageOptions options) override;
    QCoro::Task<core::Result<void>> write(QString key, QString value,
                                          SecureStorageOptions options) override;
    QCoro::Task<core::Result<void>> remove(QString key, SecureStorageOptions options) override;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Refuses everything: no keychain and no file allowed.
class UnavailableSecureStorage : public SecureStorage {
public:
    [[nodiscard]] QString name() const override { return QStringLiteral("none"); }
    QCoro::Task<core::Result<std::optional<QString>>> read(QString key,
                                                           SecureStorageOptions options) override;
    QCoro::Task<core::Result<void>> write(QString key, QString value,
                                          SecureStorageOptions options) override;
    QCoro::Task<core::Result<void>> remove(QString key, SecureStorageOptions options) override;
};

// In memory, for tests: entries per account, and a number of calls to fail with a given
// error before the storage answers again.
class MemorySecureStorage : public SecureStorage {
public:
    [[nodiscard]] QString name() const override { return QStringLiteral("memory"); }
    QCoro::Task<core::Result<std::optional<QString>>> read(QString key,
                                                           SecureStorageOptions options) override;
    QCoro::Task<core::Result<void>> write(QString key, QString value,
                                          SecureStorageOptions options) override;
    QCoro::Task<core::Result<void>> remove(QString key, SecureStorageOptions options) override;

    void failNextCalls(int count, QString code = kPlatformError) {
        failuresLeft_ = count;
        failureCode_ = std::move(code);
    }
    [[nodiscard]] int calls() const { return calls_; }
    [[nodiscard]] std::optional<QString> entry(const QString& account, const QString& key) const;
    void setEntry(const QString& account, const QString& key, const QString& value);
    [[nodiscard]] bool hasEntry(const QString& account, const QString& key) const {
        return entry(account, key).has_value();
    }

private:
    std::optional<core::Error> takeFailure();

    QHash<QString, QHash<QString, QString>> accounts_;
    int failuresLeft_ = 0;
    QString failureCode_ = kPlatformError;
    int calls_ = 0;
};

// The back-end for what this system offers: the keychain when it answers, else the file in
// `appDataDirectory` when allowed and known, else none.
[[nodiscard]] std::shared_ptr<SecureStorage> selectSecureStorage(bool keychainAnswers,
                                                                 bool fileFallbackAllowed,
                                                                 const QString& appDataDirectory,
                                                                 KeychainLimits limits = {});

// Picks the back-end once: the keychain when one answers, else the owner-only file in
// `appDataDirectory` when `fileFallbackAllowed`, else none. The choice is logged.
QCoro::Task<std::shared_ptr<SecureStorage>> chooseSecureStorage(bool fileFallbackAllowed,
                                                                QString appDataDirectory,
                                                                KeychainLimits limits = {});

}  // namespace kestro::platform
