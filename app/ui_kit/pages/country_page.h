#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QLineEdit;
class QListWidget;

namespace kestro::connection {
class VpnController;
}

namespace kestro::ui_kit {

// The automatic-country checkbox: off makes the country manual; on while connected only
// explains why not; on otherwise follows the detected country, or asks for the public
// address when none was detected.
void setCountryAutomatic(bool automatic, connection::VpnController* controller);

// The countries whose name (in the current language or English) or code contains `search`,
// ignoring case, as (code, name) in list order.
[[nodiscard]] QList<QPair<QString, QString>> matchingCountries(const QString& search);

// The picker sheet: a search field over the country list; picking one makes it the manual
// country and closes the sheet.
class CountryPickerSheet : public QWidget {
    Q_OBJECT
public:
    explicit CountryPickerSheet(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fill(const QString& search);

    QLineEdit* search_;
    QListWidget* list_;
};

// The screen of route "country": the automatic checkbox and the country row, which opens the
// picker while the country is manual.
class CountryPage : public QWidget {
    Q_OBJECT
public:
    explicit CountryPage(connection::VpnController* controller, QWidget* parent = nullptr);

private:
    void rebuild();

    QPointer<connection::VpnController> controller_;
    QWidget* content_ = nullptr;
};

}  // namespace kestro::ui_kit
