#include "tunnel/helper/package_verifier.h"

#include <QFile>

#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace kestro::tunnel {

namespace {
constexpr qint64 kMaxPackageSize = qint64(512) << 20;

QByteArray readAll(const QString& path, bool* ok) {
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly) && file.size() <= kMaxPackageSize;
    return *ok ? file.readAll() : QByteArray();
}
}  // namespace

QString verifyPackageSignature(const QString& package, const QString& signature,
                               const QString& keyFile) {
    if (keyFile.isEmpty()) return QStringLiteral("no signing key configured");
    bool ok = false;
    const QByteArray pem = readAll(keyFile, &ok);
    if (!ok) return QStringLiteral("signing key unreadable");
    const QByteArray data = readAll(package, &ok);
    if (!ok) return QStringLiteral("package unreadable");
    const QByteArray sig = readAll(signature, &ok);
    if (!ok || sig.isEmpty()) return QStringLiteral("package is not signed");

    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())),
                                                  &BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
    if (!key) return QStringLiteral("signing key unusable");
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    // Ed25519 hashes internally; other keys sign a SHA-256 digest.
    const EVP_MD* digest = EVP_PKEY_id(key.get()) == EVP_PKEY_ED25519 ? nullptr : EVP_sha256();
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, digest, nullptr, key.get()) != 1) {
        return QStringLiteral("signature check unavailable");
    }
    const int verified = EVP_DigestVerify(
        context.get(), reinterpret_cast<const unsigned char*>(sig.constData()), size_t(sig.size()),
        reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()));
    return verified == 1 ? QString() : QStringLiteral("package signature does not verify");
}

}  // namespace kestro::tunnel
