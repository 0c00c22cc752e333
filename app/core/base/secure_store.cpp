/*
 * Keeps text encrypted in the platform's secure storage and reads it back. A write encrypts first
 * and then stores; a read fetches, decrypts, and removes an entry that yields no text. Each
 * operation settles its options first, then obtains the back-end, which is chosen once per
 * execution context under a mutex and shared by later calls. Platform errors are retried at once
 * up to a limit, and failures come back as false, none or an empty string.
 */
#include "app/core/base/secure_store.h"

#include "app/core/base/app_identity.h"
#include "app/core/base/app_log.h"
#include "app/core/base/async.h"
#include "app/core/base/deployment_profile.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/service_registry.h"
#include "app/platform/app_directories.h"

#include <QRandomGenerator>

#include <array>
#include <openssl/evp.h>

namespace kestro::core {

namespace {

const Logger secureStoreLog("SecureStore");

// Our own built-in key, kept as character codes so the binary holds no key text.
constexpr std::array<char, 44> kBuiltInKeyCodes = {
    90,  98,  106, 104, 88,  84,  82, 113, 48,  106, 78,  74, 87,  90,  108,
    74,  54,  67,  68,  97,  109, 75, 113, 113, 85,  102, 76, 111, 102, 108,
    104, 107, 106, 122, 107, 90,  88, 110, 112, 55,  101, 67, 99,  61};

// Serves as the AES block size, the padding unit and the IV length, which are all 16 bytes.
constexpr int kBlock = 16;
// Base64 turns 16 bytes into 24 characters, padding included, so an entry can be split at a fixed
// position without a separator.
constexpr int kIvTextLength = 24;

// Always adds between 1 and 16 bytes, each holding the number added: 5 bytes of data gain eleven
// bytes of value 11, and 16 bytes gain a full block. The result is therefore never empty, even for
// empty data.
QByteArray pkcs7Pad(QByteArray data) {
    const int pad = kBlock - data.size() % kBlock;
    data.append(QByteArray(pad, static_cast<char>(pad)));
    return data;
}

// Checks every padding byte and not just the last. Counter mode itself reports no error under a
// wrong key and simply yields other bytes, so this is where such an entry is normally noticed.
std::optional<QByteArray> pkcs7Unpad(QByteArray data) {
    if (data.isEmpty() || data.size() % kBlock != 0) return std::nullopt;
    // Read as unsigned, so that a byte above 127 becomes a large number and fails the range check
    // instead of turning negative.
    const int pad = static_cast<unsigned char>(data.back());
    if (pad < 1 || pad > kBlock) return std::nullopt;
    for (int i = data.size() - pad; i < data.size(); ++i) {
        if (static_cast<unsigned char>(data[i]) != pad) return std::nullopt;
    }
    data.chop(pad);
    return data;
}

// Strict standard Base64 with padding; none for anything else.
std::optional<QByteArray> decodeBase64(const QString& text) {
    // A length that is not a multiple of four means missing padding or cut text, so it is refused
    // before decoding.
    if (text.isEmpty() || text.size() % 4 != 0) return std::nullopt;
    auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

// The key, strictly decoded; empty when the configured text is not the Base64 of 32 bytes,
// which makes every encryption fail.
QByteArray storeKey() {
    const auto key = decodeBase64(storeKeyText());
    return key && key->size() == 32 ? *key : QByteArray();
}

// The back-end stays null until it is chosen or installed; the mutex lets one coroutine at a time
// make the choice.
struct SecureStoreState {
    std::shared_ptr<platform::SecureStorage> storage;
    AsyncMutex choosing;
};

const ContextValue<std::shared_ptr<SecureStoreState>> secureStoreState{nullptr};

// Shared so that a choice still running when its context ends finishes on a live state.
std::shared_ptr<SecureStoreState> stateHandle() {
    auto& slot = secureStoreState.ref();
    if (!slot) slot = std::make_shared<SecureStoreState>();
    return slot;
}

// The reference is kept alive by the context's slot alone. Code that suspends must hold
// stateHandle() instead, as secureStorage does.
SecureStoreState& state() {
    return *stateHandle();
}

// Options passed in win over the registered record. The registry is asked only whether the record
// is ready now, so a call made too early gets none instead of waiting.
std::optional<SecureStoreOptions> resolveOptions(const std::optional<SecureStoreOptions>& given) {
    if (given) return given;
    auto& registry = services();
    if (!registry.isReadyNow<SecureStoreOptions>()) return std::nullopt;
    if (const auto* registered = registry.find<SecureStoreOptions>()) return *registered;
    return std::nullopt;
}

// Other error codes are taken as final, and repeating the call is reserved for platform errors.
bool retryable(const Error& error) { return error.code == platform::kPlatformError; }

}  // namespace

QString secureStoreAccountName() { return brandKey() + QStringLiteral("_app_config_service"); }

// The account name is fixed when the record is made; a record built earlier does not follow a
// later change of the brand key.
SecureStoreOptions makeSecureStoreOptions() {
    return SecureStoreOptions{
        {secureStoreAccountName(), QStringLiteral("first_unlock_this_device"), false}};
}

SecureStoreOptions defaultSecureStoreOptions() {
    return SecureStoreOptions{
        {QStringLiteral("kestro_secure_storage_service"), QStringLiteral("unlocked"), false}};
}

QString storeKeyText() {
    // Any non-empty configured text wins, even if it is not a usable key. There is no fall back to
    // the built-in key in that case: storeKey comes out empty and storeKeyProblem reports it.
    const QString configured = deploymentProfile().string(ProfileKey::StoreKey);
    if (!configured.isEmpty()) return configured;
    // The size is passed explicitly because the array has no terminating zero.
    return QString::fromLatin1(kBuiltInKeyCodes.data(), kBuiltInKeyCodes.size());
}

QString storeKeyProblem() {
    if (!storeKey().isEmpty()) return {};
    return QStringLiteral("the deployment profile's store_key is not the Base64 of a 32-byte key");
}

// Counter mode combines the data with a key stream, so the same call both encrypts and decrypts.
// Empty output signals failure, but empty data also gives empty output.
QByteArray aes256Ctr(const QByteArray& key, const QByteArray& iv, const QByteArray& data) {
    if (key.size() != 32 || iv.size() != kBlock) return {};
    // Owning the context here frees it on each of the early returns below.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                            EVP_CIPHER_CTX_free);
    if (!context) return {};
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* v = reinterpret_cast<const unsigned char*>(iv.constData());
    if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_ctr(), nullptr, k, v) != 1) return {};
    // The spare block gives the cipher room beyond the input length; truncate then cuts the buffer
    // to the bytes really written.
    QByteArray out(data.size() + kBlock, Qt::Uninitialized);
    int written = 0;
    int last = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_EncryptUpdate(context.get(), o, &written,
                          reinterpret_cast<const unsigned char*>(data.constData()),
                          static_cast<int>(data.size())) != 1) {
        return {};
    }
    if (EVP_EncryptFinal_ex(context.get(), o + written, &last) != 1) return {};
    out.truncate(written + last);
    return out;
}

