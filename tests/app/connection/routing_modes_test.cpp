/*
 * Pins down how the scope, the proxy preference, the split filter and the server's split settings
 * combine into one mode name, and which modes can be chosen. A test writes the remote config,
 * passes it to the controller with applySplitConfig, uses the setters and then reads the result
 * through functions such as tunnelMethodName and isGlobalMode. What is read can differ from what
 * was set, because the server's settings overrule the user's choice. Several tests therefore check
 * the preferences as well, which receive the value in effect.
 */
#include "app/connection/routing_modes.h"

#include "app/core/config/remote_config.h"
#include "tests/app/connection/vpn_fixture.h"

namespace kestro::connection::testing {
namespace {

class RoutingModesTest : public VpnTest {
protected:
    void applyRouting(const char* splitDomain, bool splitApp = false) {
        auto& routing = core::RemoteConfig::current().routingModes;
        routing = core::Json{{"split_app", splitApp}};
        // A null argument leaves the key out altogether, which is a case of its own: it acts like
        // "fixed", not like "off".
        if (splitDomain) routing["split_domain"] = splitDomain;
        applySplitConfig(controller.get());
    }

    QStringList modeNames() {
        QStringList names;
        for (const auto& [name, info] : availableTunnelModes()) names << name;
        return names;
    }

