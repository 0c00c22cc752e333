/*
 * Holds the spellings accepted for route and action names, and two fixed name lists. The lists are
 * separate on purpose of use: one orders and limits the route table, the other says what can be
 * opened by name. All three are function-local statics, built on first use and shared afterwards.
 */
#include "app/core/routing/route_names.h"

#include <QHash>

namespace kestro::core {

QString normalizeRouteName(const QString& name) {
    static const QHash<QString, QString> forms = [] {
        // Each row holds the resulting name, then the forms that map to it. The result itself
        // needs no entry, because an unknown name comes back as it is.
        const std::pair<QString, QStringList> table[] = {
            {"nodesRegular", {"nodesregular", "nodes-regular"}},
            {"nodesVip", {"nodesvip", "nodes-vip"}},
            {"accountManage", {"accountmanage", "account-manage"}},
            {"shareHistory", {"sharehistory", "share-history"}},
            {"topSites", {"topsites", "top-sites"}},
            {"liveChat", {"livechat", "live-chat"}},
            {"telegramGroup", {"telegramgroup", "telegram-group"}},
            {"toursReset", {"tours-reset", "toursreset", "tourReset", "tour-reset", "tourreset"}},
            {"bugReport", {"bugreport", "bug-report"}},
            {"featureRequest", {"featurerequest", "feature-request"}},
            {"backupDomain", {"backupdomain", "backup-domain"}},
            {"repairNetwork", {"repairnetwork", "repair-network"}},
        };
        QHash<QString, QString> map;
        for (const auto& [result, accepted] : table) {
            // The table is turned round, so one lookup by accepted form finds the result: both
            // "tour-reset" and "toursreset" lead to "toursReset".
            for (const auto& form : accepted) map.insert(form, result);
        }
        return map;
    }();
    // The match is exact and case-sensitive: "nodes-vip" becomes "nodesVip", but "Nodes-Vip" is
    // returned unchanged.
    return forms.value(name, name);
}

// `buildRouteScreen` shows the not-found screen for a name outside this list, even if a factory is
// registered for it.
const QStringList& routeTableNames() {
    static const QStringList names = {
        "init",         "home",          "login",          "code",          "register",
        "nodes",        "menu",          "account",        "accountManage", "share",
        "shareHistory", "sharePoster",   "agentPage",      "luckySpin",     "refer",
        "contact",      "faq",           "checkIp",        "topSites",      "setting",
        "routingMode",  "languages",     "country",        "unbind",        "about",
        "webPage",      "myPlans",       "accountMenu",    "helpMenu",      "recoverUsername",
        "inAppMessage", "liveChatInApp", "qrLoginScanner", "qrLoginDisplay"};
    return names;
}

// Differs from the route table by leaving out "init", "home", "qrLoginScanner" and
// "qrLoginDisplay" and by adding "liveChat".
const QStringList& openableScreenNames() {
    static const QStringList names = {
        "login",        "code",          "register",        "nodes",        "menu",
        "account",      "accountManage", "share",           "shareHistory", "sharePoster",
        "agentPage",    "luckySpin",     "refer",           "contact",      "faq",
        "checkIp",      "topSites",      "setting",         "routingMode",  "languages",
        "country",      "unbind",        "about",           "webPage",      "myPlans",
        "accountMenu",  "helpMenu",      "recoverUsername", "inAppMessage", "liveChat",
        "liveChatInApp"};
    return names;
}

}  // namespace kestro::core
