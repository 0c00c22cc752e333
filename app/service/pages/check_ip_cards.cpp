/*
 * Builds the three cards that show the outcome of an address check: a map with the place, the
 * addresses with their operators, and the response times of a list of sites. Values and callbacks
 * are handed in by the caller; the cards start no lookup themselves, and a press just runs the
 * function it was given. LocationCard lives on and swaps the row under its map in setValues, while
 * AddressCard and ConnectivityCard build their content in the constructor and cannot update it, so
 * new values need a new card. All three draw on the same small label, button and divider helpers.
 */
#include "app/service/pages/check_ip_cards.h"

#include "app/core/config/translator.h"
#include "app/service/pages/diagnostic_widgets.h"
#include "app/service/pages/world_map_view.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/circular_spinner.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/plain_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestro::service {

namespace {

// Both values are ARGB with a leading FF, so fully opaque. Red marks a failure (no address, or a
// site test that ended without a time); amber is the middle latency band.
constexpr QRgb kCardRed = 0xFFF44336;
constexpr QRgb kCardAmber = 0xFFFBC02D;
constexpr uint kPlaceIcon = ui_kit::icons::kPlace;
constexpr uint kRefreshIcon = ui_kit::icons::kRefresh;
constexpr uint kShieldIcon = ui_kit::icons::kVerifiedUser;
constexpr uint kEyeIcon = ui_kit::icons::kVisibility;
constexpr uint kEyeOffIcon = ui_kit::icons::kVisibilityOff;
constexpr uint kCopyIcon = ui_kit::icons::kContentCopy;
constexpr uint kNetworkIcon = ui_kit::icons::kLanguage;
constexpr uint kRouterIcon = ui_kit::icons::kRouter;
constexpr uint kTagIcon = ui_kit::icons::kTag;
constexpr uint kLanIcon = ui_kit::icons::kLan;
constexpr uint kWarningIcon = ui_kit::icons::kWarning;

QString cardText(const char* key, const QString& fallback = {}) {
    return core::Translator::instance().translate(QString::fromLatin1(key), fallback);
}

QString cardTextFirst(QStringList keys) {
    return core::Translator::instance().translateFirstOf(keys);
}

// The "#name" selector ties the background and the rounded corners to this one frame. A sheet
// without a selector would be inherited by the child widgets, and each label and row would paint
// its own box. The object name therefore has to match the name in the sheet, which is why both are
// set here.
void styleCard(QFrame* card, const QString& name) {
    card->setObjectName(name);
    card->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 12px; }")
                            .arg(name, ui_kit::cssColor(ui_kit::currentTheme().cardColor())));
}

QLabel* textLabel(const QString& text, int size, QColor color, int weight = QFont::Normal) {
    auto* label = ui_kit::plainLabel(text);
    ui_kit::TextStyle{size, weight, color}.applyTo(label);
    return label;
}

QLabel* iconLabel(uint codepoint, int size, QColor color) {
    return ui_kit::MaterialIcons::label(codepoint, size, color);
}

// The explicit "border: none" keeps a frame border from taking up the single pixel of height.
QFrame* divider(QColor color) {
    auto* line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(
        QStringLiteral("background: %1; border: none;").arg(ui_kit::cssColor(color)));
    return line;
}

// A label that runs an action when clicked.
class TappableLabel : public QLabel {
public:
    // Plain text format is forced because the text can be an address that came from outside; with
    // automatic detection, anything that looks like markup would be rendered as such.
    TappableLabel(const QString& text, std::function<void()> tap)
        : QLabel(text), tap_(std::move(tap)) {
        setCursor(Qt::PointingHandCursor);
        setTextFormat(Qt::PlainText);
    }

protected:
    void mouseReleaseEvent(QMouseEvent*) override {
        // The tap may replace the card this label sits in. That works as long as the owner
        // disposes of the old card with deleteLater, since the label must outlive its own event
        // handler. An empty function leaves the label without effect.
        if (tap_) tap_();
    }

private:
    std::function<void()> tap_;
};

QToolButton* actionButton(uint icon, const QColor& color, const QString& tooltip,
                          const QString& name, std::function<void()> action) {
    auto* button = glyphButton(icon, 18, color, tooltip, name);
    // The button is also the context object, so the connection ends with it. The action is copied
    // into the lambda and stays valid after the values struct it came from is gone; an empty
    // action gives a button that does nothing.
    QObject::connect(button, &QToolButton::clicked, button, [action] {
        if (action) action();
    });
    return button;
}

}  // namespace