QString encryptStoreEntry(const QByteArray& plain, const QByteArray& key, const QByteArray& iv) {
    const QByteArray cipher = aes256Ctr(key, iv, pkcs7Pad(plain));
    // Padding guarantees at least 16 bytes of input, so an empty result can only mean that
    // encryption failed.
    if (cipher.isEmpty()) return {};
    // A text of 5 bytes is padded to 16, giving 24 characters of IV followed by 24 of ciphertext,
    // 48 in all.
    return QString::fromLatin1(iv.toBase64() + cipher.toBase64());
}

QString decryptStoreEntry(const QString& entry, const QByteArray& key, const QString& padding) {
    // Exactly 24 characters would be an IV with no ciphertext behind it, hence the less-or-equal.
    if (entry.size() <= kIvTextLength) return {};
    const auto iv = decodeBase64(entry.left(kIvTextLength));
    const auto cipher = decodeBase64(entry.mid(kIvTextLength));
    if (!iv || iv->size() != kBlock || !cipher) return {};
    QByteArray plain = aes256Ctr(key, *iv, *cipher);
    if (plain.isEmpty()) return {};
    if (padding == QLatin1String("PKCS7")) {
        auto unpadded = pkcs7Unpad(std::move(plain));
        if (!unpadded) return {};
        plain = std::move(*unpadded);
    } else if (!padding.isEmpty()) {
        return {};  // a padding we do not know
    }
    return QString::fromUtf8(plain);  // malformed sequences become replacement characters
}

QString encryptForStore(const QString& text) {
    try {
        QByteArray iv(kBlock, Qt::Uninitialized);
        auto* generator = QRandomGenerator::system();
        // A fresh IV for each entry is essential in counter mode: two texts under the same key and
        // IV would share one key stream. It also makes equal texts produce different entries.
        for (auto& byte : iv) byte = static_cast<char>(generator->bounded(256));
        return encryptStoreEntry(text.toUtf8(), storeKey(), iv);
    } catch (...) {
        return {};
    }
}

QString decryptStoredValue(const QString& entry, const QString& padding) {
    try {
        return decryptStoreEntry(entry, storeKey(), padding);
    } catch (...) {
        return {};
    }
}

