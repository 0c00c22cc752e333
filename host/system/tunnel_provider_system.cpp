/*
 * Keeps VPN configurations in memory and in a JSON file, and runs their sessions against an
 * in-process tunnel provider. Starts and messages are checked for refusal on the caller's thread;
 * the work that follows, like loads and saves, goes through runLater() to a single worker. Status
 * changes go through changeStatus(), which updates the session under its own lock and posts a
 * signal. The system's mutex guards the stored list, the faults and the recorded calls; it is not
 * recursive, so it must be released before calling a method that locks it.
 */
#include "host/system/tunnel_provider_system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>

#include <nlohmann/json.hpp>

namespace kestro::host {

namespace {

Q_LOGGING_CATEGORY(lcTunnelSystem, "kestro.host.tunnel_system")

using Json = nlohmann::ordered_json;
constexpr char kStoreFile[] = "tunnel-configurations.json";

TunnelError vpnError(VpnErrorCode code, const char* description) {
    return {QString::fromLatin1(kVpnErrorDomain), static_cast<int>(code),
            QString::fromLatin1(description)};
}

}  // namespace

VpnStatus TunnelSession::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

// The configuration owns the session, so the link back is weak to avoid a cycle; this is null once
// the configuration is gone.
std::shared_ptr<TunnelConfiguration> TunnelSession::manager() const {
    return configuration_.lock();
}

// True means the start was accepted, not that the tunnel is up; the outcome arrives later as a
// status change. Only accepted starts are recorded.
bool TunnelSession::startTunnel(const Options& options, TunnelError* error) {
    auto configuration = manager();
    if (!configuration || !configuration->isEnabled()) {
        if (error) *error = vpnError(VpnErrorCode::ConfigurationDisabled, "configuration disabled");
        return false;
    }
    // One copy of the faults serves the whole start, so a later setFaults() does not alter a start
    // already queued.
    const auto faults = system_->faults();
    if (faults.start) {
        if (error) *error = *faults.start;
        return false;
    }
    // In any other status, Disconnecting included, the call succeeds without recording or queuing
    // anything.
    if (status() != VpnStatus::Disconnected && status() != VpnStatus::Invalid) return true;
    // The session cannot make a shared pointer to itself, so it takes the one its configuration
    // holds. The queued work keeps it alive through that.
    auto self = configuration->connection();
    {
        std::lock_guard lock(system_->mutex_);
        system_->startOptions_.append(options);
        system_->startThreads_.append(QThread::currentThread());
    }
    // Set before the work is queued, so that Connecting is always announced ahead of the worker's
    // Connected or Disconnected.
    system_->changeStatus(self, VpnStatus::Connecting);
    auto* system = system_;
    system_->runLater([system, self, options, comesUp = faults.tunnelComesUp] {
        if (!comesUp) return;
        const auto failure = system->provider_.startTunnel(options);
        // The caller already has its answer by now, so a failure shows only in the log and in the
        // return to Disconnected.
        if (failure) qCWarning(lcTunnelSystem) << "extension did not start:" << *failure;
        system->changeStatus(self, failure ? VpnStatus::Disconnected : VpnStatus::Connected);
    });
    return true;
}

void TunnelSession::stopTunnel() {
    auto configuration = manager();
    if (!configuration) return;
    const VpnStatus now = status();
    if (now == VpnStatus::Disconnected || now == VpnStatus::Invalid) return;
    auto self = configuration->connection();
    system_->changeStatus(self, VpnStatus::Disconnecting);
    auto* system = system_;
    // The single worker runs this after any start queued earlier, so the provider is never stopped
    // ahead of that start.
    system_->runLater([system, self] {
        system->provider_.stopTunnel();
        system->changeStatus(self, VpnStatus::Disconnected);
    });
}

// When this returns true, `reply` is called once on the worker, so it must be callable; when it
// returns false, `reply` is not called. The session's status is not consulted.
bool TunnelSession::sendProviderMessage(const QByteArray& message, TunnelError* error,
                                        MessageReply reply) {
    const auto faults = system_->faults();
    if (faults.message) {
        if (error) *error = *faults.message;
        return false;
    }
    {
        std::lock_guard lock(system_->mutex_);
        system_->sentMessages_.append(message);
    }
    auto* system = system_;
    system_->runLater([system, message, reply = std::move(reply), faults] {
        if (faults.messageReply) {
            reply(*faults.messageReply);
            return;
        }
        reply(system->provider_.handleAppMessage(message));
    });
    return true;
}

TunnelConfiguration::Fields TunnelConfiguration::fields() const {
    std::lock_guard lock(mutex_);
    return fields_;
}

// Replaces all fields at once. Reading fields(), changing the copy and setting it back spans two
// locks, so a setEnabled() in between would be overwritten.
void TunnelConfiguration::setFields(const Fields& fields) {
    std::lock_guard lock(mutex_);
    fields_ = fields;
}

// Changes memory only; the file follows at the next persist(), which writes every stored
// configuration.
void TunnelConfiguration::setEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    fields_.enabled = enabled;
}

