/*
 * Decides what the nodes page shows: its tabs and the one opened first, the country action and
 * message, and the popup count. The functions keep no state and work from their arguments.
 * initialTab relies on the order in which nodesPageTabs adds the first three tabs, so the two must
 * change together.
 */
#include "app/connection/nodes_tabs.h"

#include "app/account/user_model.h"
#include "app/connection/node_controller.h"
#include "app/core/config/translator.h"

namespace kestro::connection {

namespace {

const QString kNodesTabFree = QStringLiteral("free");
const QString kNodesTabFreeSignup = QStringLiteral("free_signup");
const QString kNodesTabCountry = QStringLiteral("{{country}}");

bool nodesTabHasRegions(const NodesByType& list, const QString& type) {
    const RegionNodes* regions = regionsOf(list, type);
    return regions && !regions->empty();
}

}  // namespace

// 1 and 2 are the positions of "regular" and "vip" in nodesPageTabs. Any other type, or none,
// opens the first tab.
int initialTab(const std::optional<QString>& type) {
    if (type == QLatin1String("regular")) return 1;
    if (type == QLatin1String("vip")) return 2;
    return 0;
}

bool isAdminUser(const account::UserModel* user) {
    return user && user->userHasRole(QStringLiteral("admin"));
}

// Needs a new user and at least one region of that type; regions with disabled nodes count for
// admins only.
bool freeSignupTabShown(const NodeController& nodes, const account::UserModel* user) {
    if (!user || !user->isNewUser()) return false;
    return nodesTabHasRegions(nodes.enabledNodes, kNodesTabFreeSignup) ||
           (isAdminUser(user) && nodesTabHasRegions(nodes.disabledNodes, kNodesTabFreeSignup));
}

std::vector<NodesTab> nodesPageTabs(const NodeController& nodes, const account::UserModel* user,
                                    const core::Translator& translator) {
    const bool signup = freeSignupTabShown(nodes, user);
    std::vector<NodesTab> tabs;
    tabs.push_back({signup ? kNodesTabFreeSignup : kNodesTabFree,
                    signup ? translator.translateFirstOf({"node_free_signup", "node_free"})
                           : translator.translate(QStringLiteral("node_free"))});
    tabs.push_back({QStringLiteral("regular"), translator.translate(QStringLiteral("node_vip"))});
    tabs.push_back({QStringLiteral("vip"), translator.translate(QStringLiteral("node_svip"))});
    // An admin also gets whichever free type the first tab does not show. It goes last, so the
    // earlier positions hold.
    if (isAdminUser(user)) {
        if (signup) {
            tabs.push_back(
                {kNodesTabFree, translator.translateFirstOf({"node_admin_free", "node_free"})});
        } else {
            tabs.push_back({kNodesTabFreeSignup, translator.translateFirstOf(
                                                     {"node_admin_free_signup", "node_admin_free",
                                                      "node_free_signup", "node_free"})});
        }
    }
    return tabs;
}

bool countryActionHidden(const std::optional<QString>& value, const QString& countryCode,
                         bool admin) {
    if (admin) return false;
    // Whole pieces are compared, ignoring case: "us|de" hides the action for "DE", but "USA" does
    // not for "US". A missing value splits into one empty piece, which matches an empty country
    // code.
    const QStringList pieces = value.value_or(QString()).toUpper().split(QLatin1Char('|'));
    return pieces.contains(QStringLiteral("ALL")) || pieces.contains(countryCode.toUpper());
}

// "In {{country}} now" gives "In " and " now"; a text without the placeholder comes back as one
// piece.
QStringList countryMessagePieces(const QString& text) { return text.split(kNodesTabCountry); }

// An empty code asks for "country_location_empty_msg" first; with a code both keys are the same.
QString countryMessageText(const core::Translator& translator, const QString& countryCode) {
    const QString own = QStringLiteral("country_location_") +
                        (countryCode.isEmpty() ? QStringLiteral("empty_") : QString()) +
                        QStringLiteral("msg");
    return translator.translateFirstOf({own, QStringLiteral("country_location_msg")});
}

// With limit 3 and count 1, a plain close gives 2, while "not again" jumps to 3 at once.
int closedPopupCount(int count, bool notShowAgain, int limit) {
    return notShowAgain ? limit : count + 1;
}

}  // namespace kestro::connection
