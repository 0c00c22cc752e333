#include "app/platform/preferences_file.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent>

#include <deque>

namespace kestro::platform {

namespace {

// The file's object; an absent file is empty; none when it cannot be read or parsed.
std::optional<core::Json> readPreferencesFile(const QString& path) {
    QFile file(path);
    if (!file.exists()) return core::Json::object();
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    auto parsed = core::parseJsonObject(file.readAll());
    if (!parsed) return std::nullopt;
    return parsed;
}

bool writePreferencesFile(const QString& path, const core::Json& values) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(core::dumpJsonIndented(values).toUtf8());
    return file.commit();  // synced, then renamed over the old file
}

// On the writer thread: the file with `key` changed, as now stored; none when refused.
std::optional<core::Json> storePreferenceChange(const QString& path, PreferencesFileLimits limits,
                                                const QString& key,
                                                const std::optional<core::Json>& value) {
    QLockFile lock(path + QStringLiteral(".lock"));
    lock.setStaleLockTime(std::chrono::seconds(30));
    if (!lock.tryLock(limits.lock)) return std::nullopt;
    // Another context may have written since our last read: change only this key.
    auto current = readPreferencesFile(path);
    if (!current) return std::nullopt;  // a damaged file is never overwritten
    if (value) {
        (*current)[core::toStd(key)] = *value;
    } else {
        current->erase(core::toStd(key));
    }
    if (!writePreferencesFile(path, *current)) return std::nullopt;
    return current;
}

}  // namespace

// Lives as long as a change is on its way, also past its file object.
struct JsonPreferencesFile::State {
    struct Change {
        quint64 id;
        QString key;
        std::optional<core::Json> value;  // none: removed
    };

    QString path;
    PreferencesFileLimits limits;
    core::Json stored = core::Json::object();  // the file as last read or written here
    quint64 storedBy = 0;                      // the job that gave `stored`
    std::deque<Change> pending;                // handed to the writer, oldest first
    core::Json values = core::Json::object();  // what reads see: `stored`, then `pending`
    quint64 nextId = 1;
    QThreadPool writer;  // one thread: the file work keeps its order

    State() { writer.setMaxThreadCount(1); }

    void refreshValues() {
        values = stored;
        for (const auto& change : pending) {
            if (change.value) {
                values[core::toStd(change.key)] = *change.value;
            } else {
                values.erase(core::toStd(change.key));
            }
        }
    }

    // Results arrive in job order; an older one never replaces a newer one.
    void takeFile(quint64 id, std::optional<core::Json> file) {
        if (file && id > storedBy) {
            stored = std::move(*file);
            storedBy = id;
        }
    }

    static QCoro::Task<bool> change(std::shared_ptr<State> state, QString key,
                                    std::optional<core::Json> value) {
        const quint64 id = state->nextId++;
        state->pending.push_back(Change{id, key, value});
        state->refreshValues();
        QFuture<std::optional<core::Json>> stored = QtConcurrent::run(
            &state->writer, [path = state->path, limits = state->limits, key, value] {
                return storePreferenceChange(path, limits, key, value);
            });
        std::optional<core::Json> file = co_await stored;
        const bool done = file.has_value();
        std::erase_if(state->pending, [id](const Change& change) { return change.id == id; });
        state->takeFile(id, std::move(file));
        state->refreshValues();
        co_return done;
    }

    static QCoro::Task<bool> reread(std::shared_ptr<State> state) {
        const quint64 id = state->nextId++;
        QFuture<std::optional<core::Json>> read = QtConcurrent::run(
            &state->writer, [path = state->path] { return readPreferencesFile(path); });
        std::optional<core::Json> file = co_await read;
        const bool done = file.has_value();
        state->takeFile(id, std::move(file));
        state->refreshValues();
        co_return done;
    }
};

JsonPreferencesFile::JsonPreferencesFile(std::shared_ptr<State> state) : state_(std::move(state)) {}

JsonPreferencesFile::~JsonPreferencesFile() { state_->writer.waitForDone(); }

std::unique_ptr<JsonPreferencesFile> JsonPreferencesFile::open(const QString& path,
                                                               PreferencesFileLimits limits) {
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath())) return nullptr;
    auto values = readPreferencesFile(path);
    if (!values) return nullptr;
    auto state = std::make_shared<State>();
    state->path = path;
    state->limits = limits;
    state->stored = std::move(*values);
    state->refreshValues();
    return std::unique_ptr<JsonPreferencesFile>(new JsonPreferencesFile(std::move(state)));
}

const QString& JsonPreferencesFile::path() const { return state_->path; }

std::optional<core::Json> JsonPreferencesFile::value(const QString& key) const {
    const auto it = state_->values.find(core::toStd(key));
    if (it == state_->values.end()) return std::nullopt;
    return *it;
}

QStringList JsonPreferencesFile::keys() const {
    QStringList keys;
    for (const auto& [key, value] : state_->values.items()) keys << core::fromStd(key);
    return keys;
}

QCoro::Task<bool> JsonPreferencesFile::setValue(QString key, core::Json value) {
    return State::change(state_, std::move(key), std::move(value));
}

QCoro::Task<bool> JsonPreferencesFile::remove(QString key) {
    return State::change(state_, std::move(key), std::nullopt);
}

QCoro::Task<bool> JsonPreferencesFile::reload() { return State::reread(state_); }

QString preferencesFilePath() {
    const QString directory = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (directory.isEmpty()) return {};
    return directory + QStringLiteral("/preferences.json");
}

}  // namespace kestro::platform
