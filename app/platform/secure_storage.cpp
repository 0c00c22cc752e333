/*
 * Keeps texts under an account name and a key, in a keychain, a JSON file, memory, or a storage
 * that refuses every call. Keychain calls await a helper's answer and turn its status into a value
 * or an error. File calls queue jobs on a one-thread pool, and a change re-reads and replaces the
 * whole file under a lock. Both kinds hold a shared pointer to what they work with, so the storage
 * object may go away during a call. The choice begins with a keychain probe and falls back from
 * there.
 */
#include "app/platform/secure_storage.h"

#include "app/core/base/async.h"
#include "app/core/base/json.h"
#include "app/platform/keychain_helper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QLockFile>
#include <QSaveFile>
#include <QThreadPool>
#include <QtConcurrent>

namespace kestro::platform {

using core::Error;
using core::Result;

namespace {

// Only the status "unavailable" gets a code of its own; any other status that reaches this point,
// also an unknown one, becomes a platform error with the helper's message.
Error answerError(const KeychainAnswer& answer) {
    return Error{answer.status == QLatin1String("unavailable") ? kStorageUnavailable
                                                                : kPlatformError,
                 answer.message};
}

Error timedOut(const char* what) {
    return Error{kStorageTimedOut,
                 QStringLiteral("keychain %1: no answer in time").arg(QLatin1String(what))};
}

}  // namespace

KeychainSecureStorage::KeychainSecureStorage(KeychainLimits limits)
    : limits_(limits), helper_(std::make_shared<KeychainHelper>(limits.idle)) {}

// A missing entry is a success that holds no text, so callers can tell it from a failure. An empty
// answer from the helper is reported as a timeout.
QCoro::Task<Result<std::optional<QString>>> KeychainSecureStorage::read(
    QString key, SecureStorageOptions options) {
    // This copy keeps the helper alive across the co_await. The members are read before the
    // suspension and not after it, so the storage object may be destroyed meanwhile; write, remove
    // and answers follow the same pattern.
    const std::shared_ptr<KeychainHelper> helper = helper_;
    auto calling = helper->call(QStringLiteral("read"), options.accountName, key, {},
                                limits_.call);
    const auto answer = co_await calling;
    if (!answer) co_return timedOut("read");
    if (answer->status == QLatin1String("ok")) co_return std::optional<QString>(answer->text);
    if (answer->status == QLatin1String("missing")) co_return std::optional<QString>{};
    co_return answerError(*answer);
}

QCoro::Task<Result<void>> KeychainSecureStorage::write(QString key, QString value,
                                                       SecureStorageOptions options) {
    const std::shared_ptr<KeychainHelper> helper = helper_;
    auto calling = helper->call(QStringLiteral("write"), options.accountName, key, value,
                                limits_.call);
    const auto answer = co_await calling;
    if (!answer) co_return timedOut("write");
    if (answer->status == QLatin1String("ok")) co_return Result<void>{};
    co_return answerError(*answer);
}

// Removing an entry that does not exist succeeds, so a repeated removal gives the same result as
// the first.
QCoro::Task<Result<void>> KeychainSecureStorage::remove(QString key, SecureStorageOptions options) {
    const std::shared_ptr<KeychainHelper> helper = helper_;
    auto calling = helper->call(QStringLiteral("delete"), options.accountName, key, {},
                                limits_.call);
    const auto answer = co_await calling;
    if (!answer) co_return timedOut("delete");
    if (answer->status == QLatin1String("ok") || answer->status == QLatin1String("missing")) {
        co_return Result<void>{};
    }
    co_return answerError(*answer);
}

// Asks for a probe entry under a limit of its own. "missing" counts as yes, because a keychain
// that can say so has answered; a timeout or any other status counts as no.
QCoro::Task<bool> KeychainSecureStorage::answers() {
    const std::shared_ptr<KeychainHelper> helper = helper_;
    auto calling = helper->call(QStringLiteral("read"), QStringLiteral("kestro_keychain_probe"),
                                QStringLiteral("probe"), {}, limits_.probe);
    const auto answer = co_await calling;
    co_return answer &&
        (answer->status == QLatin1String("ok") || answer->status == QLatin1String("missing"));
}

QCoro::Task<bool> KeychainSecureStorage::probe(KeychainLimits limits) {
    // The storage lives in this coroutine's frame, so it and its hold on the helper end with the
    // probe.
    KeychainSecureStorage storage(limits);
    auto probing = storage.answers();
    const bool answered = co_await probing;
    co_return answered;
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
    // Valid JSON of another kind, such as a list, is also damaged: the callers look up accounts in
    // an object.
    if (!parsed || !parsed->is_object()) {
        return Error{QStringLiteral("secure_storage_damaged"),
                     QStringLiteral("%1 is not a storage file").arg(path)};
    }
    return std::move(parsed).value();
}

// Replaces the file as a whole. A directory that could not be made is not reported by itself but
// shows up as a failed open.
Result<void> writeStorageFile(const QString& path, const core::Json& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return Error{kPlatformError, QStringLiteral("cannot write %1").arg(path)};
    }
    // Set before the content is written, so that the entries do not go into a file with wider
    // rights.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(core::dumpJson(content).toUtf8());
    // QSaveFile remembers a failed write, so commit also reports an error from the line above and
    // then leaves the old file in place.
    if (!file.commit()) return Error{kPlatformError, QStringLiteral("cannot write %1").arg(path)};
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return {};
}

