/*
 * Checks how the support chat is set up from the state of the app around it: the account, the
 * chosen host, the remote configuration, the cached network facts and the look. Nearly everything
 * read here is global, so the fixture puts known values in before each test, and a test changes
 * them before it calls the builder under test. The first tests cover the single parts (identity,
 * base address, metadata, theme), then the registry of shared services. The last one puts them
 * together in a ChatConfig and opens a ChatPage on the same state.
 */
#include "app/core/base/app_identity.h"
#include "app/core/base/deployment_profile.h"
#include "app/core/base/device_facts.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/service/public_ip.h"
#include "app/support_chat/chat_base.h"
#include "app/support_chat/chat_config.h"
#include "app/support_chat/chat_http_client.h"
#include "app/support_chat/chat_metadata.h"
#include "app/support_chat/chat_services.h"
#include "app/support_chat/chat_theme.h"
#include "app/support_chat/chat_token_service.h"
#include "app/support_chat/pages/chat_page.h"
#include "app/support_chat/pages/chat_view.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/kit_environment.h"
#include "tests/app/account/account_fixture.h"

#include <QLabel>
#include <QPixmap>

namespace kestro::support_chat {
namespace {

using core::Json;
using kestro::testing::runTask;
using namespace std::chrono_literals;

const QString kDevice = QStringLiteral("device-x");

// A context of its own with the account fixture's services, a known device id and chat bases
// of the profile.
class ChatSetupTest : public account::AccountTest {
protected:
    // The production base is given with a trailing slash, but the tests expect it without one, so
    // they also cover its removal. An empty remote configuration means that the proxy flag is
    // absent until a test sets it.
    ChatSetupTest() {
        core::deviceId.set(kDevice);
        core::setDeploymentProfile(
            core::DeploymentProfile(Json{{"chat_base", "https://chat.prod.test/"},
                                         {"chat_test_base", "https://chat.test.test"}}));
        core::RemoteConfig::current().values = Json::object();
    }
    // The style is built again after the environment is reset, since it is made from that
    // environment; in the other order the look of the theme test would carry over into later
    // tests.
    ~ChatSetupTest() override {
        core::setDeploymentProfile(core::DeploymentProfile());
        ui_kit::kitEnvironment() = ui_kit::KitEnvironment{};
        ui_kit::createBrandStyle();
    }

