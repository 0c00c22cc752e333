/*
 * Keeps a fixed table that gives each known route name its states and the content expected on its
 * screen, and looks plans up in it. screenPlans() hands out the one shared list, while
 * screenPlan() scans that list and returns a copy, making up a signed-in plan when no row matches.
 * A lookup therefore yields a usable plan for any name.
 */
#include "gallery/screen_plans.h"

namespace kestro::gallery {

namespace {

// Short names for the three states, local to this file, so that a table row stays readable.
constexpr GalleryState kOut = GalleryState::SignedOut;
constexpr GalleryState kIn = GalleryState::SignedIn;
constexpr GalleryState kOn = GalleryState::Connected;

}  // namespace

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. Rows are filled by position as name, states, content: changing the field order of
// ScreenPlan means changing the rows too. One content entry is a label with one or more names, as
// "site tiles" has two.
const QList<ScreenPlan>& screenPlans() {
    // The sign-in screens are their own state; the signed-in routes redirect away from them.
    // The home is met before signing in, after it, and with the tunnel up.
    static const QList<ScreenPlan> plans = {
        {QStringLiteral("init"), {kOut}, {}},
        {QStringLiteral("home"), {kOut, kIn, kOn}, {}},
        {QStringLiteral("login"), {kOut}, {}},
        {QStringLiteral("code"), {kOut}, {}},
        {QStringLiteral("register"), {kOut}, {}},
        {QStringLiteral("recoverUsername"), {kOut}, {}},
        {QStringLiteral("nodes"), {kIn}, {{QStringLiteral("region rows"), {"regionRows"}}}},
        {QStringLiteral("menu"), {kIn}, {}},
        {QStringLiteral("account"), {kIn}, {}},
        {QStringLiteral("accountManage"), {kIn}, {}},
        {QStringLiteral("share"),
         {kIn},
         {{QStringLiteral("points balance"), {"rewardsBalance"}},
          {QStringLiteral("referral code"), {"rewardsReferralCode"}}}},
        {QStringLiteral("shareHistory"),
         {kIn},
         {{QStringLiteral("points history rows"), {"historyActivity"}}}},
        {QStringLiteral("sharePoster"), {kIn}, {}},
        {QStringLiteral("agentPage"),
         {kIn},
         {{QStringLiteral("reseller wallet"), {"agentWalletEdit"}}}},
        {QStringLiteral("refer"), {kIn}, {}},
        {QStringLiteral("contact"), {kIn}, {}},
        {QStringLiteral("faq"), {kIn}, {{QStringLiteral("FAQ entries"), {"faqEntry"}}}},
        {QStringLiteral("checkIp"), {kIn}, {}},
        {QStringLiteral("topSites"),
         {kIn},
         {{QStringLiteral("site tiles"), {"featuredSiteTile", "siteButton"}}}},
        {QStringLiteral("setting"), {kIn}, {}},
        {QStringLiteral("routingMode"), {kIn}, {}},
        {QStringLiteral("languages"), {kIn}, {}},
        {QStringLiteral("country"), {kIn}, {}},
        {QStringLiteral("unbind"), {kIn}, {{QStringLiteral("device rows"), {"deviceName"}}}},
        {QStringLiteral("about"), {kIn}, {}},
        {QStringLiteral("webPage"), {kIn}, {}},
        {QStringLiteral("myPlans"), {kIn}, {{QStringLiteral("plan rows"), {"planAccessRow"}}}},
        {QStringLiteral("accountMenu"), {kIn}, {}},
        {QStringLiteral("helpMenu"), {kIn}, {}},
        {QStringLiteral("inAppMessage"),
         {kIn},
         {{QStringLiteral("message cards"), {"messageCard"}}}},
        {QStringLiteral("liveChatInApp"),
         {kIn},
         {{QStringLiteral("chat messages"), {"messageRow"}}}},
        // Scanning approves another device's sign-in; showing a code lets one in.
        {QStringLiteral("qrLoginScanner"), {kIn}, {}},
        {QStringLiteral("qrLoginDisplay"), {kIn}, {}},
    };
    return plans;
}

// Names are compared exactly, case included, and the first matching row wins, so a second row with
// the same name would never be reached. "home" returns three states, "menu" only the signed-in
// one.
ScreenPlan screenPlan(const QString& name) {
    for (const ScreenPlan& plan : screenPlans()) {
        if (plan.name == name) return plan;
    }
    // The result carries the name asked for. A caller can't tell it from a real row such as
    // "menu", which also has one state and no content.
    return {name, {kIn}, {}};
}

}  // namespace kestro::gallery
