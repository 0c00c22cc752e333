#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

namespace kestro::connection {
class VpnController;
}

namespace kestro::ui_kit {

// Whether the remote "country_setting_hidden" value hides the country row: upper-cased and
// split at "|", it holds "ALL" or the country in force (upper-cased).
[[nodiscard]] bool countryRowHidden(const QString& configValue, const QString& countryInForce);
// The colour of the routing-mode value by scope and theme.
[[nodiscard]] QColor routingValueColor(bool globalScope, bool dark);
// The routing-mode value: the text of the mode's "default_translation_key" + "_mode", else of
// its name + "_mode".
[[nodiscard]] QString routingModeValue(connection::VpnController& controller);

// The screen of route "setting": one row each for the routing mode, the language and (unless
// hidden) the country; it follows the VPN controller and the texts.
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPage(connection::VpnController* controller, QWidget* parent = nullptr);

private:
    void rebuild();
    void addRow(const QString& name, const QString& heading, const QString& value,
                const QColor& color, const QString& route);

    QPointer<connection::VpnController> controller_;
    QWidget* content_ = nullptr;
};

}  // namespace kestro::ui_kit
