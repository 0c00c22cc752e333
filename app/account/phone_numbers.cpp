#include "app/account/phone_numbers.h"

#include "app/account/phone_numbers_api.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QMutex>
#include <QtGlobal>

#include <dlfcn.h>

namespace kestro::account {

namespace {

const QString kModuleName = QStringLiteral("libKestroPhoneNumbers.so");

// The folder of the application library: the module is built and installed beside it.
QString libraryFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&libraryFolder), &info) == 0 || !info.dli_fname) {
        return {};
    }
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

struct Module {
    QMutex lock;
    bool tried = false;
    const KestroPhoneNumbersApi* api = nullptr;
};

Module& module() {
    static Module held;
    return held;
}

// The module's face, loading it on the first call; null when it cannot be used.
const KestroPhoneNumbersApi* api() {
    Module& held = module();
    const QMutexLocker locker(&held.lock);
    if (held.tried) return held.api;
    held.tried = true;
    // Never unloaded: the library's singletons live as long as the process.
    QLibrary library(QDir(libraryFolder()).filePath(kModuleName));
    using Entry = const KestroPhoneNumbersApi* (*)();
    const auto entry = reinterpret_cast<Entry>(library.resolve(kKestroPhoneNumbersEntry));
    const KestroPhoneNumbersApi* found = entry ? entry() : nullptr;
    if (!found || found->version != kKestroPhoneNumbersApiVersion) {
        qWarning("phone numbers: cannot use %s: %s", qPrintable(kModuleName),
                 found ? "another version" : qPrintable(library.errorString()));
        return nullptr;
    }
    held.api = found;
    return found;
}

void intoString(void* context, const char* text, int size) {
    *static_cast<QString*>(context) = QString::fromUtf8(text, size);
}

void intoRegions(void* context, const char* region, int dialCode, int main, const char* englishName,
                 int englishNameSize) {
    static_cast<QList<PhoneNumbers::Region>*>(context)->append(
        {QString::fromLatin1(region), dialCode, main != 0,
         QString::fromUtf8(englishName, englishNameSize)});
}

}  // namespace

QList<PhoneNumbers::Region> PhoneNumbers::regions() {
    QList<Region> found;
    if (const auto* face = api()) face->regions(&found, &intoRegions);
    return found;
}

QString PhoneNumbers::countryName(const QString& isoCode, const QByteArray& locale) {
    QString name;
    if (const auto* face = api()) {
        face->countryName(isoCode.toLatin1().constData(), locale.constData(), &name, &intoString);
    }
    return name;
}

std::optional<QString> PhoneNumbers::e164(const QString& number, const QString& isoCode) {
    const auto* face = api();
    if (!face) return std::nullopt;
    QString formatted;
    if (face->e164(number.toUtf8().constData(), isoCode.toLatin1().constData(), &formatted,
                   &intoString) == 0) {
        return std::nullopt;
    }
    return formatted;
}

bool PhoneNumbers::loaded() {
    Module& held = module();
    const QMutexLocker locker(&held.lock);
    return held.api != nullptr;
}

}  // namespace kestro::account