// On the file thread: one entry changed under the lock that every context takes, so that a
// change of another context since the last read is kept. None: the entry is removed.
Result<void> changeStorageFile(const QString& path, std::chrono::milliseconds lockLimit,
                               const QString& accountName, const QString& key,
                               const std::optional<QString>& value) {
    // The lock file lies in the same directory, which must exist before the lock can be taken.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QLockFile lock(path + QStringLiteral(".lock"));
    // A lock left behind by a crashed process can be taken over after this time.
    lock.setStaleLockTime(std::chrono::seconds(30));
    if (!lock.tryLock(lockLimit)) {
        return Error{kPlatformError, QStringLiteral("%1 is locked by another process").arg(path)};
    }
    auto content = readStorageFile(path);
    if (!content) return content.error();
    const std::string account = core::toStd(accountName);
    if (value) {
        // Indexing adds a null for a new account, and the next line makes that, or anything else
        // that is not an object, an empty object. Writing "v" under account "a" and key "k" to an
        // absent file thus gives {"a":{"k":"v"}}.
        auto& entries = (*content)[account];
        if (!entries.is_object()) entries = core::Json::object();
        entries[core::toStd(key)] = core::toStd(*value);
    } else {
        const auto entries = content->find(account);
        if (entries == content->end() || !entries->is_object() ||
            !entries->contains(core::toStd(key))) {
            // Nothing to remove is a success without a write, so the file is neither touched nor
            // created.
            return {};
        }
        entries->erase(core::toStd(key));
    }
    return writeStorageFile(path, *content);
}

// Takes no lock: changes replace the file by a rename, so a reader gets either the old content or
// the new one, not a mixture. An account or entry of the wrong JSON type is answered as absent,
// while a damaged file is an error.
Result<std::optional<QString>> readStorageEntry(const QString& path, const QString& accountName,
                                                const QString& key) {
    auto content = readStorageFile(path);
    if (!content) return content.error();
    const auto account = content->find(core::toStd(accountName));
    if (account == content->end() || !account->is_object()) return std::optional<QString>{};
    const auto entry = account->find(core::toStd(key));
    if (entry == account->end() || !entry->is_string()) return std::optional<QString>{};
    return std::optional<QString>(core::fromStd(entry->get<std::string>()));
}

}  // namespace

// Outlives its storage object while a file job is on its way.
struct FileSecureStorage::State {
    QString path;
    FileStorageLimits limits;
    QThreadPool files;  // one thread: the jobs keep their order

    // With a single thread, a read queued after a write runs after it and sees what it stored.
    State() { files.setMaxThreadCount(1); }
};

FileSecureStorage::FileSecureStorage(QString path, FileStorageLimits limits)
    : state_(std::make_shared<State>()) {
    state_->path = std::move(path);
    state_->limits = limits;
}

