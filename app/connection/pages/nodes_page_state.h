#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>

namespace kestro::core {
class PreferenceStore;
}

namespace kestro::connection {

class NodeController;
class VpnController;

// What the nodes page keeps while it lives: the vip popup's check box and how often that
// popup has been closed.
class NodesPageState : public QObject {
    Q_OBJECT
public:
    explicit NodesPageState(QObject* parent = nullptr);

    [[nodiscard]] bool notShowAgain() const { return notShowAgain_; }
    void setNotShowAgain(bool value) { notShowAgain_ = value; }
    [[nodiscard]] int nodeDiffPopupCount() const { return nodeDiffPopupCount_; }

    // The configuration (when older than a minute), then the node list, then the page's tour;
    // the controller's pending lookups start beside them. Reads the popup's count.
    void open(NodeController* nodes);
    // Whether a tap on tab `index` opens the regular-versus-vip popup.
    [[nodiscard]] bool popupDueForTab(int index) const;
    // Counts a closing of the popup and stores the count.
    void popupClosed();

private:
    static QCoro::Task<> openSteps(QPointer<NodeController> nodes);

    core::PreferenceStore* preferences_;  // the registry's, living as long as the context
    QPointer<VpnController> vpn_;
    bool notShowAgain_ = false;
    int nodeDiffPopupCount_ = 0;
};

}  // namespace kestro::connection
