/*
 * Answers the VPN method channel through one of two back-ends: the VPNManager when
 * hasPacketTunnel_ is set, otherwise a helper process reached over helperLink_. A call is matched
 * with the route table, its text arguments are written to settings_, and then its handler runs and
 * reads settings_, so storing has to come first. Work that may take long races a timer: a reply
 * accepts one answer, and whichever comes second has no effect. Callbacks hold the plugin through
 * a QPointer, because answers can arrive after it is gone. helperReady_ chooses between time
 * limits, and hasUpdate_ remembers the helper's version check.
 */
#include "host/vpn_plugin.h"

#include "engine/engine_context.h"
#include "engine/method_channel.h"
#include "engine/plugin_registry.h"
#include "host/core_library.h"
#include "host/helper_tool_link.h"
#include "host/host_profile.h"
#include "host/host_strings.h"
#include "host/latin1_text.h"
#include "host/system/tunnel_provider_system.h"
#include "host/tunnel_setting_defaults.h"
#include "host/vpn_manager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSemaphore>
#include <QTimer>

#include <cstdio>

namespace kestro::host {

namespace {

Q_LOGGING_CATEGORY(lcPlugin, "kestro.host.vpn_plugin")

using engine::MethodCall;
using engine::MethodReply;

// These numeric codes are sent as ordinary results, so the application sees a successful call
// whose value tells the outcome. kXpcError, kTimeoutError and kStunError further down are sent as
// errors of the channel instead.
constexpr char kDone[] = "0";
constexpr char kHelperUnreachable[] = "1000";
constexpr char kAccessRefused[] = "2000";
constexpr char kTimedOut[] = "3000";
constexpr char kOtherTunnelError[] = "2006";
constexpr char kXpcError[] = "xpc_connection_error";
constexpr char kNoProxy[] = "Failed to get XPC proxy";
constexpr char kTimeoutError[] = "timeout";
constexpr char kHelperSilent[] = "Helper did not respond in time";
constexpr char kStunError[] = "STUN_ERROR";

// Returns a reference, so registerWithRegistrar can set the same pointer that instance() reads. It
// is null until the first registration.
VPNPlugin*& processPlugin() {
    static VPNPlugin* plugin = nullptr;
    return plugin;
}

// The call's arguments as a map of texts; none when any key or value is not text.
std::optional<QMap<QString, QString>> stringArguments(const QVariant& arguments) {
    if (arguments.typeId() != QMetaType::QVariantMap) return std::nullopt;
    QMap<QString, QString> map;
    const QVariantMap source = arguments.toMap();
    for (auto it = source.begin(); it != source.end(); ++it) {
        // One value that is not text rejects the whole map: {"ip": "a", "port": 53} gives none, so
        // "ip" counts as missing too. An empty map is still a map.
        if (it.value().typeId() != QMetaType::QString) return std::nullopt;
        map.insert(it.key(), it.value().toString());
    }
    return map;
}

}  // namespace

// Turns an error into the code the application receives, "0" when there is none.
QString vpnErrorCode(const std::optional<TunnelError>& error) {
    if (!error) return text(kDone);
    // Error numbers have a meaning only within their domain, so the number of a foreign error is
    // not looked at.
    if (error->domain != QLatin1String(kVpnErrorDomain)) return text(kOtherTunnelError);
    // There is no default case: a number outside the enumeration falls through to the general code
    // below.
    switch (static_cast<VpnErrorCode>(error->code)) {
        case VpnErrorCode::ConfigurationInvalid: return QStringLiteral("2008");
        case VpnErrorCode::ConfigurationDisabled: return QStringLiteral("2005");
        case VpnErrorCode::ConnectionFailed: return QStringLiteral("2009");
        case VpnErrorCode::ConfigurationStale: return QStringLiteral("2010");
        case VpnErrorCode::ConfigurationReadWriteFailed: return QStringLiteral("2011");
    }
    return text(kOtherTunnelError);
}

VpnPluginSetup VpnPluginSetup::fromProfile(const HostProfile& profile, const HostStrings& strings) {
    VpnPluginSetup setup;
    const QString programDir = QCoreApplication::applicationDirPath();
    setup.hasPacketTunnel = engine::choosePacketTunnel(programDir, profile.packetTunnel);
    // The full path of the core library beside the program. The helper gets it as the first
    // argument of its tunnel calls.
    setup.dylib = programDir + QLatin1Char('/') + text(kCoreLibraryFile);
    setup.xpcService = shippedHelperVersion();
    setup.system = std::make_shared<TunnelProviderSystem>();
    if (!setup.hasPacketTunnel) {
        setup.helperLink = std::make_shared<HelperToolLink>(HelperSite::fromProfile(profile),
                                                            nullptr, HelperLinkLimits{}, strings);
    } else {
        setup.helperLink = std::make_shared<UnavailableHelperLink>();
    }
    return setup;
}

// A setup without a system or a link gets a usable object in its place. vpn_ is built from
// system_, so system_ has to be declared before vpn_ in the class.
VPNPlugin::VPNPlugin(VpnPluginSetup setup, QObject* parent)
    : QObject(parent),
      hasPacketTunnel_(setup.hasPacketTunnel),
      dylib_(setup.dylib),
      xpcService_(setup.xpcService),
      limits_(setup.limits),
      system_(setup.system ? setup.system : std::make_shared<TunnelProviderSystem>()),
      vpn_(std::make_shared<VPNManager>(system_)),
      helperLink_(setup.helperLink ? setup.helperLink
                                   : std::make_shared<UnavailableHelperLink>()) {
    // Comes last, when all members that the link might use through the plugin are set.
    helperLink_->attach(this);
}

// The channel is shared and may outlive the plugin, so its handler is taken away here.
VPNPlugin::~VPNPlugin() {
    if (methodChannel_) methodChannel_->setMethodCallHandler(nullptr);
}

VPNPlugin* VPNPlugin::instance() { return processPlugin(); }

void VPNPlugin::registerWithRegistrar(const engine::PluginRegistrar& registrar,
                                      VpnPluginSetup setup) {
    // Made once and never released: the will-terminate handler needs it to the very end.
    VPNPlugin*& plugin = processPlugin();
    // The setup counts for the first registration only. A later one keeps the plugin with its
    // settings and back-end and just attaches a new channel.
    if (!plugin) plugin = new VPNPlugin(std::move(setup));
    auto channel = std::make_shared<engine::MethodChannel>(text(engine::kVpnChannel),
                                                           registrar.messenger, engine::Side::Host);
    plugin->attachChannel(std::move(channel));
}

void VPNPlugin::attachChannel(std::shared_ptr<engine::MethodChannel> channel) {
    methodChannel_ = std::move(channel);
    QPointer<VPNPlugin> self(this);
    // The handler does not keep the plugin alive. Should a call come after its end, the caller
    // still gets an answer.
    methodChannel_->setMethodCallHandler([self](const MethodCall& call, const MethodReply& reply) {
        if (!self) {
            reply.notImplemented();
            return;
        }
        self->dispatchVpnMethodCall(call, reply);
    });
}

// An unknown name and a setting without a value give the same result. The table holds addresses of
// this object's members, so it is built on each call and cannot be static.
std::optional<QString> VPNPlugin::storedSetting(const QString& field) const {
    const auto& s = settings_;
    const std::pair<const char*, const std::optional<QString>*> table[] = {
        {"tlsMode", &s.tlsMode},
        {"dnsMode", &s.dnsMode},
        {"ip", &s.ip},
        {"port", &s.port},
        {"hive", &s.hive},
        {"dnsProtocol", &s.dnsProtocol},
        {"uploadSpeedLimit", &s.uploadSpeedLimit},
        {"downloadSpeedLimit", &s.downloadSpeedLimit},
        {"ipv6Enable", &s.ipv6Enable},
        {"app", &s.app},
        {"uid", &s.uid},
        {"token", &s.token},
        {"device", &s.device},
        {"version", &s.version},
        {"state", &s.state},
        {"rules", &s.rules},
        {"cidrRules", &s.cidrRules},
        {"deviceApp", &s.deviceApp},
        {"deviceName", &s.deviceName},
        {"deviceBrand", &s.deviceBrand},
        {"deviceModel", &s.deviceModel},
        {"deviceOsVersion", &s.deviceOsVersion},
        {"property", &s.property},
    };
    for (const auto& [name, value] : table) {
        if (field == QLatin1String(name)) return *value;
    }
    return std::nullopt;
}

// Fields belonging to the called method are all written, and those whose argument is missing are
// cleared: a "set_hive" without "port" removes an earlier port. Fields of other methods stay as
// they are.
void VPNPlugin::storeArguments(const MethodCall& call) {
    auto& s = settings_;
    using Field = std::optional<QString> Settings::*;
    struct Binding {
        const char* method;
        const char* key;
        Field field;
    };
    // The same key can mean different fields: "app" goes to deviceApp for "init" and to app for
    // "set_token". Rows are therefore matched by method and key together.
    static const Binding bindings[] = {
        {"init", "app", &Settings::deviceApp},
        {"init", "device_name", &Settings::deviceName},
        {"init", "device_brand", &Settings::deviceBrand},
        {"init", "device_model", &Settings::deviceModel},
        {"init", "device_os_version", &Settings::deviceOsVersion},
        {"on", "tlsMode", &Settings::tlsMode},
        {"on", "dnsMode", &Settings::dnsMode},
        {"tunnel_property", "key", &Settings::property},
        {"set_hive", "ip", &Settings::ip},
        {"set_hive", "port", &Settings::port},
        {"set_hive", "hive", &Settings::hive},
        {"set_hive", "dnsProtocol", &Settings::dnsProtocol},
        {"set_hive", "uploadSpeedLimit", &Settings::uploadSpeedLimit},
        {"set_hive", "downloadSpeedLimit", &Settings::downloadSpeedLimit},
        {"set_hive", "ipv6Enable", &Settings::ipv6Enable},
        {"set_token", "app", &Settings::app},
        {"set_token", "uid", &Settings::uid},
        {"set_token", "token", &Settings::token},
        {"set_token", "device", &Settings::device},
        {"set_token", "version", &Settings::version},
        {"set_force_routing", "state", &Settings::state},
        {"set_rules", "rules", &Settings::rules},
        {"set_cidr_rules", "cidrRules", &Settings::cidrRules},
    };
    const auto arguments = stringArguments(call.arguments);
    const auto value = [&](const char* key) -> std::optional<QString> {
        if (!arguments) return std::nullopt;
        const auto it = arguments->find(text(key));
        if (it == arguments->end()) return std::nullopt;
        return *it;
    };
    for (const auto& binding : bindings) {
        if (call.method == QLatin1String(binding.method)) s.*(binding.field) = value(binding.key);
    }
    if (call.method == QLatin1String("on")) {
        // Any text that is not empty switches the proxy on. An "on" without the argument switches
        // it off again, so the value does not carry over from an earlier call.
        const auto proxy = value("useProxy");
        useProxy_ = proxy && !proxy->isEmpty();
    }
}

// Finds the route, stores the arguments, then runs the handler. A method entered with a null
// handler needs its own branch before the last line, which calls through the pointer without
// testing it.
void VPNPlugin::dispatchVpnMethodCall(const MethodCall& call, const MethodReply& reply) {
    using Handler = void (VPNPlugin::*)(const MethodReply&);
    struct Route {
        const char* method;
        Handler handler;
    };
    // In the channel's order; those without a handler are handled below.
    static const Route routes[] = {
        {"print", nullptr},
        {"access", &VPNPlugin::handleAccess},
        {"init", &VPNPlugin::handleInit},
        {"get_tunnel_version", nullptr},
        {"get_status", &VPNPlugin::handleGetStatus},
        {"on", &VPNPlugin::handleOn},
        {"off", &VPNPlugin::handleOff},
        {"tunnel_property", &VPNPlugin::handleTunnelProperty},
        {"set_hive", &VPNPlugin::handleSetHive},
        {"set_token", &VPNPlugin::handleSetToken},
        {"set_force_routing", nullptr},
        {"set_rules", nullptr},
        {"set_cidr_rules", nullptr},
        {"get_stun_ip", nullptr},
        {"repair_network", &VPNPlugin::handleRepairNetwork},
    };
    const Route* route = nullptr;
    for (const auto& candidate : routes) {
        if (call.method == QLatin1String(candidate.method)) {
            route = &candidate;
            break;
        }
    }
    // Unknown methods leave before anything is stored, so they cannot change the settings.
    if (!route) {
        reply.notImplemented();
        return;
    }
    // This also happens when the handler then refuses the call for a missing value, so a refused
    // call has still replaced the stored ones.
    storeArguments(call);
    const auto arguments = stringArguments(call.arguments);
    const auto argument = [&](const char* key) -> std::optional<QString> {
        if (!arguments || !arguments->contains(text(key))) return std::nullopt;
        return arguments->value(text(key));
    };
    if (call.method == QLatin1String("print")) {
        // Text and line break go out in one write, and the flush makes the line appear at once
        // even when stdout is a buffered pipe.
        const QByteArray line = argument("message").value_or(QString()).toUtf8() + '\n';
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
        std::fflush(stdout);
        reply.success();
        return;
    }
    if (call.method == QLatin1String("get_tunnel_version")) {
        const auto version = vpn_->getTunnelVersion();
        reply.success(version ? QVariant(*version) : QVariant());
        return;
    }
    if (call.method == QLatin1String("get_stun_ip")) {
        // These arguments are used for this call alone and are not stored. The IPv6 preference
        // must be the exact text "true"; absent or any other text means false.
        handleGetStunIp(argument("server"), argument("port"),
                        argument("prefer_ipv6") == QStringLiteral("true"), reply);
        return;
    }
    // The three settings with a single value share one handler. All methods that get past this
    // point have a handler in the table.
    if (const auto* setting = textSetting(call.method)) {
        handleTextSetting(*setting, reply);
        return;
    }
    (this->*(route->handler))(reply);
}

// Puts a limit on an answer. The timer is not stopped when the real answer arrives; it still fires
// and finds the reply taken. With `this` as its context it is dropped when the plugin is
// destroyed.
void VPNPlugin::finishAfter(milliseconds limit, const MethodReply& reply, QVariant value) {
    QTimer::singleShot(limit, this, [reply, value] { reply.success(value); });
}

// Works like finishAfter, but reports the limit as an error of the channel.
void VPNPlugin::errorAfter(milliseconds limit, const MethodReply& reply, QString code,
                           QString message) {
    QTimer::singleShot(limit, this, [reply, code, message] { reply.error(code, message); });
}

// For a link that fails after the proxy was handed out: the waiting call gets an error at once and
// need not wait for its limit.
HelperLink::Failure VPNPlugin::channelErrorReply(const MethodReply& reply) const {
    return [reply](const QString& description) { reply.error(text(kXpcError), description); };
}

// Connects to the helper and passes its proxy to `then`. On each other path the call is answered
// with an error here, so `then` can rely on a proxy that is not null.
void VPNPlugin::withHelperProxy(const MethodReply& reply,
                                std::function<void(std::shared_ptr<QVNHelperProtocol>)> then) {
    QPointer<VPNPlugin> self(this);
    helperLink_->connectHelperLater(
        [self, reply, then = std::move(then)](std::optional<QString> failure) {
            if (failure) {
                reply.error(text(kXpcError), *failure);
                return;
            }
            // When the plugin is gone there is no link to ask; the call then ends as if there were
            // no proxy.
            auto proxy =
                self ? self->helperLink_->remoteObject(self->channelErrorReply(reply)) : nullptr;
            if (!proxy) {
                reply.error(text(kXpcError), text(kNoProxy));
                return;
            }
            then(std::move(proxy));
        });
}

// The two back-ends answer success differently: the packet tunnel with null, the helper with "0".
void VPNPlugin::handleAccess(const MethodReply& reply) {
    if (hasPacketTunnel_) {
        // Granted answers null; a configuration that could not be loaded or saved answers
        // its code, so the application can tell the user.
        vpn_->access([reply](std::optional<TunnelError> error) {
            if (error) {
                reply.success(vpnErrorCode(error));
            } else {
                reply.success();
            }
        });
        finishAfter(limits_.access, reply, text(kTimedOut));
        return;
    }
    QPointer<VPNPlugin> self(this);
    // A helper that cannot be reached is reported as the result "1000" here, not as the error that
    // withHelperProxy would send.
    helperLink_->connectHelperLater([self, reply](std::optional<QString> failure) {
        if (failure || !self) {
            reply.success(text(kHelperUnreachable));
            return;
        }
        self->continueAccess(reply);
    });
}

void VPNPlugin::continueAccess(const MethodReply& reply) {
    // An empty hasUpdate_ means that no check has been made or that the last one must be repeated.
    // It is set to false before the check begins, so a second "access" in the meantime does not
    // start another. The access request below does not wait for the outcome.
    if (!hasUpdate_) {
        hasUpdate_ = false;
        QPointer<VPNPlugin> self(this);
        helperLink_->checkHelperVersion(xpcService_, [self](std::optional<bool> outcome) {
            if (!self) return;
            // The outcome may arrive on another thread. Queueing it to the plugin's thread keeps
            // hasUpdate_ in use on that thread alone, and self is tested again there because time
            // has passed.
            QMetaObject::invokeMethod(
                self.data(), [self, outcome] { if (self) self->applyVersionCheckOutcome(outcome); },
                Qt::QueuedConnection);
        });
    }
    // This handler covers a link that breaks while the request is under way; the test below covers
    // a proxy that could not be had at all.
    auto proxy = helperLink_->remoteObject(
        [reply](const QString&) { reply.success(text(kHelperUnreachable)); });
    if (!proxy) {
        reply.success(text(kHelperUnreachable));
        return;
    }
    // A refusal becomes "2000". The two texts that come with the answer are not passed on.
    proxy->access(dylib_, [reply](bool granted, QString, QString) {
        reply.success(text(granted ? kDone : kAccessRefused));
    });
    finishAfter(limits_.access, reply, text(kTimedOut));
}

// No outcome leaves hasUpdate_ empty, so the next "access" checks again. False ends the matter for
// this run, and true starts a reinstallation that is tried again later if it fails.
void VPNPlugin::applyVersionCheckOutcome(std::optional<bool> outcome) {
    hasUpdate_ = outcome;
    if (!outcome || !*outcome) return;
    QPointer<VPNPlugin> self(this);
    helperLink_->reinstallHelper([self](bool installed) {
        if (self && !installed) self->hasUpdate_.reset();  // the next "access" checks again
    });
}

void VPNPlugin::handleInit(const MethodReply& reply) {
    const auto& s = settings_;
    // Done in both modes: get_tunnel_version and tunnel_property ask the core in this process even
    // when a helper runs the tunnel. With a packet tunnel, the values stored by this call are also
    // what VPNManager::start requires.
    vpn_->tunnelInit(s.deviceApp, s.deviceName, s.deviceBrand, s.deviceModel, s.deviceOsVersion);
    if (hasPacketTunnel_) {
        reply.success();
        return;
    }
    QPointer<VPNPlugin> self(this);
    withHelperProxy(reply, [self, reply](std::shared_ptr<QVNHelperProtocol> proxy) {
        if (self) self->sendHelperInit(std::move(proxy), reply);
    });
}

void VPNPlugin::sendHelperInit(std::shared_ptr<QVNHelperProtocol> proxy, const MethodReply& reply) {
    const auto& s = settings_;
    QPointer<VPNPlugin> self(this);
    const auto value = [](const std::optional<QString>& v) { return v.value_or(QString()); };
    // Taken before the request goes out and compared when the answer comes. If it was 4 at sending
    // and reads 5 at the answer, helperReady_ is left alone, though the call is still answered.
    const quint64 generation = helperLink_->readinessGeneration();
    proxy->tunnelInit(dylib_, value(s.deviceApp), value(s.deviceName), value(s.deviceBrand),
                      value(s.deviceModel), value(s.deviceOsVersion), [self, reply, generation] {
                          if (!self) {
                              reply.success();
                              return;
                          }
                          // Ready even when the answer comes after the time limit.
                          QMetaObject::invokeMethod(
                              self.data(),
                              [self, reply, generation] {
                                  // A late answer from before an interruption or a
                                  // replaced connection marks nothing.
                                  if (self &&
                                      self->helperLink_->readinessGeneration() == generation) {
                                      // Set before the reply, so a call the application makes on
                                      // receiving the answer already finds the helper ready and
                                      // gets the matching limit.
                                      self->helperReady_ = true;
                                  }
                                  reply.success();
                              },
                              Qt::QueuedConnection);
                      });
    // After this error the request is still running. Its answer can yet mark the helper as ready,
    // but can no longer change the reply.
    errorAfter(limits_.helperInit, reply, text(kTimeoutError), text(kHelperSilent));
}

void VPNPlugin::handleGetStatus(const MethodReply& reply) {
    if (hasPacketTunnel_) {
        // VPNManager::status answers from its stored flag during this call, so the timer below
        // finds the reply already given.
        vpn_->status([reply](bool connected) { reply.success(connected); });
        finishAfter(limits_.status, reply, false);
        return;
    }
    // A status poll never installs the helper (that may prompt): a missing one is off.
    if (!helperLink_->connectInstalledHelper(nullptr)) {
        reply.success();
        return;
    }
    // With the helper, null stands for "could not be found out" and false for a tunnel reported as
    // off. Failure, missing proxy and time limit all answer null.
    auto proxy = helperLink_->remoteObject([reply](const QString&) { reply.success(); });
    if (!proxy) {
        reply.success();
        return;
    }
    proxy->getStatus([reply](bool connected) { reply.success(connected); });
    finishAfter(limits_.status, reply, QVariant());
}

void VPNPlugin::handleOn(const MethodReply& reply) {
    if (hasPacketTunnel_) {
        // The packet tunnel gets the TLS mode only; dnsMode and useProxy_ are used on the helper
        // path alone. No error gives "0", other outcomes their code.
        vpn_->start(settings_.tlsMode,
                    [reply](std::optional<TunnelError> error) { reply.success(vpnErrorCode(error)); });
        finishAfter(limits_.onTunnel, reply, text(kTimedOut));
        return;
    }
    QPointer<VPNPlugin> self(this);
    helperLink_->connectHelperLater([self, reply](std::optional<QString> failure) {
        if (failure || !self) {
            reply.success(text(kHelperUnreachable));
            return;
        }
        self->continueOn(reply);
    });
}

// Gets a proxy, waits until the helper is ready and only then switches on. A readiness failure is
// answered with its own code as an ordinary result.
void VPNPlugin::continueOn(const MethodReply& reply) {
    auto proxy = helperLink_->remoteObject(
        [reply](const QString&) { reply.success(text(kHelperUnreachable)); });
    if (!proxy) {
        reply.success(text(kHelperUnreachable));
        return;
    }
    QPointer<VPNPlugin> self(this);
    helperLink_->ensureHelperReady(
        proxy,
        [self, proxy, reply] {
            if (!self || reply.replied()) return;  // answered already: do not switch on
            // Read when the helper is ready, not when the call came in, so a setting changed
            // during the wait is the one that is used.
            const auto& s = self->settings_;
            // A missing TLS mode takes the default, while a missing DNS mode is sent as empty
            // text.
            proxy->iosOn(self->dylib_, s.tlsMode.value_or(text(kDefaultTlsMode)),
                         s.dnsMode.value_or(QString()), self->useProxy_, [self, reply] {
                             // Answered and switched on in one main-thread step, so an "off"
                             // that follows the answer never finds the switch still unset.
                             QMetaObject::invokeMethod(
                                 QCoreApplication::instance(),
                                 [self, reply] {
                                     // success() is false when the limit has answered already;
                                     // vpnOn_ is then not set, so the flag agrees with what the
                                     // application was told.
                                     if (!reply.success(text(kDone))) return;
                                     if (self) self->vpnOn_ = true;
                                 },
                                 Qt::QueuedConnection);
                         });
        },
        [reply](const QString& code) { reply.success(code); });
    // The longer wait has to cover initialising the helper as well, so the limit depends on
    // whether it is ready when the call is made.
    finishAfter(helperReady_ ? limits_.onHelperReady : limits_.onHelperNotReady, reply,
                text(kTimedOut));
}

void VPNPlugin::handleOff(const MethodReply& reply) {
    // Cleared before the request goes out, so the flag is false from here on whatever the back-end
    // answers.
    vpnOn_ = false;
    if (hasPacketTunnel_) {
        // The application gets null for a failed stop too; the error is not passed on.
        vpn_->stop([reply](std::optional<TunnelError>) { reply.success(); });
        finishAfter(limits_.off, reply, QVariant());
        return;
    }
    QPointer<VPNPlugin> self(this);
    withHelperProxy(reply, [self, reply](std::shared_ptr<QVNHelperProtocol> proxy) {
        if (!self) return;
        proxy->iosOff(self->dylib_, [reply] { reply.success(); });
        // This limit starts when the proxy is there and not with the call, so time spent
        // connecting is not counted.
        self->finishAfter(self->limits_.off, reply, QVariant());
    });
}

// Asks the core of this process, with no helper and no limit. A missing key is asked for as empty
// text, and a property the core does not know is answered with null.
void VPNPlugin::handleTunnelProperty(const MethodReply& reply) {
    const auto value = vpn_->tunnelProperty(settings_.property.value_or(QString()));
    reply.success(value ? QVariant(*value) : QVariant());
}

void VPNPlugin::handleSetHive(const MethodReply& reply) {
    const auto& s = settings_;
    // Address, port and hive have no defaults. The other four may be missing: the helper path
    // fills them in below, and VPNManager::start does so for the packet tunnel.
    if (!s.ip || !s.port || !s.hive) {
        answerMissingValue("set_hive", reply);
        return;
    }
    QPointer<VPNPlugin> self(this);
    // Both actions use self without testing it. runSettingCommand runs the first one during this
    // call and tests the plugin right before it runs the second.
    runSettingCommand(
        "set_hive", reply,
        [self](SettingDone done) {
            const auto& v = self->settings_;
            self->vpn_->setHive(
                v.ip, v.port, v.hive, v.dnsProtocol, v.uploadSpeedLimit, v.downloadSpeedLimit,
                v.ipv6Enable,
                [done](std::optional<TunnelError> error) { done(SettingOutcome::of(error)); });
        },
        [self](std::shared_ptr<QVNHelperProtocol> proxy, SettingDone done) {
            const auto& v = self->settings_;
            // Tested again because the helper may have kept the call waiting. If a second
            // "set_hive" without a port came in meanwhile, the port is cleared and there is
            // nothing to send; if it brought new values, those are sent.
            if (!v.ip || !v.port || !v.hive) return done(SettingOutcome::notSent());
            proxy->setHive(self->dylib_, *v.ip, *v.port, *v.hive,
                           v.dnsProtocol.value_or(text(kDefaultDnsProtocol)),
                           v.uploadSpeedLimit.value_or(text(kDefaultUploadLimit)),
                           v.downloadSpeedLimit.value_or(text(kDefaultDownloadLimit)),
                           v.ipv6Enable.value_or(text(kDefaultIpv6)), [done] { done({}); });
        });
}

void VPNPlugin::handleSetToken(const MethodReply& reply) {
    const auto& s = settings_;
    // All five values are required, as none has a default. Empty text counts as present.
    if (!s.app || !s.uid || !s.token || !s.device || !s.version) {
        answerMissingValue("set_token", reply);
        return;
    }
    QPointer<VPNPlugin> self(this);
    runSettingCommand(
        "set_token", reply,
        [self](SettingDone done) {
            const auto& v = self->settings_;
            self->vpn_->setToken(
                v.app, v.uid, v.token, v.device, v.version,
                [done](std::optional<TunnelError> error) { done(SettingOutcome::of(error)); });
        },
        [self](std::shared_ptr<QVNHelperProtocol> proxy, SettingDone done) {
            const auto& v = self->settings_;
            // A later "set_token" may have cleared a value during the wait. Without this test, the
            // line below would read an empty optional.
            if (!v.app || !v.uid || !v.token || !v.device || !v.version) {
                return done(SettingOutcome::notSent());
            }
            proxy->setToken(self->dylib_, *v.app, *v.uid, *v.token, *v.device, *v.version,
                            [done] { done({}); });
        });
}

// One row ties a channel method to its field in settings_ and to the function that applies it on
// each back-end. A new setting of this kind also needs a route in dispatchVpnMethodCall and a
// binding in storeArguments.
struct VPNPlugin::TextSetting {
    const char* method;
    std::optional<QString> Settings::*value;
    void (VPNManager::*tunnelAction)(OptionalText value, ErrorCompletion completion);
    void (QVNHelperProtocol::*helperAction)(QString path, QString value,
                                            QVNHelperProtocol::Done completion);
};

// The rows are static, so the pointer stays valid for callbacks that run long after the call.
// Methods of other kinds give nullptr.
const VPNPlugin::TextSetting* VPNPlugin::textSetting(const QString& method) {
    static const TextSetting settings[] = {
        {"set_force_routing", &Settings::state, &VPNManager::setForce,
         &QVNHelperProtocol::setForce},
        {"set_rules", &Settings::rules, &VPNManager::setRule, &QVNHelperProtocol::setRule},
        {"set_cidr_rules", &Settings::cidrRules, &VPNManager::setCidrRule,
         &QVNHelperProtocol::setCidrRule},
    };
    for (const auto& setting : settings) {
        if (method == QLatin1String(setting.method)) return &setting;
    }
    return nullptr;
}

void VPNPlugin::handleTextSetting(const TextSetting& setting, const MethodReply& reply) {
    // Only an absent value is refused; empty text is passed on and can serve to clear rules.
    if (!(settings_.*setting.value)) {
        answerMissingValue(setting.method, reply);
        return;
    }
    QPointer<VPNPlugin> self(this);
    const TextSetting* entry = &setting;  // in static storage
    runSettingCommand(
        setting.method, reply,
        [self, entry](SettingDone done) {
            ((*self->vpn_).*entry->tunnelAction)(
                self->settings_.*entry->value,
                [done](std::optional<TunnelError> error) { done(SettingOutcome::of(error)); });
        },
        [self, entry](std::shared_ptr<QVNHelperProtocol> proxy, SettingDone done) {
            // Read at the time of sending, so the newest value goes out if a later call changed it
            // during the wait.
            const auto& value = self->settings_.*entry->value;
            if (!value) return done(SettingOutcome::notSent());
            ((*proxy).*entry->helperAction)(self->dylib_, *value, [done] { done({}); });
        });
}

VPNPlugin::SettingOutcome VPNPlugin::SettingOutcome::of(const std::optional<TunnelError>& error) {
    if (!error) return {};
    // Description "denied", domain "x" and code 5 give "denied (x 5)". The text goes to the log,
    // not to the application.
    return {Kind::Failed,
            QStringLiteral("%1 (%2 %3)").arg(error->description, error->domain).arg(error->code)};
}

// The application sees null, the same as for a setting that was applied; the log line is what
// tells them apart.
void VPNPlugin::answerMissingValue(const char* method, const MethodReply& reply) {
    if (reply.success()) qCDebug(lcPlugin) << method << "answered null: a needed value is missing";
}

// Runs a setting command on the back-end in use and sets its time limit. The actions report an
// outcome and do not touch the reply, so answering and logging stay in one place.
void VPNPlugin::runSettingCommand(const char* method, const MethodReply& reply,
                                  Action packetTunnelAction, HelperAction helperAction) {
    // The call's reply is the one-shot guard: answering is an atomic test-and-set. Every
    // outcome answers null, so each one is logged as it is.
    const auto answerNull = [reply, method](SettingOutcome outcome) {
        if (!reply.success()) return;  // the limit or a link failure answered first
        switch (outcome.kind) {
            case SettingOutcome::Kind::Applied:
                qCDebug(lcPlugin) << method << "applied";
                return;
            case SettingOutcome::Kind::Failed:
                qCWarning(lcPlugin).noquote()
                    << method << "answered null: failed:" << outcome.failure;
                return;
            case SettingOutcome::Kind::NotSent:
                qCWarning(lcPlugin) << method
                                    << "answered null: not sent, a needed value was cleared while "
                                       "it waited";
                return;
        }
    };
    // Builds the timer's callback for a given limit, so that the log names the limit that applied.
    // Nothing is logged when the call was answered in time.
    const auto limitReached = [reply, method](milliseconds limit) {
        return [reply, method, limit] {
            if (reply.success()) {
                qCWarning(lcPlugin) << method << "answered null: no answer within"
                                    << limit.count() << "ms";
            }
        };
    };
    if (hasPacketTunnel_) {
        // The action may answer right here, as set_cidr_rules does; the timer started next then
        // has no effect.
        packetTunnelAction(answerNull);
        QTimer::singleShot(limits_.settingReady, this, limitReached(limits_.settingReady));
        return;
    }
    QPointer<VPNPlugin> self(this);
    // A failed connection is answered inside withHelperProxy, with an error and not with null.
    withHelperProxy(reply, [self, reply, method, helperAction,
                            answerNull](std::shared_ptr<QVNHelperProtocol> proxy) {
        if (!self) return;
        self->helperLink_->ensureHelperReady(
            proxy,
            [self, reply, proxy, helperAction, answerNull] {
                // Once the limit has answered, the value is not sent to the helper any more. It
                // remains in settings_.
                if (!self || reply.replied()) return;
                helperAction(proxy, answerNull);
            },
            [reply, method](const QString& code) {
                if (reply.success()) {
                    qCWarning(lcPlugin)
                        << method << "answered null: helper not ready, code" << code;
                }
            });
    });
    // Chosen and started at the time of the call, so connecting and waiting for readiness count
    // towards the limit.
    const milliseconds limit = helperReady_ ? limits_.settingReady : limits_.settingNotReady;
    QTimer::singleShot(limit, this, limitReached(limit));
}

void VPNPlugin::handleGetStunIp(std::optional<QString> server, std::optional<QString> port,
                                bool preferIpv6, const MethodReply& reply) {
    // STUN queries go to the packet tunnel's extension, so there is no answer to give in helper
    // mode but null.
    if (!hasPacketTunnel_) {
        reply.success();
        return;
    }
    vpn_->sendStunRequest(server, port, preferIpv6,
                          [reply](std::optional<QVariantMap> result, std::optional<TunnelError> error) {
                              // The application gets the description but not the code: a reply
                              // with a foreign id arrives as STUN_ERROR with "Mismatched response
                              // id". A request that runs into the limit gives null and no error.
                              if (error) {
                                  reply.error(text(kStunError), error->description);
                                  return;
                              }
                              reply.success(result ? QVariant(*result) : QVariant());
                          });
    finishAfter(limits_.stun, reply, QVariant());
}

void VPNPlugin::handleRepairNetwork(const MethodReply& reply) {
    if (hasPacketTunnel_) {
        reply.success(text(kDone));
        return;
    }
    QPointer<VPNPlugin> self(this);
    withHelperProxy(reply, [self, reply](std::shared_ptr<QVNHelperProtocol> proxy) {
        // The helper's answer ends the call with "0" whatever its flag says. "3000" therefore
        // means that no answer came in time.
        proxy->resetDNS([reply](bool) { reply.success(text(kDone)); });
        if (self) self->finishAfter(self->limits_.repair, reply, text(kTimedOut));
    });
}

// Asks a helper that is already running to exit, and releases `done` when that is settled. The
// callbacks share ownership of the semaphore, so it still exists if an answer comes after the
// caller has stopped waiting.
void VPNPlugin::shutdownTunnel(std::shared_ptr<QSemaphore> done) {
    vpnOn_ = false;
    auto finished = std::make_shared<std::atomic<bool>>(false);
    const auto finish = [finished, done] {
        // exchange returns the old value, so the first caller sees false and releases, and later
        // ones see true and do nothing. Both a link failure and the helper's answer can end up
        // here, perhaps on different threads, and a second release would let one acquire too many
        // through.
        if (!finished->exchange(true)) done->release();
    };
    // Quitting never installs the helper tool: a missing one has no tunnel to stop.
    if (!helperLink_->connectRunningHelper([finish](const QString&) { finish(); })) return;
    auto proxy = helperLink_->remoteObject([finish](const QString&) { finish(); });
    if (!proxy) {
        finish();
        return;
    }
    // Announced before the request, because the connection may end before the answer to exitHelper
    // arrives.
    helperLink_->expectHelperExit();
    proxy->exitHelper(finish);
}

}  // namespace kestro::host