FileSecureStorage::~FileSecureStorage() = default;

const QString& FileSecureStorage::path() const { return state_->path; }

// The local pointer keeps the pool alive until the job is done, even when the storage object goes
// first. The job gets copies of the path, account and key, so it shares no data with the calling
// thread.
QCoro::Task<Result<std::optional<QString>>> FileSecureStorage::read(QString key,
                                                                    SecureStorageOptions options) {
    const std::shared_ptr<State> state = state_;
    QFuture<Result<std::optional<QString>>> reading =
        QtConcurrent::run(&state->files, [path = state->path, account = options.accountName, key] {
            return readStorageEntry(path, account, key);
        });
    auto read = co_await core::takeWhenFinished(std::move(reading));
    co_return read;
}

QCoro::Task<Result<void>> FileSecureStorage::write(QString key, QString value,
                                                   SecureStorageOptions options) {
    const std::shared_ptr<State> state = state_;
    QFuture<Result<void>> writing = QtConcurrent::run(
        &state->files,
        [path = state->path, limit = state->limits.lock, account = options.accountName, key,
         value] { return changeStorageFile(path, limit, account, key, value); });
    auto written = co_await core::takeWhenFinished(std::move(writing));
    co_return written;
}

// Takes the same path as a write; the absent value is what tells the file job to erase the entry.
QCoro::Task<Result<void>> FileSecureStorage::remove(QString key, SecureStorageOptions options) {
    const std::shared_ptr<State> state = state_;
    QFuture<Result<void>> removing = QtConcurrent::run(
        &state->files,
        [path = state->path, limit = state->limits.lock, account = options.accountName, key] {
            return changeStorageFile(path, limit, account, key, std::nullopt);
        });
    auto removed = co_await core::takeWhenFinished(std::move(removing));
    co_return removed;
}

namespace {
// Uses the code that an unavailable keychain also gives, so callers can handle both cases alike.
Error unavailable() {
    return Error{kStorageUnavailable, QStringLiteral("no secure storage on this system")};
}
}  // namespace

// A read fails too instead of answering "no entry", so that a caller cannot take a system without
// storage for one where nothing was saved.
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

// Counts every call, failed or not, and uses up one planned failure if any is left. With two left,
// the first two calls fail and the third goes through, which makes three calls counted. The
// callers ask before they touch the map, so a failed write or removal changes nothing.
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
    // Indexing adds an empty account when there was none; entry still answers none for it.
    accounts_[options.accountName].remove(key);
    co_return Result<void>{};
}

// Looks up without inserting, and answers none both for an unknown account and for an unknown key.
std::optional<QString> MemorySecureStorage::entry(const QString& account,
                                                  const QString& key) const {
    const auto a = accounts_.constFind(account);
    if (a == accounts_.constEnd()) return std::nullopt;
    const auto e = a->constFind(key);
    if (e == a->constEnd()) return std::nullopt;
    return *e;
}

// Goes past takeFailure, so it neither counts as a call nor uses up a planned failure.
void MemorySecureStorage::setEntry(const QString& account, const QString& key,
                                   const QString& value) {
    accounts_[account].insert(key, value);
}

// The keychain wins whenever it answers; the file is used only when it is allowed and a directory
// is known. The check for an empty directory matters because the path would otherwise become
// "/secure_store.json", at the root of the file system.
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

// The directory is taken by value because it is read after the suspension, when a caller's string
// might be gone.
QCoro::Task<std::shared_ptr<SecureStorage>> chooseSecureStorage(bool fileFallbackAllowed,
                                                                QString appDataDirectory,
                                                                KeychainLimits limits) {
    // The storage that answered is the one kept, with the helper it started.
    auto keychain = std::make_shared<KeychainSecureStorage>(limits);
    auto probing = keychain->answers();
    const bool answers = co_await probing;
    if (answers) co_return keychain;
    // The probe has failed by now, so this yields either the file storage or the refusing one.
    co_return selectSecureStorage(false, fileFallbackAllowed, appDataDirectory, limits);
}

}  // namespace kestro::platform