    [[nodiscard]] std::optional<QString> storedText(const char* key) const {
        return preferences->getPreferenceString(QString::fromLatin1(key));
    }
};

TEST_F(RoutingModesTest, ModesByBackEndAndSplitDomain) {
    struct Case {
        bool packetTunnel;
        const char* splitDomain;
        QStringList names;
        bool includedAvailable;
        bool excludedAvailable;
        QString translationKey;
    };
    // The names are the same for each setting of one back end: a split mode that is switched off
    // stays in the list and is only marked unavailable.
    const QStringList helper{"global_tun", "global_proxy", "split_proxy_domain_included",
                             "split_proxy_domain_excluded"};
    const QStringList tunnel{"global_net_ext", "split_net_ext_domain_included",
                             "split_net_ext_domain_excluded"};
    // Only "dynamic" makes the excluded mode available. A missing value gives the same result as
    // "fixed", and "OFF" shows that letter case doesn't matter.
    const std::vector<Case> cases{
        {false, "dynamic", helper, true, true, ""},
        {false, "fixed", helper, true, false, "split_proxy"},
        {false, nullptr, helper, true, false, "split_proxy"},
        {false, "OFF", helper, false, false, "split_proxy"},
        {true, "dynamic", tunnel, true, true, ""},
        {true, "fixed", tunnel, true, false, "split_net_ext"},
        {true, "off", tunnel, false, false, "split_net_ext"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.splitDomain ? c.splitDomain : "(none)") +
                     (c.packetTunnel ? " tunnel" : " helper"));
        // The back end is chosen before the config is applied, so both are in place when the modes
        // are read.
        setPacketTunnelAvailable(c.packetTunnel);
        applyRouting(c.splitDomain);
        EXPECT_EQ(modeNames(), c.names);
        const auto modes = availableTunnelModes();
        // The split modes are the last two entries: indexes 2 and 3 of the helper's four, 1 and 2
        // of the tunnel's three.
        const auto& included = modes[modes.size() - 2].second;
        const auto& excluded = modes.back().second;
        EXPECT_EQ(included.isAvailable(), c.includedAvailable);
        EXPECT_EQ(excluded.isAvailable(), c.excludedAvailable);
        EXPECT_EQ(included.defaultTranslationKey, c.translationKey);
        EXPECT_TRUE(excluded.defaultTranslationKey.isEmpty());
        EXPECT_TRUE(modes.front().second.global);
        if (c.packetTunnel) {
            // The packet tunnel has no proxy method, so the preference has no effect on it. It
            // stays set for the remaining cases, which all use the tunnel.
            setProxyPreferred(*controller, true);
            EXPECT_FALSE(usesProxyMethod(*controller));
        }
    }
}

TEST_F(RoutingModesTest, MethodNameFollowsScopeFilterAndPreference) {
    applyRouting("dynamic");
    EXPECT_EQ(tunnelMethodName(*controller), "global_tun");
    setProxyPreferred(*controller, true);
    EXPECT_EQ(tunnelMethodName(*controller), "global_proxy");
    EXPECT_EQ(preferences->getPreferenceBool("proxyPreferred"), true);
    setProxyPreferred(*controller, false);
    runTask(setGlobalMode(*controller, false));
    // The filter was first read while the mode was global: split scope without a filter.
    EXPECT_EQ(tunnelMethodName(*controller), "split_proxy");
    // "split_proxy" is a name without a filter part and isn't among the modes on offer, so callers
    // of the lookup must expect null.
    EXPECT_EQ(findTunnelMode(availableTunnelModes(), tunnelMethodName(*controller)), nullptr);
    setSplitFilter(*controller, "domain_excluded");
    EXPECT_EQ(tunnelMethodName(*controller), "split_proxy_domain_excluded");
    EXPECT_EQ(routingScope(*controller), "split");
}

TEST_F(RoutingModesTest, FixedSplitModeIgnoresTheStoredFilterAndStoresTheEffectiveOne) {
    applyRouting("fixed");
    runTask(setGlobalMode(*controller, false));
    // Fixed rules allow only the included direction, so this choice is overruled when it is read
    // and also when it is stored.
    setSplitFilter(*controller, "domain_excluded");
    EXPECT_EQ(splitFilter(*controller), "domain_included");
    EXPECT_EQ(storedText("splitModeFilter"), "domain_included");
    EXPECT_EQ(tunnelMethodName(*controller), "split_proxy_domain_included");
    runTask(setGlobalMode(*controller, true));
    // The filter has no meaning in global scope and reads as empty.
    EXPECT_EQ(splitFilter(*controller), "");
    EXPECT_EQ(routingScope(*controller), "global");
}

TEST_F(RoutingModesTest, SplitOffKeepsGlobalModeWhateverIsChosen) {
    applyRouting("off");
    runTask(setGlobalMode(*controller, false));
    // The controller's own flag keeps the user's choice, while isGlobalMode gives the scope in
    // effect. Code that acts on the scope needs the second one.
    EXPECT_FALSE(controller->globalMode());
    EXPECT_TRUE(isGlobalMode(*controller));
    EXPECT_EQ(preferences->getPreferenceBool("globalMode"), true);
    const auto modes = published("global_mode");
    ASSERT_FALSE(modes.empty());
    // The published value may be a JSON boolean or the number 1; both count as on.
    EXPECT_TRUE(modes.back() == true || modes.back() == 1) << modes.back().dump();
}

TEST_F(RoutingModesTest, AnAppsFilterFallsBackToGlobalWhenAppSplittingIsOff) {
    // The preferences are written before the new controller is built, so that it starts from them
    // as from an earlier session.
    runTask(preferences->setPreference("splitModeFilter", "apps_included"));
    runTask(preferences->setPreferenceBool("globalMode", false));
    controller = std::make_unique<VpnController>(nullptr, &host.messenger, shortLimits());
    applyRouting("dynamic", false);
    EXPECT_EQ(splitFilter(*controller), "");
    EXPECT_TRUE(isGlobalMode(*controller));
    EXPECT_EQ(preferences->getPreferenceBool("globalMode"), true);

    // Both values are stored again because the first half turned the stored globalMode back to
    // true. The only other difference now is that app splitting is on.
    runTask(preferences->setPreference("splitModeFilter", "apps_included"));
    runTask(preferences->setPreferenceBool("globalMode", false));
    controller = std::make_unique<VpnController>(nullptr, &host.messenger, shortLimits());
    applyRouting("dynamic", true);
    EXPECT_EQ(splitFilter(*controller), "apps_included");
    EXPECT_FALSE(isGlobalMode(*controller));
}

TEST_F(RoutingModesTest, SettersNotifyOnlyOnChange) {
    int notified = 0;
    QObject::connect(controller.get(), &VpnController::changed, [&] { ++notified; });
    // The counter is already connected here, so the zero below also shows that applying this
    // config sends no signal.
    applyRouting("dynamic");
    setProxyPreferred(*controller, false);
    setSplitFilter(*controller, controller->splitModeFilter());
    EXPECT_EQ(notified, 0);
    setProxyPreferred(*controller, true);
    setSplitFilter(*controller, "domain_included");
    // One signal for each of the two real changes.
    EXPECT_EQ(notified, 2);
}

}  // namespace
}  // namespace kestro::connection::testing
