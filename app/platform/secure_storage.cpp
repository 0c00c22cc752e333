#include "app/platform/secure_storage.h"

#include "app/core/base/async.h"
#include "app/core/base/json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <qt6keychain/keychain.h>

namespace kestro::platform {

using core::Error;
using core::Result;

namespace {

struct JobOutcome {
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QString text;
};

QCoro::Task<JobOutcome> awaitJob(QKeychain::Job* job) {
    core::AsyncCompletion<JobOutcome> done;
    QObject::connect(job, &QKeychain::Job::finished, job, [done](QKeychain::Job* finished) {
        JobOutcome outcome{finished->error(), finished->errorString(), {}};
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(finished)) {
            outcome.text = read->textData();
        }
        done.complete(std::move(outcome));
    });
    job->start();  // the job deletes itself once finished, also when nobody waits any more
    co_return co_await done;
}

// Runs `job` within `limit`; none when it did not answer in time.
QCoro::Task<std::optional<JobOutcome>> runJob(QKeychain::Job* job,
                                              std::chrono::milliseconds limit) {
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    co_return co_await core::withTimeout(awaitJob(job), limit);
}

Error jobError(const JobOutcome& outcome) {
    switch (outcome.error) {
        case QKeychain::NoBackendAvailable:
        case QKeychain::NotImplemented:
            return Error{kStorageUnavailable, outcome.errorString};
        default:
            return Error{kPlatformError, outcome.errorString};
    }
}

Error timedOut(const char* what) {
    return Error{kStorageTimedOut,
                 QStringLiteral("keychain %1: no answer in time").arg(QLatin1String(what))};
}

}  // namespace

QCoro::Task<Result<std::optional<QString>>> KeychainSecureStorage::read(
    QString key, SecureStorageOptions options) {
    auto* job = new QKeychain::ReadPasswordJob(options.accountName);
    job->setKey(key);
    const auto outcome = co_await runJob(job, limits_.call);
    if (!outcome) co_return timedOut("read");
    if (outcome->error == QKeychain::NoError) co_return std::optional<QString>(outcome->text);
    if (outcome->error == QKeychain::EntryNotFound) co_return std::optional<QString>{};
    co_return jobError(*outcome);
}

QCoro::Task<Result<void>> KeychainSecureStorage::write(QString key, QString value,
                                                       SecureStorageOptions options) {
    auto* job = new QKeychain::WritePasswordJob(options.accountName);
    job->setKey(key);
    job->setTextData(value);
    const auto outcome = co_await runJob(job, limits_.call);
    if (!outcome) co_return timedOut("write");
    if (outcome->error == QKeychain::NoError) co_return Result<void>{};
    co_return jobError(*outcome);
}

QCoro::Task<Result<void>> KeychainSecureStorage::remove(QString key, SecureStorageOptions options) {
    auto* job = new QKeychain::DeletePasswordJob(options.accountName);
    job->setKey(key);
    const auto outcome = co_await runJob(job, limits_.call);
    if (!outcome) co_return timedOut("delete");
    if (outcome->error == QKeychain::NoError || outcome->error == QKeychain::EntryNotFound) {
        co_return Result<void>{};
    }
    co_return jobError(*outcome);
}

QCoro::Task<bool> KeychainSecureStorage::probe(KeychainLimits limits) {
    auto* job = new QKeychain::ReadPasswordJob(QStringLiteral("kestro_keychain_probe"));
    job->setKey(QStringLiteral("probe"));
    const auto outcome = co_await runJob(job, limits.probe);
    co_return outcome &&
        (outcome->error == QKeychain::NoError || outcome->error == QKeychain::EntryNotFound);
}

namespace {

// The whole file; an absent file is empty, a damaged one an error (never overwritten).
Result<core::Json> readStorageFile(const QString& path) {
    QFile file(path);
    if (!file.exists()) return core::Json::object();
    if (!file.open(QIODevice::ReadOnly)) {
        return Error{kPlatformError, QStringLiteral("cannot read %1").arg(path)};
    }
    auto parsed = core::parseJson(file.readAll());
    if (!parsed || !parsed->is_object()) {
        return Error{QStringLiteral("secure_storage_damaged"),
                     QStringLiteral("%1 is not a storage file").arg(path)};
    }
    return std::move(parsed).value();
}

Result<void> writeStorageFile(const QString& path, const core::Json& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return Error{kPlatformError, QStringLiteral("cannot write %1").arg(path)};
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(core::dumpJson(content).toUtf8());
    if (!file.commit()) return Error{kPlatformError, QStringLiteral("cannot write %1").arg(path)};
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return {};
}

}  // namespace

