/*
 * Keeps the last tunnel settings behind a mutex and carries requests to the product's VPN
 * configuration. Requests that need the tunnel go through withConfiguration to reload, which finds
 * that configuration and may enable or create it, but only for "access" and "start"; the step that
 * follows then works on the configuration's session. Setting calls store their values before
 * anything is sent, and a message leaves only while connected_ is true, since the next start
 * options carry the stored values anyway. A status observer keeps connected_ current and repeats
 * access when a connection drops. The device values from tunnelInit must be stored before start
 * can do its work.
 */
#include "host/vpn_manager.h"

#include "host/system/tunnel_provider_system.h"
#include "host/tunnel_setting_defaults.h"
#include "tunnel/core/tunnel_core.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QThread>
#include <QUuid>

#include <nlohmann/json.hpp>

namespace kestro::host {

namespace {

Q_LOGGING_CATEGORY(lcVpn, "kestro.host.vpn")

using Json = nlohmann::ordered_json;

// Marks the errors made here for STUN requests. Lookup and send errors keep the domain they arrive
// with, and an unparsable reply uses "JSONParseError".
constexpr char kStunDomain[] = "StunRequest";
// Sent as "rules" when no rules are stored. Stored empty text is kept as it is, because value_or
// looks at presence and not at content.
constexpr char kAllRules[] = ".*";

// Commands that may change the system's configurations. With any other command, such as "stop" or
// "sethive", reload answers "not found" for a missing or disabled configuration and leaves things
// as they were.
bool isEnablingCommand(const QString& cmd) {
    return cmd == QLatin1String("access") || cmd == QLatin1String("start");
}

// A null configuration is simply no match, so onStatusChange can pass a session's manager without
// testing it first. The address must match exactly, including case.
bool isProductConfiguration(const std::shared_ptr<TunnelConfiguration>& configuration) {
    if (!configuration) return false;
    const auto fields = configuration->fields();
    return fields.hasProtocol && fields.serverAddress == QLatin1String(kProductServerAddress);
}

// An absent text gives a null QByteArray, whose constData() still points at a terminating zero.
// The C functions of the core therefore receive "" and not a null pointer.
QByteArray utf8(const OptionalText& text) {
    return text ? text->toUtf8() : QByteArray();
}

// Null stays distinct from empty: a null pointer becomes no value, while "" becomes a present,
// empty text. fromUtf8 copies the bytes, so the result does not depend on the core's buffer.
OptionalText fromCore(const char* text) {
    if (!text) return std::nullopt;
    return QString::fromUtf8(text);
}

// The codes used below are -1 for a missing session, server or port, -3 for an empty reply, -4 for
// a reply that does not carry the request's id, and -5 for an error the reply itself reports.
TunnelError stunError(int code, QString description) {
    return {QString::fromLatin1(kStunDomain), code, std::move(description)};
}

}  // namespace

// No status is observed yet. The observer needs weak_from_this, which works only once a shared_ptr
// owns the manager, so access or createConfiguration sets it up later.
VPNManager::VPNManager(std::shared_ptr<TunnelProviderSystem> system) : system_(std::move(system)) {}

// Takes the mutex, which is not recursive, so code that already holds mutex_ must read connected_
// directly.
bool VPNManager::connected() const {
    std::lock_guard lock(mutex_);
    return connected_;
}

void VPNManager::setConnected(bool connected) {
    std::lock_guard lock(mutex_);
    connected_ = connected;
}

// Maps a name to a pointer to member, so that one table serves both reading and writing. Names are
// compared exactly, and an unknown one gives nullptr, which store skips silently: a new setting
// needs its row here or its value is lost.
OptionalText VPNManager::Settings::*VPNManager::field(QLatin1String name) {
    static const std::pair<const char*, OptionalText Settings::*> fields[] = {
        {"tlsMode", &Settings::tlsMode},
        {"ip", &Settings::ip},
        {"port", &Settings::port},
        {"hive", &Settings::hive},
        {"dnsProtocol", &Settings::dnsProtocol},
        {"uploadSpeedLimit", &Settings::uploadSpeedLimit},
        {"downloadSpeedLimit", &Settings::downloadSpeedLimit},
        {"ipv6Enable", &Settings::ipv6Enable},
        {"app", &Settings::app},
        {"token", &Settings::token},
        {"uid", &Settings::uid},
        {"device", &Settings::device},
        {"version", &Settings::version},
        {"state", &Settings::state},
        {"rules", &Settings::rules},
        {"cidrRules", &Settings::cidrRules},
        {"deviceApp", &Settings::deviceApp},
        {"deviceName", &Settings::deviceName},
        {"deviceBrand", &Settings::deviceBrand},
        {"deviceModel", &Settings::deviceModel},
        {"deviceOsVersion", &Settings::deviceOsVersion},
    };
    for (const auto& [fieldName, member] : fields) {
        if (name == QLatin1String(fieldName)) return member;
    }
    return nullptr;
}

// An unknown name and a setting without a value both give no value. The table is constant, so the
// lock is needed only while the text is copied.
OptionalText VPNManager::property(const char* name) const {
    const auto member = field(QLatin1String(name));
    if (!member) return std::nullopt;
    std::lock_guard lock(mutex_);
    return settings_.*member;
}

// Absent values are written too and clear what was there: a setToken without a version removes the
// earlier version, and start then counts it as missing. One lock covers the whole list, so
// startOptions cannot see half of a call's values.
void VPNManager::store(Values values) {
    std::lock_guard lock(mutex_);
    for (const auto& [name, value] : values) {
        if (const auto member = field(QLatin1String(name))) settings_.*member = value;
    }
}

// The values are stored before the lookup and stay stored if it or the sending fails, so a later
// start still uses them.
void VPNManager::storeAndSend(QString cmd, Values values, ErrorCompletion completion) {
    store(values);
    // An initializer_list does not own its elements; they last only until the caller's statement
    // ends. The values are copied into a map because the message may be built after that.
    QMap<QString, OptionalText> payload;
    for (const auto& [name, value] : values) payload.insert(QString::fromLatin1(name), value);
    sendCommand(std::move(cmd), std::move(payload), std::move(completion));
}

// Splits the one answer of reload in two. Callers usually pass the same completion as `onError`
// and call it again at the end of `then`; since just one of the two runs, it is answered once.
void VPNManager::withConfiguration(QString cmd, ErrorCompletion onError, ConfigurationStep then) {
    reload(std::move(cmd),
           [onError = std::move(onError), then = std::move(then)](auto configuration, auto error) {
               // The error is tested first because a failed save hands over a configuration
               // together with its error, and that configuration must not reach `then`.
               if (error) {
                   onError(error);
                   return;
               }
               then(std::move(configuration));
           });
}

void VPNManager::access(ErrorCompletion completion) {
    auto self = shared_from_this();
    withConfiguration(QStringLiteral("access"), completion, [self, completion](auto configuration) {
        // The observer comes before the status is read. In the other order, a change between the
        // two steps would go unheard and leave connected_ wrong until the next change.
        self->statusChangeObserverInit();
        self->setConnected(configuration->connection()->status() == VpnStatus::Connected);
        completion(std::nullopt);
    });
}

void VPNManager::tunnelInit(OptionalText deviceApp, OptionalText deviceName,
                            OptionalText deviceBrand, OptionalText deviceModel,
                            OptionalText deviceOsVersion) {
    store({{"deviceApp", deviceApp},
           {"deviceName", deviceName},
           {"deviceBrand", deviceBrand},
           {"deviceModel", deviceModel},
           {"deviceOsVersion", deviceOsVersion}});
    // The byte arrays are temporaries that live until this statement ends, so the pointers are
    // valid during the call and no longer.
    TunnelInit(utf8(deviceApp).constData(), utf8(deviceName).constData(),
               utf8(deviceBrand).constData(), utf8(deviceModel).constData(),
               utf8(deviceOsVersion).constData());
}

OptionalText VPNManager::getTunnelVersion() const {
    return fromCore(TunnelVersion());
}

OptionalText VPNManager::tunnelProperty(const OptionalText& key) const {
    return fromCore(TunnelProperty(utf8(key).constData()));
}

// An optional value left out is stored as absent but sent as empty text. Without an upload limit,
// for example, a running tunnel receives "uploadSpeedLimit" as "", while the next start finds no
// value and fills in kDefaultUploadLimit.
void VPNManager::setHive(OptionalText ip, OptionalText port, OptionalText hive,
                         OptionalText dnsProtocol, OptionalText uploadSpeedLimit,
                         OptionalText downloadSpeedLimit, OptionalText ipv6Enable,
                         ErrorCompletion completion) {
    storeAndSend(QStringLiteral("sethive"),
                 {{"ip", ip},
                  {"port", port},
                  {"hive", hive},
                  {"dnsProtocol", dnsProtocol},
                  {"uploadSpeedLimit", uploadSpeedLimit},
                  {"downloadSpeedLimit", downloadSpeedLimit},
                  {"ipv6Enable", ipv6Enable}},
                 std::move(completion));
}

void VPNManager::setToken(OptionalText app, OptionalText uid, OptionalText token,
                          OptionalText device, OptionalText version, ErrorCompletion completion) {
    storeAndSend(
        QStringLiteral("settoken"),
        {{"app", app}, {"uid", uid}, {"token", token}, {"device", device}, {"version", version}},
        std::move(completion));
}

// The value is called "state" in this message and in the settings, but "force" in the start
// options.
void VPNManager::setForce(OptionalText state, ErrorCompletion completion) {
    storeAndSend(QStringLiteral("setforce"), {{"state", state}}, std::move(completion));
}

void VPNManager::setRule(OptionalText rules, ErrorCompletion completion) {
    storeAndSend(QStringLiteral("setrule"), {{"rules", rules}}, std::move(completion));
}

// No configuration is looked up, so this reports no error even when there is none.
void VPNManager::setCidrRule(OptionalText cidrRules, ErrorCompletion completion) {
    store({{"cidrRules", cidrRules}});
    completion(std::nullopt);
}

// Works in three steps: check and complete the settings under the lock, find or create the
// configuration, then start the session on the thread of system_. A missing required value ends it
// at the first step with no error passed on.
void VPNManager::start(OptionalText tlsMode, ErrorCompletion completion) {
    // The device values come from "init"; without them the start options would be
    // incomplete, so they count as required too.
    bool ready = true;
    {
        std::lock_guard lock(mutex_);
        const auto& s = settings_;
        // Only presence counts, so empty text passes. The settings left out of this list have a
        // default below or are dealt with by startOptions, as the rules and CIDR rules are.
        for (const auto* value : {&s.app, &s.token, &s.uid, &s.device, &s.version, &s.ip, &s.hive,
                                  &s.port, &s.state, &s.deviceApp, &s.deviceName, &s.deviceBrand,
                                  &s.deviceModel, &s.deviceOsVersion}) {
            if (!*value) ready = false;
        }
        if (ready) {
            // The argument wins over the stored mode, and the stored mode over the default. It is
            // kept, so a later start without an argument uses it again.
            if (tlsMode) settings_.tlsMode = tlsMode;
            const auto fill = [](OptionalText& value, const char* fallback) {
                if (!value) value = QString::fromLatin1(fallback);
            };
            // The defaults are written into the settings themselves, so property() returns them
            // from now on. A start that is not ready does not get here and changes nothing.
            fill(settings_.tlsMode, kDefaultTlsMode);
            fill(settings_.dnsProtocol, kDefaultDnsProtocol);
            fill(settings_.uploadSpeedLimit, kDefaultUploadLimit);
            fill(settings_.downloadSpeedLimit, kDefaultDownloadLimit);
            fill(settings_.ipv6Enable, kDefaultIpv6);
        }
    }
    // Answered after the lock is released, because a completion that calls back into the manager
    // would block on the mutex.
    if (!ready) {
        completion(std::nullopt);
        return;
    }
    auto self = shared_from_this();
    withConfiguration(QStringLiteral("start"), completion, [self, completion](auto configuration) {
        // The settings are read on the main thread only, where they are written. The
        // hop holds the manager weakly, so a queued start never outlives it.
        std::weak_ptr<VPNManager> weak = self;
        // With system_ as the context object, the step runs on the thread that object lives in,
        // whichever thread the lookup answered on.
        QMetaObject::invokeMethod(
            self->system_.get(),
            [weak, configuration, completion] {
                auto self = weak.lock();
                if (!self) {
                    completion(TunnelError{QStringLiteral("VPNManager"), -1,
                                           QStringLiteral("VPN manager gone")});
                    return;
                }
                auto session = configuration->connection();
                TunnelError startError;
                // No error here means that the start was accepted, not that the tunnel is up.
                // connected_ turns true later, through onStatusChange.
                if (!session->startTunnel(self->startOptions(session), &startError)) {
                    completion(startError);
                    return;
                }
                completion(std::nullopt);
            },
            Qt::QueuedConnection);
    });
}

QMap<QString, QString> VPNManager::startOptions(const std::shared_ptr<TunnelSession>& session) const {
    std::lock_guard lock(mutex_);
    const auto& s = settings_;
    const auto text = [](const OptionalText& value) { return value.value_or(QString()); };
    // The stored "state" travels under the key "force". Absent values become empty text, except
    // for the rules, which fall back to kAllRules.
    QMap<QString, QString> options{
        {QStringLiteral("app"), text(s.app)},
        {QStringLiteral("ip"), text(s.ip)},
        {QStringLiteral("port"), text(s.port)},
        {QStringLiteral("hive"), text(s.hive)},
        {QStringLiteral("dnsProtocol"), text(s.dnsProtocol)},
        {QStringLiteral("uploadSpeedLimit"), text(s.uploadSpeedLimit)},
        {QStringLiteral("downloadSpeedLimit"), text(s.downloadSpeedLimit)},
        {QStringLiteral("ipv6Enable"), text(s.ipv6Enable)},
        {QStringLiteral("uid"), text(s.uid)},
        {QStringLiteral("token"), text(s.token)},
        {QStringLiteral("device"), text(s.device)},
        {QStringLiteral("version"), text(s.version)},
        {QStringLiteral("force"), text(s.state)},
        {QStringLiteral("rules"), s.rules.value_or(QString::fromLatin1(kAllRules))},
        {QStringLiteral("deviceApp"), text(s.deviceApp)},
        {QStringLiteral("deviceName"), text(s.deviceName)},
        {QStringLiteral("deviceBrand"), text(s.deviceBrand)},
        {QStringLiteral("deviceModel"), text(s.deviceModel)},
        {QStringLiteral("deviceOsVersion"), text(s.deviceOsVersion)},
    };
    // The key is left out when no CIDR rules are stored, so the receiver can tell "not set" from
    // an empty list.
    if (s.cidrRules) options.insert(QStringLiteral("cidrRules"), *s.cidrRules);
    // The TLS mode goes along only when the session is fully disconnected; in any other status the
    // options have no "tlsMode" key.
    if (session->status() == VpnStatus::Disconnected) {
        options.insert(QStringLiteral("tlsMode"), text(s.tlsMode));
    }
    return options;
}

// "stop" may not enable or create anything, so a missing or disabled configuration is reported as
// an error. The flag connected_ is left to the status observer.
void VPNManager::stop(ErrorCompletion completion) {
    withConfiguration(QStringLiteral("stop"), completion, [completion](auto configuration) {
        configuration->connection()->stopTunnel();
        completion(std::nullopt);
    });
}

void VPNManager::status(std::function<void(bool)> completion) const {
    completion(connected());
}

// The lookup comes before the connection test, so a missing configuration is reported even when
// there is no running tunnel to send to.
void VPNManager::sendCommand(QString cmd, QMap<QString, OptionalText> payload,
                             ErrorCompletion complete) {
    auto self = shared_from_this();
    withConfiguration(
        cmd, complete, [self, cmd, payload = std::move(payload), complete](auto configuration) {
            if (!self->connected()) {
                complete(std::nullopt);  // the next start options carry the values
                return;
            }
            Json message = Json::object();
            // The map yields its keys in sorted order and the ordered JSON object keeps them so,
            // with "cmd" added last. A setrule call gives {"rules":".*","cmd":"setrule"} for the
            // rule ".*".
            for (auto it = payload.begin(); it != payload.end(); ++it) {
                message[it.key().toStdString()] = it.value().value_or(QString()).toStdString();
            }
            message["cmd"] = cmd.toStdString();
            TunnelError sendError;
            // Any reply counts as done, even one without data; its content is not read.
            const bool sent = configuration->connection()->sendProviderMessage(
                QByteArray::fromStdString(message.dump()), &sendError,
                [complete](std::optional<QByteArray>) { complete(std::nullopt); });
            if (!sent) complete(sendError);
        });
}

// Uses the server and port of the call and stores neither. connected_ is not consulted: the
// request goes to the session whatever the flag says.
void VPNManager::sendStunRequest(OptionalText server, OptionalText port, bool preferIpv6,
                                 StunCompletion completion) {
    const auto failed = [completion](std::optional<TunnelError> error) {
        completion(std::nullopt, error);
    };
    withConfiguration(
        QStringLiteral("sendStunRequest"), failed,
        [server, port, preferIpv6, completion](auto configuration) {
            auto session = configuration->connection();
            if (!session) {
                completion(std::nullopt, stunError(-1, QStringLiteral("Invalid tunnel session")));
                return;
            }
            if (!server || !port) {
                completion(std::nullopt, stunError(-1, QStringLiteral("Missing STUN server")));
                return;
            }
            // A fresh id for each request ties the reply to it. The comparison below is exact, so
            // the upper-case form has to come back unchanged.
            const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            const Json request = {{"cmd", "stun"},
                                  {"id", id.toStdString()},
                                  {"server", server->toStdString()},
                                  {"port", port->toStdString()},
                                  {"prefer_ipv6", preferIpv6}};
            TunnelError sendError;
            const bool sent = session->sendProviderMessage(
                QByteArray::fromStdString(request.dump()), &sendError,
                [id, completion](std::optional<QByteArray> reply) {
                    if (!reply || reply->isEmpty()) {
                        completion(std::nullopt, stunError(-3, QStringLiteral("No response data")));
                        return;
                    }
                    // Declared outside the try block because the checks after it need the value.
                    Json parsed;
                    try {
                        parsed = Json::parse(reply->toStdString());
                    } catch (const Json::parse_error& e) {
                        const QString raw = QString::fromUtf8(*reply);
                        // fromUtf8 replaces invalid bytes, so a text that does not convert back to
                        // the same bytes was not valid UTF-8. A single byte 0xFF, for example,
                        // comes back as the three bytes EF BF BD, and the message then says
                        // "(unreadable response)".
                        const bool readable = raw.toUtf8() == *reply;
                        QString description = QString::fromUtf8(e.what());
                        if (description.isEmpty()) description = QStringLiteral("(no description)");
                        description +=
                            QStringLiteral(", raw response received: %1")
                                .arg(readable ? raw : QStringLiteral("(unreadable response)"));
                        completion(std::nullopt, TunnelError{QStringLiteral("JSONParseError"), e.id,
                                                             description});
                        return;
                    }
                    // Valid JSON such as 5 or [1] has no members and so no id; it gets the same
                    // code as a wrong id.
                    if (!parsed.is_object()) {
                        completion(std::nullopt,
                                   stunError(-4, QStringLiteral("Mismatched response id")));
                        return;
                    }
                    const auto replyId = parsed.find("id");
                    // The type is tested before the conversion, which throws for a JSON value that
                    // is not a string. The id is checked ahead of "error", so a failure belonging
                    // to another request is not reported as this one's.
                    if (replyId == parsed.end() || !replyId->is_string() ||
                        QString::fromStdString(*replyId) != id) {
                        completion(std::nullopt,
                                   stunError(-4, QStringLiteral("Mismatched response id")));
                        return;
                    }
                    // The presence of the member decides, whatever its value. A text is passed on
                    // as it is, anything else as JSON: {"code":7} becomes the description
                    // {"code":7}.
                    if (const auto failure = parsed.find("error"); failure != parsed.end()) {
                        const QString text = failure->is_string()
                                                 ? QString::fromStdString(*failure)
                                                 : QString::fromStdString(failure->dump());
                        completion(std::nullopt, stunError(-5, text));
                        return;
                    }
                    QVariantMap result;
                    for (auto it = parsed.begin(); it != parsed.end(); ++it) {
                        const auto& value = it.value();
                        // Integers are tested before numbers in general, because is_number is true
                        // for both: 5 becomes a qlonglong and 5.5 a double. Nested objects and
                        // arrays are kept as JSON text. The reply's own "id" is part of the result
                        // too.
                        result.insert(QString::fromStdString(it.key()),
                                      value.is_string()    ? QVariant(QString::fromStdString(value))
                                      : value.is_boolean() ? QVariant(value.get<bool>())
                                      : value.is_number_integer() ? QVariant(value.get<qlonglong>())
                                      : value.is_number()         ? QVariant(value.get<double>())
                                      : value.is_null()
                                          ? QVariant()
                                          : QVariant(QString::fromStdString(value.dump())));
                    }
                    completion(result, std::nullopt);
                });
            if (!sent) completion(std::nullopt, sendError);
        });
}

// The first configuration that matches wins. An enabled one is handed over as it is; otherwise
// "access" and "start" enable or create it, and other commands get "not found".
void VPNManager::reload(QString cmd, ReloadHandler handler) {
    auto self = shared_from_this();
    system_->loadAllFromPreferences([self, cmd, handler = std::move(handler)](
                                        auto configurations, auto error) {
        if (error) {
            handler(nullptr, error);
            return;
        }
        std::shared_ptr<TunnelConfiguration> found;
        for (const auto& configuration : configurations) {
            if (isProductConfiguration(configuration)) {
                found = configuration;
                break;
            }
        }
        if (found && found->isEnabled()) {
            handler(found, std::nullopt);
            return;
        }
        if (found && isEnablingCommand(cmd)) {
            found->setEnabled(true);
            // The handler waits for the save, so the next step does not begin while the change is
            // still being written. A save error goes along with the configuration.
            self->system_->saveToPreferences(found, [found, handler](auto saveError) {
                handler(found, saveError);
            });
            return;
        }
        if (!found && isEnablingCommand(cmd)) {
            self->createConfiguration(cmd, handler);
            return;
        }
        // Missing, or disabled and this command may not enable it: both are "not found".
        const TunnelError notFound{QCoreApplication::organizationDomain(), -1,
                                   QStringLiteral("VPN Manager not found")};
        qCWarning(lcVpn).noquote() << QStringLiteral("[vpn] reload init %1")
                                          .arg(QStringLiteral("%1 %2 %3")
                                                   .arg(notFound.domain)
                                                   .arg(notFound.code)
                                                   .arg(notFound.description));
        handler(nullptr, notFound);
    });
}

// Address and protocol are the two things isProductConfiguration looks at, so both must be set for
// the next reload to find this configuration again.
void VPNManager::createConfiguration(QString cmd, ReloadHandler handler) {
    auto configuration = system_->makeConfiguration();
    TunnelConfiguration::Fields fields;
    fields.hasProtocol = true;
    fields.serverAddress = QString::fromLatin1(kProductServerAddress);
    fields.disconnectOnSleep = false;
    fields.enabled = true;
    fields.localizedDescription = QString::fromLatin1(kProductServerAddress);
    configuration->setFields(fields);
    auto self = shared_from_this();
    system_->saveToPreferences(configuration, [self, configuration, cmd, handler](auto error) {
        if (error) {
            handler(configuration, error);
            return;
        }
        bool hadObserver;
        {
            // The lock ends with this block because statusChangeObserverInit takes the same mutex.
            std::lock_guard lock(self->mutex_);
            hadObserver = self->statusChangeObserver_ != nullptr;
        }
        if (hadObserver) {
            handler(configuration, std::nullopt);
            return;
        }
        self->statusChangeObserverInit();
        // A first start loads the configurations again, so that it works on the one the system
        // returns after the save. This cannot go round for ever: the observer exists now, so if a
        // second creation were needed it would answer directly above.
        if (cmd == QLatin1String("start")) {
            self->reload(cmd, handler);
            return;
        }
        handler(configuration, std::nullopt);
    });
}

// Repeated calls do nothing. The lock is held from the test to the assignment, so two threads
// cannot both create an observer.
void VPNManager::statusChangeObserverInit() {
    std::lock_guard lock(mutex_);
    if (statusChangeObserver_) return;
    // A QObject has to be deleted on its own thread, or handed to that thread's event loop. The
    // last reference to the manager may go on another thread, hence the choice in the deleter.
    std::unique_ptr<QObject, void (*)(QObject*)> observer(
        new QObject, [](QObject* object) {
            if (object->thread() == QThread::currentThread()) {
                delete object;
            } else {
                object->deleteLater();
            }
        });
    // The new object belongs to the current thread, and only that thread may move it. From then
    // on, a status signal emitted on another thread is queued to the application's thread.
    if (auto* app = QCoreApplication::instance()) observer->moveToThread(app->thread());
    // Held weakly because the manager owns the observer and, through it, this connection. A strong
    // pointer here would keep the manager alive for ever.
    std::weak_ptr<VPNManager> weak = weak_from_this();
    QObject::connect(system_.get(), &TunnelProviderSystem::statusDidChange, observer.get(),
                     [weak](const std::shared_ptr<TunnelSession>& session) {
                         if (auto self = weak.lock()) self->onStatusChange(session);
                     });
    // The move brings the deleter along and replaces the null one the member starts with.
    statusChangeObserver_ = std::move(observer);
}

// Status changes of other programs' configurations arrive here as well and are dropped.
void VPNManager::onStatusChange(const std::shared_ptr<TunnelSession>& session) {
    if (!session || !isProductConfiguration(session->manager())) return;
    const bool nowConnected = session->status() == VpnStatus::Connected;
    // The old flag must be read before it is overwritten below. Only the step from connected to
    // not connected calls access; a second unconnected status in a row finds the flag already
    // false.
    if (!nowConnected && connected()) {
        // Re-enables or re-creates the configuration if the system dropped it.
        access([](std::optional<TunnelError>) {});
    }
    setConnected(nowConnected);
}

}  // namespace kestro::host
