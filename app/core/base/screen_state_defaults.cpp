/*
 * Holds a constant table of what listed screens start with, and answers lookups in it by screen
 * name and by value name. Arrays of name and text pairs come first, the rows then refer to them,
 * and the functions at the end only read the rows. Nothing here builds a screen or resolves a
 * value: handles, counts and delays are all given as text for the caller to interpret. Because the
 * table is constexpr, the pointers and spans handed out stay valid for the whole run.
 */
#include "app/core/base/screen_state_defaults.h"

#include <array>
#include <cstring>

namespace kestro::core {

namespace {

using ScreenValue = std::pair<const char*, const char*>;

// A lookup hands back this phrase as it stands; fetching the real service is left to the caller.
constexpr const char* kScreenRegistry = "from the registry";
// The parts in double braces are returned as written, since no lookup in this table fills them in.
constexpr const char* kScreenLogoFuture =
    "brandAssetOrAppIcon of assets/images/alias/{{source}}/logo{{lang}}.png";
constexpr const char* kScreenPhoneCountries =
    "remote phone_countries upper-cased and split at |, else CN";

// These arrays must keep static storage, because a row holds only a span onto its array and a
// constexpr row cannot point at a local. The element count is deduced, so a pair can be added
// without changing a size.
constexpr std::array kAppRootValues{ScreenValue{"state", "as the app root sets it up"}};
// The step count and the loading flag are given by name only: the InitPage row has 0 in both
// flagsFalse and counters, so its counts do not include them.
constexpr std::array kInitPageValues{
    ScreenValue{"preferences", kScreenRegistry}, ScreenValue{"apiClient", kScreenRegistry},
    ScreenValue{"vpnController", kScreenRegistry}, ScreenValue{"progressSteps", "0"},
    ScreenValue{"loadingData", "false"}};
constexpr std::array kAccountPageValues{
    ScreenValue{"userName", ""}, ScreenValue{"userType", "free"},
    ScreenValue{"planBadges", "set later"}, ScreenValue{"accountDeletionStatus", "set later"}};
constexpr std::array kLoginPageValues{ScreenValue{"logo", kScreenLogoFuture},
                                      ScreenValue{"preferences", kScreenRegistry},
                                      ScreenValue{"text", ""}};
constexpr std::array kScanQrPageValues{
    ScreenValue{"camera", "back"}, ScreenValue{"detectionSpeed", "normal"},
    ScreenValue{"detectionTimeoutMs", "250"}, ScreenValue{"autoStart", "true"},
    ScreenValue{"map", "empty"}};
constexpr std::array kRegisterPageValues{
    ScreenValue{"logo", kScreenLogoFuture}, ScreenValue{"channel", "launch parameter channel"},
    ScreenValue{"phoneCountries", kScreenPhoneCountries},
    ScreenValue{"preferredCountries", "CN,HK,TW,JP,US,KR,GB,AU,CA"}};
constexpr std::array kVerifyCodePageValues{
    ScreenValue{"logo", kScreenLogoFuture}, ScreenValue{"checkedTexts", "empty"},
    ScreenValue{"textLists", "2 empty"}, ScreenValue{"phoneCountries", kScreenPhoneCountries}};
// "60 s" carries its unit, so converting the whole text to a number fails, unlike the plain "250"
// of the scan page.
constexpr std::array kRewardsPageValues{ScreenValue{"sectionKeys", "5"},
                                        ScreenValue{"duration", "60 s"}, ScreenValue{"text", "0"}};
constexpr std::array kSharePosterPageValues{ScreenValue{"posterKey", "repaint boundary"},
                                            ScreenValue{"preferences", kScreenRegistry}};
constexpr std::array kPlanStatusCardValues{ScreenValue{"vpnController", kScreenRegistry},
                                           ScreenValue{"timeLeft", "0:00:00"}};
// A start index of 2 has to be named, because the row's counters field covers only integers that
// start at 0.
constexpr std::array kShellValues{ScreenValue{"selectedIndex", "2"}};
constexpr std::array kAdViewValues{ScreenValue{"language", "current language"},
                                   ScreenValue{"counter", "1"}, ScreenValue{"set", "empty"},
                                   ScreenValue{"createdAt", "now"}};
constexpr std::array kBookmarksValues{ScreenValue{"text", ""},
                                      ScreenValue{"scrollController", "fresh"}};
constexpr std::array kWebPageValues{ScreenValue{"webViewKey", "fresh"},
                                    ScreenValue{"settings", "web-view settings"},
                                    ScreenValue{"addressController", "fresh"},
                                    ScreenValue{"text", ""}, ScreenValue{"numbers", "3 zeros"}};
constexpr std::array kChatViewValues{
    ScreenValue{"scrollController", "fresh"}, ScreenValue{"pendingQuote", "empty"},
    ScreenValue{"messageKeys", "empty"}, ScreenValue{"pendingAttachments", "empty"}};
// "chosenHost" and "brandKey" come back as these very words; they tell where the start text comes
// from and are not the text itself.
constexpr std::array kBrainPanelValues{
    ScreenValue{"urlField", "chosenHost"},       ScreenValue{"needleField", ""},
    ScreenValue{"brandField", "brandKey"},       ScreenValue{"vpnController", kScreenRegistry},
    ScreenValue{"preferences", kScreenRegistry}, ScreenValue{"busy", "false"},
    ScreenValue{"pagesUnderTest", "empty"}};
// Both flags start true but appear by name only, with flagsTrue left at 0 in the row.
constexpr std::array kEdgeHintValues{ScreenValue{"atTop", "true"}, ScreenValue{"atBottom", "true"}};

// The numbers follow the field order of the struct: LoginPage's 2, 8, 1, 10, 1 means two text
// controllers, eight focus nodes, one true flag, ten false flags and one counter. Swapping two of
// them still compiles, so check the order when editing. A row that stops early gets an empty span
// and an empty disposal text, which is why LoadingDialog spells out {} to reach its last field.
constexpr std::array kScreenRows{
    ScreenStateDefaults{"AppRoot", 0, 0, 0, 0, 0, kAppRootValues,
                        "cancels the app-link subscription; stops observing the life cycle"},
    ScreenStateDefaults{"InitPage", 0, 0, 0, 0, 0, kInitPageValues},
    ScreenStateDefaults{"AccountPage", 0, 0, 0, 1, 0, kAccountPageValues},
    ScreenStateDefaults{"LoginPage", 2, 8, 1, 10, 1, kLoginPageValues},
    ScreenStateDefaults{"ScanQrPage", 0, 0, 0, 5, 0, kScanQrPageValues},
    ScreenStateDefaults{"RegisterPage", 1, 8, 1, 2, 1, kRegisterPageValues},
    ScreenStateDefaults{"VerifyCodePage", 0, 3, 0, 2, 0, kVerifyCodePageValues},
    ScreenStateDefaults{"ChangeEmailPage", 4, 7, 0, 6, 1},
    ScreenStateDefaults{"ChangePasswordPage", 1, 2, 0, 3, 0},
    ScreenStateDefaults{"ChangePhonePage", 3, 6, 0, 5, 1},
    ScreenStateDefaults{"AgentPage", 2, 4, 0, 2, 0},
    ScreenStateDefaults{"RewardsPage", 0, 0, 0, 4, 3, kRewardsPageValues},
    ScreenStateDefaults{"SharePosterPage", 0, 0, 0, 0, 0, kSharePosterPageValues},
    ScreenStateDefaults{"PosterActions", 1, 2, 0, 1, 0},
    ScreenStateDefaults{"PlanStatusCard", 0, 1, 0, 4, 0, kPlanStatusCardValues},
    ScreenStateDefaults{"NavigationShell", 0, 1, 0, 0, 0, kShellValues},
    ScreenStateDefaults{"AdView", 0, 1, 0, 1, 0, kAdViewValues},
    ScreenStateDefaults{"BookmarksSection", 0, 0, 1, 0, 0, kBookmarksValues},
    ScreenStateDefaults{"WebPage", 1, 1, 1, 1, 0, kWebPageValues},
    ScreenStateDefaults{"WebSearchBar", 1, 2, 0, 0, 0},
    ScreenStateDefaults{"ChatView", 1, 1, 0, 2, 0, kChatViewValues},
    ScreenStateDefaults{"VideoViewer", 0, 0, 1, 4, 0},
    ScreenStateDefaults{"BrainPanel", 0, 6, 0, 0, 0, kBrainPanelValues},
    ScreenStateDefaults{"EdgeHintScrollView", 0, 0, 0, 0, 0, kEdgeHintValues},
    ScreenStateDefaults{"LoadingDialog",
                        0,
                        0,
                        0,
                        0,
                        0,
                        {},
                        "stops listening to the guard's closed flag and the route observer; "
                        "marks a guard not yet disposed as disposed and releases its flag"},
};

}  // namespace

std::span<const ScreenStateDefaults> screenStateDefaults() { return kScreenRows; }

// Scans from the top and returns the first row whose name matches exactly, including case, so a
// second row with the same name would never be found.
const ScreenStateDefaults* screenStateDefaultsOf(const QString& screen) {
    for (const auto& row : kScreenRows) {
        if (screen == QLatin1String(row.screen)) return &row;
    }
    return nullptr;
}

// An unknown screen, an unknown name and a value that is itself "" all give an empty string. A
// caller that must tell a missing screen apart should ask screenStateDefaultsOf first.
QString screenStartValue(const QString& screen, const char* name) {
    const auto* row = screenStateDefaultsOf(screen);
    if (!row) return {};
    for (const auto& [key, value] : row->values) {
        // Compares the characters, since equal names may sit at different addresses; name must not
        // be null.
        if (std::strcmp(key, name) == 0) return QString::fromUtf8(value);
    }
    return {};
}

}  // namespace kestro::core
