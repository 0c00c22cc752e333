#pragma once

#include "app/ui_kit/app_dialog.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace kestro::connection {

class RoutingModePageState;
class RoutingRulesPanel;
class VpnController;

// The routing modes this host offers as a list of choices, the current one marked; in a
// configurable split mode the rules panel of that mode below them.
class RoutingModePage : public QWidget {
    Q_OBJECT
public:
    explicit RoutingModePage(VpnController* controller = nullptr, QWidget* parent = nullptr);

    [[nodiscard]] RoutingModePageState* state() const { return state_; }
    [[nodiscard]] RoutingRulesPanel* rulesPanel() const { return panel_; }
    // The mode names of the rows shown, in order.
    [[nodiscard]] QStringList shownModes() const;
    [[nodiscard]] QString markedMode() const;

    // A row's choice: the mode's fields, the page drawn again and the explanation popup.
    void chooseMode(const QString& name);

private:
    void rebuild();
    QWidget* buildModesCard();
    QCoro::Task<> showRoutingModePopup();

    RoutingModePageState* state_;
    QVBoxLayout* column_;
    QPointer<QWidget> content_;
    RoutingRulesPanel* panel_ = nullptr;
    QStringList shownModes_;
    QString markedMode_;
};

// The explanation after a mode change; its check box writes to `state` (none: nowhere).
[[nodiscard]] ui_kit::AppDialogOptions routingModePopupOptions(RoutingModePageState* state);

}  // namespace kestro::connection
