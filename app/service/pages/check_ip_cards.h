#pragma once

#include "app/service/check_ip_values.h"

#include <QColor>
#include <QFrame>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace kestro::ui_kit {
class AppTheme;
}

namespace kestro::service {

class WorldMapView;

// A pending target has no result yet; a finished one holds its time or none.
using TargetResult = std::optional<int>;
struct TargetRow {
    ConnectionTarget target;
    std::optional<TargetResult> result;  // none: pending
};

// 150 ms and more is slow, 500 ms and more very slow.
[[nodiscard]] QColor latencyColor(int milliseconds, const ui_kit::AppTheme& theme);
// The four domestic sites by their Chinese names when the language starts with "zh".
[[nodiscard]] QString targetDisplayName(const ConnectionTarget& target, const QString& language);

struct LocationCardValues {
    QColor statusColor;
    bool loading = false;
    QString placeLine;
    QString countryText;
    QString countryCode;
    std::optional<double> latitude;
    std::optional<double> longitude;
    std::function<void()> refresh;
};

// The world map with the marker, the place and the refresh button.
class LocationCard : public QFrame {
    Q_OBJECT
public:
    explicit LocationCard(QWidget* parent = nullptr);
    void setValues(LocationCardValues values);
    [[nodiscard]] WorldMapView* map() const { return map_; }

private:
    WorldMapView* map_;
    QWidget* row_ = nullptr;
    QVBoxLayout* column_;
    LocationCardValues values_;
};

struct AddressCardValues {
    bool connected = false;
    bool ipFromServer = false;
    bool loading = false;
    bool noIp = false;
    bool ipShown = false;
    bool ipv6Shown = false;
    QString ip, ispName, asn;
    QString ipv6, ipv6IspName, ipv6Asn;
    bool ipv6FromServer = false;
    bool ipv6AsnDiffers = false;
    QColor statusColor;
    std::function<void()> retry, address, ipv6Action, copyAddress, copyIpv6;
};

// The tunnel state, the addresses (masked until shown) and their operators.
class AddressCard : public QFrame {
    Q_OBJECT
public:
    explicit AddressCard(AddressCardValues values, QWidget* parent = nullptr);
};

// The reachability of the well-known sites, domestic first.
class ConnectivityCard : public QFrame {
    Q_OBJECT
public:
    ConnectivityCard(std::vector<TargetRow> rows, std::function<void()> refresh,
                     QWidget* parent = nullptr);
    [[nodiscard]] static bool testing(const std::vector<TargetRow>& rows);
};

inline const QString kMaskedIpv4 = QStringLiteral("●●●.●●●.●●●.●●●");
inline const QString kMaskedIpv6 = QStringLiteral("●●●●:●●●●:●●●●:●●●●");

}  // namespace kestro::service
