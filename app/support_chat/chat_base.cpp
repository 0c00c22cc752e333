/*
 * Picks the address the chat talks to: through a proxy host when the remote configuration asks for
 * it, otherwise directly to the production or test base. Nothing is cached here, so a changed
 * configuration or host shows in the next call.
 */
#include "app/support_chat/chat_base.h"

#include "app/core/base/deployment_profile.h"
#include "app/core/config/remote_config.h"
#include "app/service/host_discovery.h"
#include "app/service/host_state.h"
#include "app/support_chat/chat_constants.h"

namespace kestro::support_chat {

namespace {

// Our own placeholders; deployments name theirs in the profile.
const QString kBuiltInChatBase = QStringLiteral("https://chat.kestro-support.net");
const QString kBuiltInChatTestBase = QStringLiteral("https://chat-test.kestro-support.net");

QString withoutTrailingSlash(QString address) {
    while (address.endsWith(QLatin1Char('/'))) address.chop(1);
    return address;
}

// The API host the proxy road goes through; empty when there is none.
QString chatProxyHost() {
    const QString chosen = service::chosenHost();
    // An https choice wins, then the fastest HTTP host, and a tcp choice comes last. Any other
    // choice without a fastest host gives an empty result.
    if (chosen.startsWith(QLatin1String("https"))) return chosen;
    if (const auto fastest = service::fastestHttpHost()) return *fastest;
    if (chosen.startsWith(QLatin1String("tcp"))) return chosen;
    return {};
}

}  // namespace

QString productionChatBase() {
    const QString configured = core::deploymentProfile().string(core::ProfileKey::ChatBase);
    return withoutTrailingSlash(configured.isEmpty() ? kBuiltInChatBase : configured);
}

QString testChatBase() {
    const QString configured = core::deploymentProfile().string(core::ProfileKey::ChatTestBase);
    return withoutTrailingSlash(configured.isEmpty() ? kBuiltInChatTestBase : configured);
}

QString chatBaseUrl() {
    if (core::isTruthyConfigValue(core::RemoteConfig::current().value("parlo_via_proxy"))) {
        const QString host = withoutTrailingSlash(chatProxyHost());
        // Without a proxy host the direct bases below still apply, even with the flag set.
        if (!host.isEmpty()) return host + kChatProxyPath;
    }
    return service::chosenHostListed() ? productionChatBase() : testChatBase();
}

bool chatBaseUsesTcp() { return chatBaseUrl().startsWith(QLatin1String("tcp")); }

}  // namespace kestro::support_chat