// The limits belong to the slower band: 149 gives the accent colour, 150 to 499 amber, and 500 the
// theme's warning colour. A test without a time must be handled before calling, as
// ConnectivityCard does with red.
QColor latencyColor(int milliseconds, const ui_kit::AppTheme& theme) {
    if (milliseconds < 150) return theme.accentColor();
    if (milliseconds < 500) return QColor::fromRgba(kCardAmber);
    return theme.warningColor();
}

QString targetDisplayName(const ConnectionTarget& target, const QString& language) {
    // A prefix test, so "zh", "zh-CN" and "ZH_TW" all pass while "en" returns the name unchanged.
    if (!language.toLower().startsWith(QLatin1String("zh"))) return target.name;
    static const QHash<QString, QString> chinese{
        {QStringLiteral("Bilibili"), QStringLiteral("哔哩哔哩")},
        {QStringLiteral("WeChat"), QStringLiteral("微信")},
        {QStringLiteral("Taobao"), QStringLiteral("淘宝")},
        {QStringLiteral("Douyin"), QStringLiteral("抖音")},
    };
    // The lookup needs the exact spelling of the key, case included; a site that is not in the
    // table keeps its own name as the default.
    return chinese.value(target.name, target.name);
}

// The map and the divider are made once and stay in the layout. The place row is missing until the
// first setValues, which appends it, so it ends up below the divider. The map starts with a
// transparent status colour and no coordinates.
LocationCard::LocationCard(QWidget* parent)
    : QFrame(parent),
      map_(new WorldMapView(withAlpha(ui_kit::currentTheme().textColor(), 0.18), Qt::transparent,
                            std::nullopt, std::nullopt, this)),
      column_(new QVBoxLayout(this)) {
    styleCard(this, QStringLiteral("location_card"));
    column_->setContentsMargins(12, 12, 12, 12);
    column_->addWidget(map_);
    column_->addWidget(divider(withAlpha(ui_kit::currentTheme().textColor(), 0.06)));
}