    // Starts from a fresh host state, so nothing from an earlier case remains, and updates the
    // flag last, when the list and the chosen host are both in place. An unlisted host stands for
    // one set by hand and leads to the test base.
    static void chooseHost(const QString& host, bool listed) {
        service::hostState() = service::HostState{};
        service::currentHostList() = listed ? QStringList{host} : QStringList{};
        service::setChosenHost(host);
        service::updateTestHubFlag();
    }
};

// A record without a name is only a guest, but keeps its own id and token. With an empty uid and
// token the device id stands in for both, as it does when there is no record. Having no record, or
// no model at all, means logged out.
TEST_F(ChatSetupTest, IdentityFollowsTheAccount) {
    auto model = restoredModel();
    struct Case {
        const char* name;
        std::optional<account::UserAccount> user;
        ParloLoginState state;
        QString externalId;
        QString appToken;
        QString userName;
    };
    account::UserAccount noName = validUser();
    noName.name.reset();
    account::UserAccount noUid = validUser(QString());
    noUid.token.clear();
    const std::vector<Case> cases = {
        {"signed in", validUser(), ParloLoginState::LoggedIn, QStringLiteral("42"),
         QStringLiteral("tk"), QStringLiteral("ada")},
        {"a record without name", noName, ParloLoginState::Guest, QStringLiteral("42"),
         QStringLiteral("tk"), QString()},
        {"empty uid and token", noUid, ParloLoginState::Guest, kDevice, kDevice,
         QStringLiteral("ada")},
        {"no record", std::nullopt, ParloLoginState::LoggedOut, kDevice, kDevice, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model->setUser(c.user);
        const ChatIdentity identity = chatIdentityFor(model.get());
        EXPECT_EQ(identity.loginState, c.state);
        EXPECT_EQ(identity.externalId, c.externalId);
        EXPECT_EQ(identity.appToken, c.appToken);
        EXPECT_EQ(identity.name, c.userName);
        EXPECT_EQ(identity.device, kDevice);
        EXPECT_EQ(identity.platform, QStringLiteral("macos"));
        EXPECT_EQ(identity.brand, core::distributionSource());
    }
    EXPECT_EQ(chatIdentityFor(nullptr).loginState, ParloLoginState::LoggedOut);
}

// With the proxy on, an https host gets "/proxy/parlo" after it, with any slash at its end removed
// first. A plain http host is not used for the proxy, and the choice falls back to the profile:
// production for a listed host, test for one that is not. A tcp host gives way to an http host
// that has answered a probe, and serves itself if there is none.
TEST_F(ChatSetupTest, TheBaseFollowsTheProxyFlagTheHostAndTheHostList) {
    struct Case {
        const char* name;
        std::optional<const char*> proxy;  // "parlo_via_proxy"; none: absent
        QString host;
        bool listed;
        std::optional<QString> answeredHttpHost;  // a probed http host of the list
        QString want;
    };
    const QString https = QStringLiteral("https://api.one");
    const QString http = QStringLiteral("http://api.two");
    const QString tcp = QStringLiteral("tcp://10.0.0.1:637");
    const QString fast = QStringLiteral("https://fast.one");
    const QString prod = QStringLiteral("https://chat.prod.test");
    const QString test = QStringLiteral("https://chat.test.test");
    const std::vector<Case> cases = {
        {"proxy on, https host", "true", https, true, {}, https + "/proxy/parlo"},
        {"yes, https host with a slash", "yes", https + "/", false, {}, https + "/proxy/parlo"},
        {"on", "on", https, true, {}, https + "/proxy/parlo"},
        {"1", "1", https, true, {}, https + "/proxy/parlo"},
        {"proxy on, http host, listed", "true", http, true, {}, prod},
        {"proxy on, http host, not listed", "true", http, false, {}, test},
        {"proxy on, tcp host, a fast http host", "true", tcp, true, fast, fast + "/proxy/parlo"},
        {"proxy on, tcp host alone", "true", tcp, true, {}, tcp + "/proxy/parlo"},
        {"false", "false", https, true, {}, prod},
        {"empty", "", https, false, {}, test},
        {"absent, listed", {}, https, true, {}, prod},
        {"absent, set by hand", {}, https, false, {}, test},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core::RemoteConfig::current().values =
            c.proxy ? Json{{"parlo_via_proxy", *c.proxy}} : Json::object();
        chooseHost(c.host, c.listed);
        // This has to follow chooseHost, which replaces both the host list and the host state. The
        // answer is recorded with the start value that startProbeRecord returned, 40 after the
        // start given to it.
        if (c.answeredHttpHost) {
            service::currentHostList().append(*c.answeredHttpHost);
            const auto start = service::startProbeRecord(*c.answeredHttpHost, 1000);
            service::markProbeAnswered(*c.answeredHttpHost, start, 1040);
        }
        EXPECT_EQ(chatBaseUrl(), c.want);
        EXPECT_EQ(chatBaseUsesTcp(), c.want.startsWith(QLatin1String("tcp")));
    }
    // The last case left the proxy flag absent and the host list empty, so with the host state
    // cleared too only the profile's test base remains.
    service::hostState() = service::HostState{};
    EXPECT_EQ(chatBaseUrl(), test);  // no host chosen yet
}

TEST_F(ChatSetupTest, MetadataFallsBackToTheCachedAddress) {
    auto& facts = vpn().ipFacts();
    facts.publicIp.clear();
    facts.lastKnownIp = QStringLiteral("198.51.100.4");
    facts.lastKnownIsp = QStringLiteral("Cached ISP");
    facts.lastKnownIspKeyword = QStringLiteral("cached");
    // A failed task becomes a null Json, which has no keys, so the comparison of the key order
    // below fails. That order is part of what is checked, not only the presence of the keys.
    const Json cached = runTask(buildChatMetadata()).value_or(Json());
    std::vector<std::string> keys;
    for (const auto& [key, value] : cached.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"App", "Device Brand", "Version", "Build", "Platform",
                                              "Device", "Channel", "Source", "IP", "ISP",
                                              "ISP Keyword", "Detected Country"}));
    EXPECT_EQ(cached["IP"], "198.51.100.4");
    EXPECT_EQ(cached["ISP"], "Cached ISP");
    EXPECT_EQ(cached["ISP Keyword"], "cached");
    EXPECT_EQ(cached["Device"], kDevice.toStdString());
    EXPECT_EQ(cached["Platform"], "macos");

