#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kestro::account {
class UserModel;
}
namespace kestro::core {
class Translator;
}

namespace kestro::connection {

class NodeController;

// One tab of the nodes page: the node type its region list shows and its label.
struct NodesTab {
    QString type;
    QString label;
};

// The tab the page opens on for the route's "type": 1 for "regular", 2 for "vip", else 0.
[[nodiscard]] int initialTab(const std::optional<QString>& type);

// A new user with "free_signup" regions (an admin's disabled ones count too).
[[nodiscard]] bool freeSignupTabShown(const NodeController& nodes, const account::UserModel* user);
[[nodiscard]] bool isAdminUser(const account::UserModel* user);

// Free (or free sign-up), regular, vip and, for an admin, the other free type.
[[nodiscard]] std::vector<NodesTab> nodesPageTabs(const NodeController& nodes,
                                                  const account::UserModel* user,
                                                  const core::Translator& translator);

// Whether the country action stays out of the title bar: the value upper-cased and split at
// "|" lists "ALL" or the country (an empty country matches an empty piece). Never for an
// admin.
[[nodiscard]] bool countryActionHidden(const std::optional<QString>& value,
                                       const QString& countryCode, bool admin);

// The country dialog's text between the places where the country's name goes.
[[nodiscard]] QStringList countryMessagePieces(const QString& text);
// The country dialog's text, its own for an unknown country when there is one.
[[nodiscard]] QString countryMessageText(const core::Translator& translator,
                                         const QString& countryCode);

// The count a popup closing stores: the limit once "not show again" was ticked, else one more.
[[nodiscard]] int closedPopupCount(int count, bool notShowAgain, int limit);

}  // namespace kestro::connection