bool TunnelConfiguration::isEnabled() const {
    std::lock_guard lock(mutex_);
    return fields_.enabled;
}

TunnelProviderSystem::TunnelProviderSystem(QString storePath, QObject* parent)
    : QObject(parent), storePath_(std::move(storePath)) {
    if (storePath_.isEmpty()) {
        storePath_ = QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
                         .filePath(QString::fromLatin1(kStoreFile));
    }
    // One worker keeps the extension's calls in order, as the system's queue does.
    completions_.setMaxThreadCount(1);
    // Runs before another thread can know this object, which is why restore() appends to the list
    // without the lock.
    restore();
}

// Queued work holds a plain pointer to this object, so it has to finish before the members go
// away.
TunnelProviderSystem::~TunnelProviderSystem() {
    completions_.waitForDone();
}

// The delay is read when the work is queued, not when it runs. With a delay of 200 ms, two pieces
// queued together finish after about 200 and 400 ms, because the one worker sleeps before each.
void TunnelProviderSystem::runLater(std::function<void()> work) {
    const auto delay = faults().completionDelay;
    completions_.start([work = std::move(work), delay] {
        if (delay.count() > 0) QThread::msleep(static_cast<unsigned long>(delay.count()));
        work();
    });
}

void TunnelProviderSystem::loadAllFromPreferences(LoadCompletion completion) {
    runLater([this, completion = std::move(completion)] {
        // Read on the worker, so a fault set after the request but before its turn still applies.
        const auto fault = faults().load;
        if (fault) {
            completion({}, fault);
            return;
        }
        completion(storedConfigurations(), std::nullopt);
    });
}

// Links the session to this system and to its configuration. The result is not in the stored list
// until it is saved.
std::shared_ptr<TunnelConfiguration> TunnelProviderSystem::makeConfiguration() {
    auto configuration = std::make_shared<TunnelConfiguration>();
    configuration->session_->system_ = this;
    configuration->session_->configuration_ = configuration;
    return configuration;
}

void TunnelProviderSystem::saveToPreferences(std::shared_ptr<TunnelConfiguration> configuration,
                                             SaveCompletion completion) {
    runLater([this, configuration, completion = std::move(completion)] {
        const auto fault = faults().save;
        if (fault) {
            completion(fault);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            // Saving a configuration again only rewrites the file; the flag keeps it from being
            // listed twice.
            if (!configuration->stored_) {
                configuration->stored_ = true;
                stored_.append(configuration);
            }
        }
        // Called after the lock is released, because persist() takes the same mutex through
        // storedConfigurations().
        persist();
        completion(std::nullopt);
    });
}

void TunnelProviderSystem::setFaults(TunnelSystemFaults faults) {
    std::lock_guard lock(mutex_);
    faults_ = std::move(faults);
}

TunnelSystemFaults TunnelProviderSystem::faults() const {
    std::lock_guard lock(mutex_);
    return faults_;
}

std::shared_ptr<TunnelConfiguration> TunnelProviderSystem::addStoredConfiguration(
    TunnelConfiguration::Fields fields) {
    auto configuration = makeConfiguration();
    configuration->setFields(fields);
    {
        std::lock_guard lock(mutex_);
        configuration->stored_ = true;
        stored_.append(configuration);
    }
    persist();
    return configuration;
}

void TunnelProviderSystem::setStatus(const std::shared_ptr<TunnelSession>& session,
                                     VpnStatus status) {
    changeStatus(session, status);
}