// QCoro's co_return moves from a plain lvalue, so the held pointer is returned as a copy.
QCoro::Task<std::shared_ptr<platform::SecureStorage>> secureStorage() {
    const auto held = stateHandle();
    auto& s = *held;
    // Once a back-end is set, callers skip the mutex altogether.
    if (s.storage) co_return std::shared_ptr<platform::SecureStorage>(s.storage);
    auto locking = s.choosing.lock();  // the frame holds the state, and so the mutex
    auto lock = co_await locking;
    // Checked again because another coroutine may have finished choosing while this one waited for
    // the lock.
    if (!s.storage) {
        const bool fileAllowed =
            deploymentProfile().boolean(ProfileKey::SecureStoreFileFallback, false);
        auto chosen = co_await platform::chooseSecureStorage(
            fileAllowed, platform::applicationSupportDirectory());
        // setSecureStorage does not take the mutex, so it may have installed a back-end during the
        // wait above; the installed one is kept and the chosen one dropped.
        if (!s.storage) s.storage = std::move(chosen);
        const QString line = QStringLiteral("secure storage: %1").arg(s.storage->name());
        logDebug(line);
        co_await logToFile(line);
    }
    co_return std::shared_ptr<platform::SecureStorage>(s.storage);
}

// Takes effect for later calls; an operation that already holds the old back-end finishes on it.
void setSecureStorage(std::shared_ptr<platform::SecureStorage> storage) {
    state().storage = std::move(storage);
}

// Without a value the entry is removed. The retries come on top of the first attempt, so the
// default of 5 allows up to six platform calls, made without a pause in between.
QCoro::Task<bool> secureStoreWrite(QString key, std::optional<QString> value, int retries,
                                   std::optional<SecureStoreOptions> options) {
    const auto resolved = resolveOptions(options);
    if (!resolved) co_return false;
    // Encrypt before touching the platform: a failed encryption keeps the stored value.
    std::optional<QString> entry;
    if (value) {
        entry = encryptForStore(*value);
        if (entry->isEmpty()) {
            secureStoreLog.warning(QStringLiteral("write %1: encryption failed").arg(key));
            co_return false;
        }
    }
    auto storage = co_await secureStorage();
    for (int left = retries;; --left) {
        Result<void> done;
        if (entry) {
            done = co_await storage->write(key, *entry, resolved->keychain);
        } else {
            done = co_await storage->remove(key, resolved->keychain);
        }
        if (done) co_return true;
        if (!retryable(done.error()) || left <= 0) {
            secureStoreLog.warning(QStringLiteral("write %1: %2").arg(key, done.error().message));
            co_return false;
        }
    }
}

QCoro::Task<std::optional<QString>> secureStoreRead(QString key, int retries,
                                                    std::optional<SecureStoreOptions> options) {
    const auto resolved = resolveOptions(options);
    if (!resolved) co_return std::nullopt;
    // Under an unusable key every entry would fail to decrypt and be deleted.
    if (const QString problem = storeKeyProblem(); !problem.isEmpty()) {
        secureStoreLog.warning(QStringLiteral("read %1: %2").arg(key, problem));
        co_return std::nullopt;
    }
    auto storage = co_await secureStorage();
    for (int left = retries;; --left) {
        const auto read = co_await storage->read(key, resolved->keychain);
        if (!read) {
            // A read that fails, even after the last retry, leaves the entry in place; only an
            // entry that was fetched can be deleted below.
            if (retryable(read.error()) && left > 0) continue;
            co_return std::nullopt;
        }
        const auto& entry = *read;
        // A missing or empty entry is passed on as it is and never reaches decryption or deletion.
        if (!entry || entry->isEmpty()) co_return std::optional<QString>(entry);
        QString plain = decryptStoredValue(*entry);
        if (!plain.isEmpty()) co_return plain;
        // Written under another key, truncated or not an entry at all: gone from now on.
        co_await secureStoreDelete(key, kSecureStoreRetries, resolved);
        co_return std::nullopt;
    }
}

// Reports nothing to the caller: an error that remains after the retries is dropped without a log
// line.
QCoro::Task<> secureStoreDelete(QString key, int retries,
                                std::optional<SecureStoreOptions> options) {
    const auto resolved = resolveOptions(options);
    if (!resolved) co_return;
    auto storage = co_await secureStorage();
    for (int left = retries;; --left) {
        const auto done = co_await storage->remove(key, resolved->keychain);
        if (done || !retryable(done.error()) || left <= 0) co_return;
    }
}

QCoro::Task<std::optional<Json>> secureStoreReadJson(QString key,
                                                     std::optional<SecureStoreOptions> options) {
    const auto text = co_await secureStoreRead(key, kSecureStoreRetries, std::move(options));
    if (!text || text->isEmpty()) co_return std::nullopt;
    auto parsed = parseJson(*text);
    // Text that is not valid JSON counts as no value, but the stored entry stays where it is.
    if (!parsed) co_return std::nullopt;
    co_return std::move(parsed).value();
}

}  // namespace kestro::core
