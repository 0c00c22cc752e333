// An entry of the encrypted store: Base64 of the IV, then Base64 of the AES-256-CTR
// ciphertext. The input is read as a stored entry, and encrypted and read back as a value.
#include "app/core/base/secure_store.h"
#include "app/platform/secure_storage.h"
#include "fuzz/support/fuzz_support.h"

#include <memory>

using namespace kestro;

namespace {

const QByteArray kFuzzKey(32, '\x17');
const QString kFuzzEntryKey = QStringLiteral("fuzzEntry");

std::shared_ptr<platform::MemorySecureStorage> memoryStorage;

core::SecureStoreOptions fuzzStoreOptions() {
    return core::SecureStoreOptions{
        {QStringLiteral("fuzz_account"), QStringLiteral("unlocked"), false}};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ensureApplication();
    memoryStorage = std::make_shared<platform::MemorySecureStorage>();
    core::setSecureStorage(memoryStorage);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = fuzz::inputBytes(data, size);
    const QString entry = QString::fromUtf8(bytes);
    (void)core::decryptStoreEntry(entry, kFuzzKey);
    (void)core::decryptStoreEntry(entry, kFuzzKey, QString());
    (void)core::decryptStoredValue(entry);

    // What the store hands back is what it was given.
    const QByteArray iv = bytes.size() >= 16 ? bytes.left(16) : QByteArray(16, '\0');
    const QString sealed = core::encryptStoreEntry(bytes, kFuzzKey, iv);
    FUZZ_CHECK(!sealed.isEmpty());
    if (QString::fromUtf8(bytes).toUtf8() == bytes) {
        FUZZ_CHECK(core::decryptStoreEntry(sealed, kFuzzKey) == entry);
    }

    // A stored entry read through the store: decrypted, or deleted when it does not decrypt.
    const auto options = fuzzStoreOptions();
    memoryStorage->setEntry(options.keychain.accountName, kFuzzEntryKey, entry);
    const auto read = fuzz::finishTask(core::secureStoreRead(kFuzzEntryKey, 0, options));
    if (!read && !entry.isEmpty()) {
        FUZZ_CHECK(!memoryStorage->hasEntry(options.keychain.accountName, kFuzzEntryKey));
    }
    memoryStorage->setEntry(options.keychain.accountName, kFuzzEntryKey, entry);
    (void)fuzz::finishTask(core::secureStoreReadJson(kFuzzEntryKey, options));
    return 0;
}