// The list is a copy, but its pointers lead to the live configurations, so changes made through
// them are seen by all holders.
QList<std::shared_ptr<TunnelConfiguration>> TunnelProviderSystem::storedConfigurations() const {
    std::lock_guard lock(mutex_);
    return stored_;
}

QList<QByteArray> TunnelProviderSystem::sentMessages() const {
    std::lock_guard lock(mutex_);
    return sentMessages_;
}

QList<TunnelSession::Options> TunnelProviderSystem::startOptions() const {
    std::lock_guard lock(mutex_);
    return startOptions_;
}

QList<QThread*> TunnelProviderSystem::startThreads() const {
    std::lock_guard lock(mutex_);
    return startThreads_;
}

// Waits for the worker only: status signals it posted may still be waiting in the event loop.
// Calling this from a completion would wait for itself.
void TunnelProviderSystem::waitForIdle() {
    completions_.waitForDone();
}

void TunnelProviderSystem::changeStatus(const std::shared_ptr<TunnelSession>& session,
                                        VpnStatus status) {
    {
        std::lock_guard lock(session->mutex_);
        // Setting the status it already has sends no signal.
        if (session->status_ == status) return;
        session->status_ = status;
    }
    // Queued to the thread this object lives in, which must run an event loop. By delivery the
    // session may have moved on: a slot called for Connecting can already read Connected.
    QMetaObject::invokeMethod(
        this, [this, session] { emit statusDidChange(session); }, Qt::QueuedConnection);
}

void TunnelProviderSystem::persist() {
    Json list = Json::array();
    for (const auto& configuration : storedConfigurations()) {
        const auto fields = configuration->fields();
        Json entry = {{"has_protocol", fields.hasProtocol},
                      {"server_address", fields.serverAddress.toStdString()},
                      {"disconnect_on_sleep", fields.disconnectOnSleep},
                      {"enabled", fields.enabled},
                      {"localized_description", fields.localizedDescription.toStdString()}};
        list.push_back(std::move(entry));
    }
    QDir().mkpath(QFileInfo(storePath_).absolutePath());
    // QSaveFile writes to a temporary file and replaces the old one on commit, so a failed save
    // leaves the previous contents in place.
    QSaveFile file(storePath_);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcTunnelSystem) << "cannot write" << storePath_ << file.errorString();
        return;
    }
    file.write(QByteArray::fromStdString(list.dump(2)));
    if (!file.commit()) qCWarning(lcTunnelSystem) << "cannot save" << storePath_;
}

void TunnelProviderSystem::restore() {
    QFile file(storePath_);
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcTunnelSystem) << "cannot read" << storePath_ << file.errorString();
        return;
    }
    // With exceptions turned off, a syntax error gives a discarded value, which is not an array;
    // the check below thus covers broken JSON and valid JSON of another shape.
    const Json list = Json::parse(file.readAll().toStdString(), nullptr, false);
    if (!list.is_array()) {
        // The file is left as it is; the next save replaces it.
        qCWarning(lcTunnelSystem) << "ignoring malformed" << storePath_;
        return;
    }
    for (const auto& entry : list) {
        if (!entry.is_object()) continue;
        TunnelConfiguration::Fields fields;
        // A missing key and a value of the wrong type both give the fallback. For {"enabled":
        // "yes"} the result is enabled false, both other flags true and both texts empty.
        const auto flag = [&](const char* key, bool fallback) {
            const auto it = entry.find(key);
            return it != entry.end() && it->is_boolean() ? it->get<bool>() : fallback;
        };
        const auto text = [&](const char* key) {
            const auto it = entry.find(key);
            return it != entry.end() && it->is_string() ? QString::fromStdString(*it) : QString();
        };
        fields.hasProtocol = flag("has_protocol", true);
        fields.serverAddress = text("server_address");
        fields.disconnectOnSleep = flag("disconnect_on_sleep", true);
        fields.enabled = flag("enabled", false);
        fields.localizedDescription = text("localized_description");
        auto configuration = makeConfiguration();
        configuration->setFields(fields);
        // Marks it as listed, so that a later save does not append it again. The status is not in
        // the file, so a restored session begins as Disconnected.
        configuration->stored_ = true;
        stored_.append(configuration);
    }
}

}  // namespace kestro::host
