#pragma once

#include "app/core/base/json.h"
#include "app/platform/secure_storage.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace kestro::core {

// The options record registered in the service registry; the keychain part goes with
// every platform call.
struct SecureStoreOptions {
    platform::SecureStorageOptions keychain;
};

// The brand key followed by "_app_config_service".
[[nodiscard]] QString secureStoreAccountName();
// The record for the current brand key: readable after the first unlock, this device only.
[[nodiscard]] SecureStoreOptions makeSecureStoreOptions();
// The secure-storage service's own default: its default account, readable while unlocked.
[[nodiscard]] SecureStoreOptions defaultSecureStoreOptions();

// Base64 of the 32-byte store key: the deployment profile's "store_key", else built in.
[[nodiscard]] QString storeKeyText();
// Why the store key cannot be used (it is not the Base64 of 32 bytes); "" when it can.
[[nodiscard]] QString storeKeyProblem();

// The stored-entry format: Base64 of a random 16-byte IV, then Base64 of the AES-256-CTR
// ciphertext of the UTF-8 text padded with PKCS#7. "" on any failure; never throws.
[[nodiscard]] QString encryptForStore(const QString& text);
// The plaintext of an entry; `padding` "PKCS7", or empty for none. "" on any failure.
[[nodiscard]] QString decryptStoredValue(const QString& entry,
                                         const QString& padding = QStringLiteral("PKCS7"));

// The same with the key and IV given (fixed vectors, and the shared host-list format).
[[nodiscard]] QString encryptStoreEntry(const QByteArray& plain, const QByteArray& key,
                                        const QByteArray& iv);
[[nodiscard]] QString decryptStoreEntry(const QString& entry, const QByteArray& key,
                                        const QString& padding = QStringLiteral("PKCS7"));
// AES-256 in counter mode, the IV as the first 128-bit big-endian counter block; empty on
// a bad key or IV.
[[nodiscard]] QByteArray aes256Ctr(const QByteArray& key, const QByteArray& iv,
                                   const QByteArray& data);

// The platform back-end of this execution context, chosen on first use and logged.
QCoro::Task<std::shared_ptr<platform::SecureStorage>> secureStorage();
// Installs the back-end (tests; a context that must share another's).
void setSecureStorage(std::shared_ptr<platform::SecureStorage> storage);

inline constexpr int kSecureStoreRetries = 5;

// Without `options` the registered SecureStoreOptions are used; before they are ready
// a write yields false and a read none.
QCoro::Task<bool> secureStoreWrite(QString key, std::optional<QString> value,
                                   int retries = kSecureStoreRetries,
                                   std::optional<SecureStoreOptions> options = {});
QCoro::Task<std::optional<QString>> secureStoreRead(QString key, int retries = kSecureStoreRetries,
                                                    std::optional<SecureStoreOptions> options = {});
QCoro::Task<> secureStoreDelete(QString key, int retries = kSecureStoreRetries,
                                std::optional<SecureStoreOptions> options = {});
QCoro::Task<std::optional<Json>> secureStoreReadJson(
    QString key, std::optional<SecureStoreOptions> options = {});

}  // namespace kestro::core