void LocationCard::setValues(LocationCardValues values) {
    // Stored first because everything below reads values_; the parameter is moved from after this
    // line.
    values_ = std::move(values);
    const auto& theme = ui_kit::currentTheme();
    map_->setValues(withAlpha(theme.textColor(), 0.18), values_.statusColor, values_.latitude,
                    values_.longitude);
    if (row_) {  // later: its refresh button may be the one being pressed
        // Hidden at once, because deletion waits for the event loop and the old row would
        // otherwise show together with the new one.
        row_->hide();
        row_->deleteLater();
    }
    row_ = new QWidget(this);
    auto* row = new QHBoxLayout(row_);
    row->setContentsMargins(0, 4, 0, 0);
    // The order of the cases matters: loading wins over old place texts that may still be in the
    // values, and the failure text appears only when the load is over and neither a place nor a
    // country is known.
    if (values_.loading) {
        row->addWidget(new ui_kit::CircularSpinner(18, 2, values_.statusColor));
    } else if (values_.placeLine.isEmpty() && values_.countryText.isEmpty()) {
        row->addWidget(iconLabel(kWarningIcon, 20, values_.statusColor));
        auto* failed = textLabel(cardText("check_ip_country_fetch_failed"), 14, theme.textColor());
        failed->setObjectName(QStringLiteral("check_ip_place"));
        row->addWidget(failed, 1);
    } else {
        // The flag needs a country code; a place known without one gets the pin icon instead.
        if (!values_.countryCode.isEmpty()) {
            auto* flag = ui_kit::plainLabel();
            flag->setFixedSize(30, 20);
            // Image names are lower case, so the code "DE" loads "de.png". If there is no such
            // image the label stays blank but keeps its 30 by 20 size, so the text beside it
            // starts at the same spot.
            const QPixmap image(QStringLiteral(":/assets/images/flag/") +
                                values_.countryCode.toLower() + QStringLiteral(".png"));
            if (!image.isNull()) {
                flag->setPixmap(
                    image.scaled(30, 20, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            }
            flag->setObjectName(QStringLiteral("check_ip_flag"));
            row->addWidget(flag);
        } else {
            row->addWidget(iconLabel(kPlaceIcon, 20, values_.statusColor));
        }
        auto* lines = new QVBoxLayout;
        // The place is the bold line with the country in smaller type below it. Without a place
        // the country moves up to the bold line and the second line is dropped. The branch above
        // has ruled out that both are empty, so the bold line has text either way.
        const bool placeFirst = !values_.placeLine.isEmpty();
        auto* main = textLabel(placeFirst ? values_.placeLine : values_.countryText, 15,
                               theme.textColor(), QFont::Bold);
        main->setObjectName(QStringLiteral("check_ip_place"));
        lines->addWidget(main);
        if (placeFirst && !values_.countryText.isEmpty()) {
            auto* second = textLabel(values_.countryText, 12, withAlpha(theme.textColor(), 0.7));
            second->setObjectName(QStringLiteral("check_ip_country"));
            lines->addWidget(second);
        }
        row->addLayout(lines, 1);
    }
    auto* refresh =
        actionButton(kRefreshIcon, theme.accentColor(),
                     cardTextFirst({QStringLiteral("check_ip_refresh"), QStringLiteral("refresh")}),
                     QStringLiteral("check_ip_location_refresh"), values_.refresh);
    // Disabled during a load so that a second press cannot start another check on top of the
    // running one. The button is built anew with each row, so it becomes usable again with the
    // first setValues that is not loading.
    refresh->setEnabled(!values_.loading);
    row->addWidget(refresh);
    column_->addWidget(row_);
}

AddressCard::AddressCard(AddressCardValues v, QWidget* parent) : QFrame(parent) {
    styleCard(this, QStringLiteral("address_card"));
    const auto& theme = ui_kit::currentTheme();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    bool first = true;
    // Appends one row: icon, label, stretch, value, then the extra buttons. A divider goes before
    // each row except the first, so optional rows can be left out without leaving a stray line.
    // The widgets come in without a parent and get one through the layouts, which makes the card
    // their owner. The lambda captures locals by reference and must not be kept beyond the
    // constructor.
    const auto addRow = [&](const QString& objectName, uint icon, const QString& label,
                            QWidget* value, std::vector<QWidget*> after = {}) {
        if (!first) column->addWidget(divider(withAlpha(theme.textColor(), 0.06)));
        first = false;
        auto* rowWidget = new QWidget;
        rowWidget->setObjectName(objectName);
        auto* row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(0, 6, 0, 6);
        row->addWidget(iconLabel(icon, 18, withAlpha(theme.textColor(), 0.7)));
        auto* name = textLabel(label, 14, theme.textColor());
        name->setObjectName(QStringLiteral("label"));
        row->addWidget(name);
        row->addStretch(1);
        // Overwrites any object name the value already had, so a row's value is found by the name
        // "value" inside the row's own name.
        value->setObjectName(QStringLiteral("value"));
        row->addWidget(value);
        for (QWidget* extra : after) row->addWidget(extra);
        column->addWidget(rowWidget);
    };

    // Status badge.
    auto* badge = ui_kit::plainLabel(v.connected ? cardText("check_ip_connected")
                                                 : cardText("check_ip_disconnected"));
    badge->setStyleSheet(
        QStringLiteral("background: %1; color: %2; border-radius: 10px; padding: 2px 10px;")
            .arg(ui_kit::cssColor(withAlpha(v.statusColor, 0.12)),
                 ui_kit::cssColor(v.statusColor)));
    addRow(QStringLiteral("check_ip_status_row"), kShieldIcon,
           cardTextFirst({QStringLiteral("check_ip_status"), QStringLiteral("status")}), badge);

    // Address.
    const QString addressLabel = !v.connected     ? cardText("check_ip_label")
                                 : v.ipFromServer ? cardText("check_ip_server_ip")
                                                  : cardText("check_ip_vpn_ip");
    QWidget* addressValue = nullptr;
    std::vector<QWidget*> addressButtons;
    // Loading is tested before noIp, so a running check shows the spinner whatever the flag says.
    // Toggle and copy buttons are added only in the last case, where there is an address to act
    // on.
    if (v.loading) {
        addressValue = new ui_kit::CircularSpinner(16, 2, v.statusColor);
    } else if (v.noIp) {
        auto* error = new TappableLabel(cardText("check_ip_error"), v.retry);
        error->setStyleSheet(
            QStringLiteral("color: %1;").arg(ui_kit::cssColor(QColor::fromRgba(kCardRed))));
        addressValue = error;
    } else {
        // The mask is a fixed text, so it does not give away the length of the real address. The
        // label and the eye button share one callback, so a tap on either toggles it.
        auto* shown = new TappableLabel(v.ipShown ? v.ip : kMaskedIpv4, v.address);
        shown->setStyleSheet(QStringLiteral("color: %1;").arg(ui_kit::cssColor(theme.textColor())));
        addressValue = shown;
        addressButtons.push_back(
            actionButton(v.ipShown ? kEyeOffIcon : kEyeIcon, theme.accentColor(),
                         cardText("check_ip_toggle", QStringLiteral("Show or hide")),
                         QStringLiteral("check_ip_toggle"), v.address));
        // Copying is offered only while the address is visible.
        if (v.ipShown) {
            addressButtons.push_back(actionButton(kCopyIcon, theme.accentColor(),
                                                  cardText("copy_to_clipboard"),
                                                  QStringLiteral("check_ip_copy"), v.copyAddress));
        }
    }
    addRow(QStringLiteral("check_ip_address_row"), kNetworkIcon, addressLabel, addressValue,
           addressButtons);

    // Operator name and AS number describe the address above them, so they wait for a finished
    // check that found one. Each row also needs its own value: a known operator without a number
    // gives one row, not two.
    const bool settled = !v.loading && !v.noIp;
    if (settled && !v.ispName.isEmpty()) {
        addRow(QStringLiteral("check_ip_isp_row"), kRouterIcon, cardText("check_ip_isp"),
               textLabel(v.ispName, 14, theme.textColor()));
    }
    if (settled && !v.asn.isEmpty()) {
        addRow(QStringLiteral("check_ip_asn_row"), kTagIcon, cardText("check_ip_asn"),
               textLabel(v.asn, 14, theme.textColor()));
    }
    const QString v6 = cardText("check_ip_ipv6", QStringLiteral("IPv6"));
    // This row does not depend on noIp: an IPv6 address is shown even when the main address was
    // not found. The loading test is needed because the values can still hold the result of the
    // previous check.
    if (!v.ipv6.isEmpty() && !v.loading) {
        // Disconnected, the label is just the IPv6 text; connected, the origin follows after a
        // space, either the server or the VPN wording.
        const QString label = !v.connected ? v6
                                           : v6 + QLatin1Char(' ') +
                                                 (v.ipv6FromServer ? cardText("check_ip_server_ip")
                                                                   : cardText("check_ip_vpn_ip"));
        auto* value = new TappableLabel(v.ipv6Shown ? v.ipv6 : kMaskedIpv6, v.ipv6Action);
        value->setStyleSheet(QStringLiteral("color: %1;").arg(ui_kit::cssColor(theme.textColor())));
        std::vector<QWidget*> buttons{
            actionButton(v.ipv6Shown ? kEyeOffIcon : kEyeIcon, theme.accentColor(),
                         cardText("check_ip_toggle", QStringLiteral("Show or hide")),
                         QStringLiteral("check_ip_ipv6_toggle"), v.ipv6Action)};
        if (v.ipv6Shown) {
            buttons.push_back(actionButton(kCopyIcon, theme.accentColor(),
                                           cardText("copy_to_clipboard"),
                                           QStringLiteral("check_ip_ipv6_copy"), v.copyIpv6));
        }
        addRow(QStringLiteral("check_ip_ipv6_row"), kLanIcon, label, value, buttons);
    }
    // A second operator is worth showing only when IPv6 leaves through another network than the
    // main address; otherwise these two rows would repeat the ones above.
    if (v.ipv6AsnDiffers && !v.ipv6IspName.isEmpty() && !v.loading) {
        addRow(QStringLiteral("check_ip_ipv6_isp_row"), kRouterIcon,
               v6 + QLatin1Char(' ') + cardText("check_ip_isp"),
               textLabel(v.ipv6IspName, 14, theme.textColor()));
    }
    if (v.ipv6AsnDiffers && !v.ipv6Asn.isEmpty() && !v.loading) {
        addRow(QStringLiteral("check_ip_ipv6_asn_row"), kTagIcon,
               v6 + QLatin1Char(' ') + cardText("check_ip_asn"),
               textLabel(v.ipv6Asn, 14, theme.textColor()));
    }
}

// Looks at the outer optional only. A site that timed out has a result that holds no time, so it
// counts as finished; a list with one timeout and one 80 ms answer is not testing, and neither is
// an empty list.
bool ConnectivityCard::testing(const std::vector<TargetRow>& rows) {
    return !rows.empty() &&
           std::any_of(rows.begin(), rows.end(), [](const TargetRow& row) { return !row.result; });
}

ConnectivityCard::ConnectivityCard(std::vector<TargetRow> rows, std::function<void()> refresh,
                                   QWidget* parent)
    : QFrame(parent) {
    styleCard(this, QStringLiteral("connectivity_card"));
    const auto& theme = ui_kit::currentTheme();
    const QString language = core::Translator::instance().language();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    auto* header = new QHBoxLayout;
    header->addWidget(iconLabel(kNetworkIcon, 18, theme.accentColor()));
    header->addWidget(
        textLabel(cardText("check_ip_connectivity"), 15, theme.textColor(), QFont::Bold), 1);
    // One pending row is enough to lock the refresh button and show the spinner in the header, so
    // a new round can be started once the whole list has finished.
    const bool busy = testing(rows);
    auto* button =
        actionButton(kRefreshIcon, theme.accentColor(),
                     cardTextFirst({QStringLiteral("check_ip_refresh"), QStringLiteral("refresh")}),
                     QStringLiteral("check_ip_conn_refresh"), refresh);
    button->setEnabled(!busy);
    header->addWidget(button);
    if (busy) header->addWidget(new ui_kit::CircularSpinner(14, 2, theme.accentColor()));
    column->addLayout(header);
    // Two passes over the same list, so the groups stay apart whatever order the rows come in, and
    // within a group that order is kept. The titles are added even when a group has no rows.
    for (const bool domestic : {true, false}) {
        auto* title = textLabel(domestic ? cardText("check_ip_conn_domestic").toUpper()
                                         : cardText("check_ip_conn_international").toUpper(),
                                11, withAlpha(theme.textColor(), 0.6), QFont::Bold);
        title->setObjectName(domestic ? QStringLiteral("check_ip_domestic_title")
                                      : QStringLiteral("check_ip_international_title"));
        column->addWidget(title);
        for (const TargetRow& target : rows) {
            if (target.target.domestic != domestic) continue;
            // The order of the tests protects the dereferences: first pending (dimmed text
            // colour), then finished without a time (red), and only then is the number read and
            // banded, so 120 takes the accent colour and 700 the warning colour.
            const QColor color = !target.result    ? withAlpha(theme.textColor(), 0.35)
                                 : !*target.result ? QColor::fromRgba(kCardRed)
                                                   : latencyColor(**target.result, theme);
            auto* rowWidget = new QWidget;
            rowWidget->setObjectName(QStringLiteral("check_ip_target"));
            rowWidget->setProperty("domestic", domestic);
            auto* row = new QHBoxLayout(rowWidget);
            row->setContentsMargins(0, 2, 0, 2);
            auto* dot = ui_kit::plainLabel();
            dot->setFixedSize(9, 9);
            dot->setStyleSheet(
                QStringLiteral("background: %1; border-radius: 4px;").arg(ui_kit::cssColor(color)));
            row->addWidget(dot);
            auto* name =
                textLabel(targetDisplayName(target.target, language), 14, theme.textColor());
            name->setObjectName(QStringLiteral("name"));
            row->addWidget(name, 1);
            QWidget* badge = nullptr;
            if (!target.result) {
                badge = new ui_kit::CircularSpinner(12, 2, color);
            } else {
                // Reached only for a finished row, so the outer optional holds a value. A time of
                // 120 reads "120 ms" with the default unit; a result without a time gets the
                // timeout text.
                const QString text = *target.result
                                         ? QString::number(**target.result) + QLatin1Char(' ') +
                                               cardText("check_ip_conn_unit", QStringLiteral("ms"))
                                         : cardText("check_ip_conn_timeout");
                // The state's colour does not read on its own tint: on the dark look a lighter
                // tone of it does, on the light look a darker one.
                const QColor textColor = theme.isDark() ? color.lighter(150) : color.darker(180);
                auto* label = textLabel(text, 12, textColor, QFont::Bold);
                // Appended to the sheet the label already has, since setStyleSheet replaces the
                // whole string and would drop any text style set through it.
                label->setStyleSheet(
                    label->styleSheet() +
                    QStringLiteral("background: %1; border-radius: 8px; padding: 1px 8px;")
                        .arg(ui_kit::cssColor(withAlpha(color, 0.12))));
                badge = label;
            }
            // Spinner and text badge carry the same name, so the widget is found alike in each
            // state.
            badge->setObjectName(QStringLiteral("badge"));
            row->addWidget(badge);
            column->addWidget(rowWidget);
        }
    }
}

}  // namespace kestro::service