    // Once the current address is known, the cached provider is no longer used, even while the
    // current one is still empty. The cached name belongs to the earlier address and would be
    // wrong beside the new one.
    facts.publicIp = QStringLiteral("203.0.113.7");
    facts.currentIsp.clear();  // not looked up yet
    const Json known = chatMetadata();
    EXPECT_EQ(known["IP"], "203.0.113.7");
    EXPECT_EQ(known["ISP"], "");
}

TEST_F(ChatSetupTest, ThemeFollowsTheLook) {
    // The opacity is multiplied by 255 and rounded: 0.12 gives 30.6, so 31, and 0.9 gives 229.5,
    // so 230.
    EXPECT_EQ(alphaForOpacity(0.12), 31);
    EXPECT_EQ(alphaForOpacity(0.2), 51);
    EXPECT_EQ(alphaForOpacity(0.9), 230);
    EXPECT_EQ(alphaForOpacity(0.5), 128);  // 127.5: half away from zero
    EXPECT_EQ(alphaForOpacity(1.0), 255);

    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // No brand key gives the light look and "other" the dark one. The style must be built
        // after this change and before the theme, which reads its colours from it.
        ui_kit::kitEnvironment().brandKey = [dark] {
            return dark ? std::optional<QString>(QStringLiteral("other")) : std::nullopt;
        };
        ui_kit::createBrandStyle();
        const ChatTheme theme = buildChatTheme();
        EXPECT_EQ(theme.background.rgba(), dark ? 0xFF313F53u : 0xFFFFFFFFu);
        EXPECT_EQ(theme.text.rgba(), dark ? 0xFFFFFFFFu : 0xFF000000u);
        EXPECT_EQ(theme.progress.rgba(), dark ? 0xB3FFFFFFu : 0xB3000000u);
        EXPECT_EQ(theme.accent.rgba(), dark ? 0xFF0EBA6Cu : 0xFFF8B500u);
        EXPECT_EQ(theme.softSurface.rgba(), dark ? 0xFF122439u : 0xFFF2F2F7u);
        // The veils are the same in both looks. Their alpha bytes are the values checked above:
        // 0x1F is 31, 0x33 is 51 and 0xE6 is 230.
        EXPECT_EQ(theme.whiteVeil.rgba(), 0x1FFFFFFFu);
        EXPECT_EQ(theme.blackVeil.rgba(), 0x33000000u);
        EXPECT_EQ(theme.whiteStrong->rgba(), 0xE6FFFFFFu);
        EXPECT_EQ(theme.danger.shade400.rgba(), 0xFFFF1744u);
        EXPECT_EQ(theme.highlight, ui_kit::themeAccentColor(ui_kit::currentTheme()));
        EXPECT_FALSE(theme.avatar.isEmpty());
        // Loads the avatar as well, because a path that is not empty may still lead to no picture.
        EXPECT_FALSE(QPixmap(theme.avatar).isNull()) << theme.avatar.toStdString();
    }
    // A theme that was not built by buildChatTheme has no highlight and no strong white, so the
    // accessors fall back to its accent and text colours.
    ChatTheme elsewhere;
    elsewhere.accent = Qt::green;
    elsewhere.text = Qt::blue;
    EXPECT_EQ(elsewhere.highlightOrAccent(), QColor(Qt::green));
    EXPECT_EQ(elsewhere.whiteStrongOrText(), QColor(Qt::blue));
}

