#pragma once

#include "app/connection/server_node.h"

#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QPushButton;

namespace kestro::account {
class UserModel;
}
namespace kestro::membership {
class AccessModel;
}

namespace kestro::connection {

class NodeController;
struct NodeSelection;

// The first free region a new user is given without asking.
struct AutoPick {
    QString type;
    QString region;
    std::vector<ServerNode> nodes;
};

// The type and the first candidate region of the silent first pick; none when there is no
// region to pick. The controller's lists stay unchanged.
[[nodiscard]] std::optional<AutoPick> autoPickCandidates(const NodeController& nodes, bool admin);
// Whether a first pick may start now (the card's own state aside).
[[nodiscard]] bool autoPickMayStart(const NodeController& nodes, const account::UserModel* user,
                                    const membership::AccessModel* access);
// A "free_signup" selection that a user who is no longer new must give up.
[[nodiscard]] bool freeSignupSelectionStale(const NodeController& nodes,
                                            const account::UserModel* user);
// The arguments of the nodes page the card opens.
[[nodiscard]] QVariantMap locationRouteArguments(const NodeController& nodes,
                                                 const account::UserModel* user);
// "node_svip", "node_vip" or "node_free".
[[nodiscard]] QString nodeTypeLabelKey(const QString& type);

// The card under the connect button: the selected region with its flag, name and type, a
// tap opening the nodes page at that type; a new user's silent first pick; for an admin the
// selected node's name, provider and ISPs below it.
class LocationSelector : public QWidget {
    Q_OBJECT
public:
    LocationSelector(NodeController* nodes, account::UserModel* user,
                     membership::AccessModel* access, QWidget* parent = nullptr);

    // None: not tried (or may be tried again); true: running; false: done.
    [[nodiscard]] std::optional<bool> autoPickState() const { return autoPickState_; }
    [[nodiscard]] QPushButton* card() const { return card_; }
    [[nodiscard]] QString middleText() const;

    // Runs the upkeep steps and draws the card again.
    void refresh();

private:
    void keepSelectionCurrent();
    void startAutoPickWhenDue();
    void runAutoPick(AutoPick pick);
    void rebuild();
    // Marks the flag of `country` as failed once the brand's flag that replaces it is known.
    void replaceFailedFlag(QString country);
    void openNodes();

    QPointer<NodeController> nodes_;
    QPointer<account::UserModel> user_;
    QPointer<membership::AccessModel> access_;
    std::optional<bool> autoPickState_;
    QStringList shownTexts_;
    QPushButton* card_;
    QWidget* adminLine_;
    bool clearQueued_ = false;
    bool refreshQueued_ = false;
};

}  // namespace kestro::connection
