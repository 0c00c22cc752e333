#include "app/connection/vpn_controller.h"

#include "app/connection/vpn_call_values.h"
#include "app/core/base/analytics_service.h"
#include "app/core/base/async.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/service_registry.h"
#include "app/platform/engine_host.h"
#include "app/service/public_ip.h"
#include "engine/engine_context.h"
#include "engine/method_channel.h"

namespace kestro::connection {

using namespace vpn_detail;

VpnChannelError::VpnChannelError(const QString& method, engine::ChannelError error)
    : std::runtime_error((method + QStringLiteral(": ") + channelErrorText(error)).toStdString()),
      error_(std::move(error)) {}

VpnCallFailed::VpnCallFailed(const QString& reason) : std::runtime_error(reason.toStdString()) {}

VpnController::VpnController(QObject* parent, engine::Messenger* messenger, VpnLimits limits)
    : QObject(parent), limits(std::move(limits)), messenger_(messenger) {}

VpnController::~VpnController() = default;

core::PreferenceStore* VpnController::preferences() const {
    return core::readyPreferenceStore();
}

core::AnalyticsService* VpnController::analytics() const {
    return core::services().find<core::AnalyticsService>();
}

bool VpnController::globalMode() {
    if (!globalMode_) {
        auto* store = preferences();
        globalMode_ = (store ? store->getPreferenceBool(kGlobalModeKey) : std::nullopt).value_or(true);
    }
    return *globalMode_;
}

QString VpnController::splitModeFilter() {
    if (!splitModeFilter_) {
        auto* store = preferences();
        const auto stored = store ? store->getPreferenceString(kSplitFilterKey) : std::nullopt;
        splitModeFilter_ = stored ? *stored
                                  : (isGlobalMode(*this) ? QString() : QStringLiteral("domain_included"));
    }
    return *splitModeFilter_;
}

QString VpnController::dnsMode() {
    if (!dnsMode_) {
        auto* store = preferences();
        dnsMode_ = (store ? store->getPreferenceString(kDnsModeKey) : std::nullopt)
                       .value_or(QStringLiteral("hide"));
    }
    return *dnsMode_;
}

bool VpnController::proxyPreferred() {
    if (!proxyPreferred_) {
        auto* store = preferences();
        proxyPreferred_ =
            (store ? store->getPreferenceBool(kProxyPreferredKey) : std::nullopt).value_or(false);
    }
    return *proxyPreferred_;
}

service::IpFacts& VpnController::ipFacts() const {
    return service::PublicIpLookup::current()->facts();
}

QString VpnController::publicIp() const {
    return ipFacts().publicIp;
}

QString VpnController::isp() const {
    return ipFacts().currentIsp;
}

QString VpnController::ispKeyword() const {
    return ipFacts().ispKeyword;
}

void VpnController::attachIpLookup() {
    auto lookup = service::PublicIpLookup::current();
    QPointer<VpnController> self(this);
    lookup->ports().connected = [self] { return self && self->connected; };
    lookup->loadIpMetaCache();
}

QString VpnController::serverKey() const {
    return QStringList{hiveConfig.value(QStringLiteral("ip")), hiveConfig.value(QStringLiteral("hive")),
                       hiveConfig.value(QStringLiteral("port"))}
        .join(QLatin1Char('|'));
}

engine::MethodChannel* VpnController::channel() {
    engine::Messenger* messenger = messenger_ ? messenger_.data() : platform::engineMessenger();
    if (!messenger) return nullptr;
    if (!channel_) {
        channel_ = std::make_unique<engine::MethodChannel>(text(engine::kVpnChannel), messenger,
                                                           engine::Side::App);
    }
    return channel_.get();
}

QCoro::Task<engine::MethodResult> VpnController::callChannel(QString method, QVariant arguments,
                                                             std::optional<milliseconds> within) {
    auto* target = channel();
    if (!target) co_return engine::MethodResult::failed(QStringLiteral("no VPN channel"));
    const auto limit = within.value_or(limits.channelCall);
    auto call = core::withTimeout(target->call(method, std::move(arguments)), limit);
    auto result = co_await call;
    if (!result) {
        co_return engine::MethodResult::failed(
            QStringLiteral("%1: no answer within %2 ms").arg(method).arg(limit.count()));
    }
    co_return std::move(*result);
}

VpnController* vpnController() {
    return core::services().find<VpnController>();
}

}  // namespace kestro::connection