// The accessors hand out plain pointers, and a ChatConfig holds the client's. A second
// registration therefore has to leave the same objects in place, or pointers given out earlier
// would no longer match the registry.
TEST_F(ChatSetupTest, TheRegistryKeepsOneClientAndTokenService) {
    registerChatServices(core::services());
    ChatHttpClient* client = chatHttpClient();
    ChatTokenService* tokens = chatTokenService();
    ASSERT_NE(client, nullptr);
    ASSERT_NE(tokens, nullptr);
    EXPECT_EQ(client->domain(), QStringLiteral("https://chat.prod.test"));
    EXPECT_EQ(client->limit(), 30s);
    registerChatServices(core::services());  // a second start-up run
    EXPECT_EQ(chatHttpClient(), client);
    EXPECT_EQ(chatTokenService(), tokens);
}

// The services are registered first because the configuration takes its client from the registry,
// and the built-in texts are awaited because the page title is compared with a translation at the
// end.
TEST_F(ChatSetupTest, ConfigAndPage) {
    registerChatServices(core::services());
    chooseHost(QStringLiteral("https://api.one"), true);
    core::RemoteConfig::current().values = Json{{"live_chat_link", ""}};
    auto model = restoredModel();
    model->setUser(validUser());
    const auto& translator = core::Translator::instance();
    ASSERT_TRUE(runTask(core::Translator::instance().builtInTextsLoaded()));

    const ChatConfig config = buildChatConfig(model.get(), translator);
    EXPECT_EQ(config.identity.externalId, QStringLiteral("42"));
    EXPECT_EQ(config.baseUrl(), QStringLiteral("https://chat.prod.test"));
    EXPECT_EQ(config.language, translator.language());
    EXPECT_EQ(config.httpClient, chatHttpClient());
    EXPECT_TRUE(config.direct);
    EXPECT_EQ(config.supportLink, QString(""));  // an empty link stays empty
    EXPECT_EQ(config.pollInterval, 5s);
    // The configuration's request timeout is a value of its own, apart from the client's limit of
    // 30 s.
    EXPECT_EQ(config.requestTimeout, 35s);
    // Without the member there is no link at all, which the configuration keeps apart from a link
    // that is present but empty.
    core::RemoteConfig::current().values = Json::object();
    EXPECT_FALSE(buildChatConfig(model.get(), translator).supportLink);

    // The configuration's invalidation is the registry's token service's.
    const auto hadNoToken = chatTokenService()->cachedToken();
    config.invalidateToken();
    EXPECT_EQ(chatTokenService()->cachedToken(), hadNoToken);

    // With the proxy on and a tcp host alone in the list, the base stays on tcp, as in the base
    // test above, and the chat is no longer direct.
    core::RemoteConfig::current().values = Json{{"parlo_via_proxy", "true"}};
    chooseHost(QStringLiteral("tcp://10.0.0.1:637"), true);
    EXPECT_FALSE(buildChatConfig(model.get(), translator).direct);

    ChatPage page(model.get());
    ASSERT_NE(page.chatView(), nullptr);
    EXPECT_EQ(page.chatView()->setup().config.identity.loginState, ParloLoginState::LoggedIn);
    auto* title = page.findChild<QLabel*>(QStringLiteral("pageTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), translator.translate(QStringLiteral("online_support")));
    // Needed beside the comparison, which would also pass if the title and the translation were
    // both empty.
    EXPECT_FALSE(title->text().isEmpty());
}

}  // namespace
}  // namespace kestro::support_chat