QCoro::Task<Result<std::optional<QString>>> FileSecureStorage::read(QString key,
                                                                    SecureStorageOptions options) {
    auto content = readStorageFile(path_);
    if (!content) co_return content.error();
    const auto account = content->find(core::toStd(options.accountName));
    if (account == content->end() || !account->is_object()) co_return std::optional<QString>{};
    const auto entry = account->find(core::toStd(key));
    if (entry == account->end() || !entry->is_string()) co_return std::optional<QString>{};
    co_return std::optional<QString>(core::fromStd(entry->get<std::string>()));
}

QCoro::Task<Result<void>> FileSecureStorage::write(QString key, QString value,
                                                   SecureStorageOptions options) {
    auto content = readStorageFile(path_);
    if (!content) co_return content.error();
    auto& account = (*content)[core::toStd(options.accountName)];
    if (!account.is_object()) account = core::Json::object();
    account[core::toStd(key)] = core::toStd(value);
    co_return writeStorageFile(path_, *content);
}

QCoro::Task<Result<void>> FileSecureStorage::remove(QString key, SecureStorageOptions options) {
    auto content = readStorageFile(path_);
    if (!content) co_return content.error();
    const auto account = content->find(core::toStd(options.accountName));
    if (account == content->end() || !account->is_object() ||
        !account->contains(core::toStd(key))) {
        co_return Result<void>{};
    }
    account->erase(core::toStd(key));
    co_return writeStorageFile(path_, *content);
}

namespace {
Error unavailable() {
    return Error{kStorageUnavailable, QStringLiteral("no secure storage on this system")};
}
}  // namespace

QCoro::Task<Result<std::optional<QString>>> UnavailableSecureStorage::read(QString,
                                                                           SecureStorageOptions) {
    co_return unavailable();
}

QCoro::Task<Result<void>> UnavailableSecureStorage::write(QString, QString, SecureStorageOptions) {
    co_return unavailable();
}

QCoro::Task<Result<void>> UnavailableSecureStorage::remove(QString, SecureStorageOptions) {
    co_return unavailable();
}

std::optional<Error> MemorySecureStorage::takeFailure() {
    ++calls_;
    if (failuresLeft_ <= 0) return std::nullopt;
    --failuresLeft_;
    return Error{failureCode_, QStringLiteral("injected failure")};
}

QCoro::Task<Result<std::optional<QString>>> MemorySecureStorage::read(
    QString key, SecureStorageOptions options) {
    if (auto failure = takeFailure()) co_return *failure;
    co_return entry(options.accountName, key);
}

QCoro::Task<Result<void>> MemorySecureStorage::write(QString key, QString value,
                                                     SecureStorageOptions options) {
    if (auto failure = takeFailure()) co_return *failure;
    accounts_[options.accountName].insert(key, value);
    co_return Result<void>{};
}

QCoro::Task<Result<void>> MemorySecureStorage::remove(QString key, SecureStorageOptions options) {
    if (auto failure = takeFailure()) co_return *failure;
    accounts_[options.accountName].remove(key);
    co_return Result<void>{};
}

std::optional<QString> MemorySecureStorage::entry(const QString& account,
                                                  const QString& key) const {
    const auto a = accounts_.constFind(account);
    if (a == accounts_.constEnd()) return std::nullopt;
    const auto e = a->constFind(key);
    if (e == a->constEnd()) return std::nullopt;
    return *e;
}

void MemorySecureStorage::setEntry(const QString& account, const QString& key,
                                   const QString& value) {
    accounts_[account].insert(key, value);
}

std::shared_ptr<SecureStorage> selectSecureStorage(bool keychainAnswers, bool fileFallbackAllowed,
                                                   const QString& appDataDirectory,
                                                   KeychainLimits limits) {
    if (keychainAnswers) return std::make_shared<KeychainSecureStorage>(limits);
    if (fileFallbackAllowed && !appDataDirectory.isEmpty()) {
        return std::make_shared<FileSecureStorage>(appDataDirectory +
                                                   QStringLiteral("/secure_store.json"));
    }
    return std::make_shared<UnavailableSecureStorage>();
}

QCoro::Task<std::shared_ptr<SecureStorage>> chooseSecureStorage(bool fileFallbackAllowed,
                                                                QString appDataDirectory,
                                                                KeychainLimits limits) {
    const bool answers = co_await KeychainSecureStorage::probe(limits);
    co_return selectSecureStorage(answers, fileFallbackAllowed, appDataDirectory, limits);
}

}  // namespace kestro::platform
