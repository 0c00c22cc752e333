/*
 * Checks a detached signature over a package held in memory against a PEM public key, using
 * OpenSSL. The key is parsed first, because its type decides the digest, and the whole package is
 * then verified in one call. An empty result means the signature verified; otherwise the text
 * tells which stage failed.
 */
#include "tunnel/helper/package_verifier.h"

#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace kestro::tunnel {

QString verifyPackageSignature(QByteArrayView package, QByteArrayView signature,
                               QByteArrayView keyPem) {
    if (signature.isEmpty()) return QStringLiteral("package is not signed");
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(keyPem.data(), int(keyPem.size())), &BIO_free);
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
    // Ed25519 works only through this one-shot call, not through streamed updates. The result is 1
    // for a match, 0 for a mismatch and can be negative for other errors, so only exactly 1
    // passes.
    const int verified = EVP_DigestVerify(
        context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
        size_t(signature.size()), reinterpret_cast<const unsigned char*>(package.data()),
        size_t(package.size()));
    return verified == 1 ? QString() : QStringLiteral("package signature does not verify");
}

}  // namespace kestro::tunnel
