#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace kestro::core {
class AnalyticsService;
class PreferenceStore;
}  // namespace kestro::core

namespace kestro::connection {

class VpnController;

// The routing-mode page's logic: the field changes of a mode choice with their events, the
// explanation popup's counter and whether the read-more link can be opened.
class RoutingModePageState : public QObject {
    Q_OBJECT
public:
    explicit RoutingModePageState(VpnController* controller, QObject* parent = nullptr);

    [[nodiscard]] VpnController* controller() const { return vpn_; }
    // Reloads the stored rule sets and asks whether the read-more link can be opened.
    void initRoutingModePage();

    // Changes the routing fields to mode `name` and applies them, reconnecting a connected
    // tunnel. False (and nothing done) for the mode in force.
    bool selectTunnelMode(const QString& name);
    void selectGlobalMode(bool value);
    void selectProxyPreference(bool value);
    void selectSplitFilter(const QString& filter);

    [[nodiscard]] bool notShowAgain() const { return notShowAgain_; }
    void setNotShowAgain(bool value) { notShowAgain_ = value; }
    [[nodiscard]] int routeModePopupCount();
    [[nodiscard]] bool popupDue();
    // Counts a closing of the popup and stores the count.
    void countRouteModePopup();

    [[nodiscard]] bool showModes() const { return showModes_; }
    void toggleShowModes();
    // None while the question is pending.
    [[nodiscard]] std::optional<bool> readMoreAvailable() const { return readMoreAvailable_; }

signals:
    void changed();

private:
    core::AnalyticsService* analytics();

    QPointer<VpnController> vpn_;
    core::PreferenceStore* preferences_;  // the registry's, living as long as the context
    core::AnalyticsService* analytics_ = nullptr;
    bool notShowAgain_ = false;
    std::optional<int> routeModePopupCount_;
    bool showModes_ = true;
    std::optional<bool> readMoreAvailable_;
};

}  // namespace kestro::connection
