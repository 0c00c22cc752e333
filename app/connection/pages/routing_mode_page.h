#pragma once

#include "app/ui_kit/app_dialog.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <vector>

class QButtonGroup;
class QLabel;
class QRadioButton;
class QToolButton;
class QVBoxLayout;

namespace kestro::ui_kit {
class AppPage;
}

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
    // The rules panel shown; none when the routing in force has none.
    [[nodiscard]] RoutingRulesPanel* rulesPanel() const;
    // The mode names of the rows shown, in order.
    [[nodiscard]] QStringList shownModes() const;
    [[nodiscard]] QString markedMode() const;

    // A row's choice: the mode's fields, the page following them and the explanation popup.
    void chooseMode(const QString& name);

private:
    struct ModeRow {
        QString name;
        QString key;  // of the title and the description
        QWidget* row;
        QRadioButton* radio;
        QLabel* heading;
        QLabel* description;
    };

    // Brings the page in line with the state and the controller, changing only what differs:
    // the rules panel and its editor are built once and live as long as the page.
    void refresh();
    void retranslate();
    QWidget* buildModesCard();
    void buildModeRows(const QStringList& names, const QStringList& keys);
    void markRows();
    QCoro::Task<> showRoutingModePopup();

    RoutingModePageState* state_;
    ui_kit::AppPage* page_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QWidget* modesCard_ = nullptr;
    QLabel* modesLabel_ = nullptr;
    QToolButton* readMore_ = nullptr;
    QVBoxLayout* rowsColumn_ = nullptr;
    QButtonGroup* group_ = nullptr;
    std::vector<ModeRow> rows_;
    RoutingRulesPanel* panel_ = nullptr;  // built the first time a configurable split shows
    QString markedMode_;
};

// The explanation after a mode change; its check box writes to `state` (none: nowhere).
[[nodiscard]] ui_kit::AppDialogOptions routingModePopupOptions(RoutingModePageState* state);

}  // namespace kestro::connection
