/*
 * Builds one row button out of a mark, three stacked texts and a date at the right edge. The
 * constructor gets its strings from the static text helpers, picks colours by kind, and hands the
 * labels to a layout on the button itself. The kind also settles which duration is shown, how the
 * date is written and whether the row can be clicked. The size hints then come from that layout.
 * The texts and colours are computed once, so a row shows a new language or theme only when it is
 * built again.
 */
#include "app/membership/pages/plan_access_row.h"

#include "app/core/config/translator.h"
#include "app/membership/plan.h"
#include "app/membership/plan_access.h"
#include "app/membership/plan_time_text.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/plain_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kestro::membership {

namespace {

constexpr uint kRowMarkOn = ui_kit::icons::kRadioButtonChecked;
constexpr uint kRowMarkOff = ui_kit::icons::kRadioButtonUnchecked;
constexpr int kRowMarkSize = 22;
constexpr int kRowNameSize = 14;
constexpr int kRowDetailSize = 12;
constexpr int kRowDateSize = 14;
constexpr QRgb kRowRed = 0xFFF44336;
// The two keys travel as one list to membership::daysText, with the plus form first; keep that
// order.
const QStringList kRowDaysKeys = {QStringLiteral("plan_switch_days_remain_plus"),
                                  QStringLiteral("plan_switch_days_remain")};

// Wrapping is on by default here; a text that must stay on one line has to turn it off afterwards,
// as the date does.
QLabel* rowText(const QString& text, int size, int weight, const QColor& color, QWidget* parent) {
    auto* label = ui_kit::plainLabel(text, parent);
    label->setWordWrap(true);
    // Lets the mouse through to the button underneath, so a press on the text counts as a press on
    // the row.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    ui_kit::TextStyle{size, weight, color}.applyTo(label);
    return label;
}

}  // namespace

// The entitlement must not be null, because the body dereferences it at once. The shared pointer
// keeps it alive for as long as the row holds it.
PlanAccessRow::PlanAccessRow(std::shared_ptr<const PlanAccess> access, PlanAccessRowKind kind,
                             bool marked, QWidget* parent)
    : QPushButton(parent), access_(std::move(access)), kind_(kind), marked_(marked) {
    setObjectName(QStringLiteral("planAccessRow"));
    const ui_kit::AppTheme& theme = ui_kit::currentTheme();
    const QColor plain = QColor::fromRgba(theme.isDark() ? 0xFFFFFFFF : 0xFF000000);
    // Two colours cover the row: strong for the mark, name and date, detail for the two small
    // lines. A Current row gets an accented strong and a plain detail, a Disabled row is red in
    // both, and an Enabled row stays plain in both.
    QColor strong = plain;
    QColor detail = plain;
    if (kind_ == PlanAccessRowKind::Current) strong = theme.accentColor();
    if (kind_ == PlanAccessRowKind::Disabled) strong = detail = QColor::fromRgba(kRowRed);

    // The four strings are kept in locals because the labels and the accessible name at the end
    // both use them.
    const QString name = planDisplayName(access_->name);
    const QString days = daysText(*access_, kind_);
    const QString devices = devicesText(*access_);
    const QString date = payDateText(*access_, kind_);

    auto* mark = ui_kit::MaterialIcons::label(marked_ ? kRowMarkOn : kRowMarkOff, kRowMarkSize,
                                              strong, this);
    mark->setObjectName(marked_ ? QStringLiteral("planRowMarkOn")
                                : QStringLiteral("planRowMarkOff"));
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* nameLabel = rowText(name, kRowNameSize, QFont::Bold, strong, this);
    nameLabel->setObjectName(QStringLiteral("planRowName"));
    auto* daysLabel = rowText(days, kRowDetailSize, QFont::Normal, detail, this);
    daysLabel->setObjectName(QStringLiteral("planRowDays"));
    auto* devicesLabel = rowText(devices, kRowDetailSize, QFont::Normal, detail, this);
    devicesLabel->setObjectName(QStringLiteral("planRowDevices"));
    auto* dateLabel = rowText(date, kRowDateSize, QFont::Bold, strong, this);
    dateLabel->setObjectName(QStringLiteral("planRowDate"));
    dateLabel->setWordWrap(false);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(nameLabel);
    texts->addWidget(daysLabel);
    texts->addWidget(devicesLabel);
    // Giving the layout this as parent installs it on the button, which is what layout() returns
    // in the size hints below.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->addWidget(mark, 0, Qt::AlignVCenter);
    // Only the texts have a stretch factor, so they take the spare width and push the date to the
    // right edge.
    row->addLayout(texts, 1);
    row->addWidget(dateLabel, 0, Qt::AlignRight | Qt::AlignVCenter);

    setFlat(true);
    // The HexArgb form keeps the focus colour's alpha, which the plain colour name would drop.
    setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; border: none; text-align: left; }"
                       " QPushButton:focus { background: %1; }")
            .arg(theme.focusColor().name(QColor::HexArgb)));
    // A disabled QPushButton emits no clicked signal, so code connected to it hears only from
    // Enabled rows.
    const bool tappable = kind_ == PlanAccessRowKind::Enabled;
    setEnabled(tappable);
    setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The button has no text of its own, since the words sit in child labels, so assistive tools
    // need this joined name.
    setAccessibleName(QStringList{name, days, devices, date}.join(QStringLiteral(", ")));
}

QString PlanAccessRow::daysText(const PlanAccess& access, PlanAccessRowKind kind) {
    const qint64 basis = kind == PlanAccessRowKind::Enabled ? access.time : access.remainingSeconds;
    // The qualifier is needed: inside this class the bare name finds the member function, which
    // hides the namespace one.
    return membership::daysText(kRowDaysKeys, basis);
}

QString PlanAccessRow::devicesText(const PlanAccess& access) {
    core::TranslateOptions options;
    options.values = core::Json{{"count", core::toStd(QString::number(access.link))}};
    // Only a count of exactly 1 takes the singular key; 0 takes the plural one, like 2 or more.
    return core::Translator::instance().translate(
        access.link == 1 ? QStringLiteral("plan_device") : QStringLiteral("plan_device_plural"),
        options);
}

QString PlanAccessRow::payDateText(const PlanAccess& access, PlanAccessRowKind kind) {
    // The optional is tested before it is dereferenced, and an invalid date is caught too, as it
    // would format to an empty string.
    if (!access.paytime || !access.paytime->isValid()) {
        return core::Translator::instance().translate(QStringLiteral("not_applicable"));
    }
    // For 5 March 2024 a Disabled row reads 2024-03-05, while Current and Enabled rows read
    // 2024/03/05.
    return access.paytime->toString(kind == PlanAccessRowKind::Disabled
                                        ? QStringLiteral("yyyy-MM-dd")
                                        : QStringLiteral("yyyy/MM/dd"));
}

QSize PlanAccessRow::sizeHint() const {
    // QPushButton works out its size from its own text and icon and ignores a child layout.
    // Without this override the row would be sized as an empty button and its labels would be
    // cramped.
    return layout() ? layout()->sizeHint() : QPushButton::sizeHint();
}

// The same holds for the minimum, so that a parent layout does not squeeze the row below what its
// labels need.
QSize PlanAccessRow::minimumSizeHint() const {
    return layout() ? layout()->minimumSize() : QPushButton::minimumSizeHint();
}

}  // namespace kestro::membership
