/*
 * Keeps and draws two tiles: one switches between the plan's end and the data left, the other
 * shows the points and opens a route when clicked. A refresh reads the amounts from the sources,
 * works out what has run out and emits changed, which makes the card render. With less than an
 * hour left, a minute ticker counts the stored time down to find the expiry between refreshes. The
 * end date is not stored but read from the user record at each render. Unlike the status card,
 * this one never asks for a disconnect.
 */
#include "app/membership/pages/plan_summary_card.h"

#include "app/account/user_model.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/config/translator.h"
#include "app/core/routing/open_route.h"
#include "app/membership/pages/plan_tile.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/icon_codes.h"

#include <QHBoxLayout>
#include <QTimer>

namespace kestro::membership {

namespace {

using namespace std::chrono_literals;

constexpr auto kSummaryTickerPeriod = 60s;
// One more than the 60 seconds a tick takes off, so a tick that subtracts leaves at least one
// whole second.
constexpr qint64 kSummaryLastMinute = 61;    // seconds
constexpr uint kSummaryTimeIcon = ui_kit::icons::kAccessTime;
constexpr uint kSummaryDataIcon = ui_kit::icons::kDataUsage;
constexpr uint kSummaryPointsIcon = ui_kit::icons::kStar;
constexpr int kSummaryIconSize = 24;
constexpr int kSummaryTileGap = 20;
constexpr int kSummaryTileHeight = 60;
constexpr int kSummaryDateSize = 12;
constexpr int kSummaryTimeSize = 10;
constexpr QRgb kSummaryRed = 0xFFF44336;

// Cuts towards zero, so 60.9 seconds count as 60 and fall under the last-minute limit.
qint64 summaryWholeSeconds(std::chrono::milliseconds time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time).count();
}

PlanTileLook summaryTileLook(const ui_kit::AppTheme& theme) {
    PlanTileLook look;
    look.labelSize = 10;
    look.valueSize = 12;
    look.textColor = QColor::fromRgba(theme.isDark() ? 0xFFFFFFFF : 0xFF000000);
    look.hoverTextColor = QColor::fromRgba(0xFF000000);
    look.minimumTextWidth = 150;
    look.iconBeside = true;
    return look;
}

ui_kit::ButtonStyle summaryTileStyle(const ui_kit::AppTheme& theme) {
    ui_kit::ButtonStyle style = ui_kit::themedButtonStyle(
        theme, 0, kSummaryTileHeight, ui_kit::ButtonShape::RoundedRectangle, theme.panelColor(),
        QMargins(10, 5, 10, 5));
    style.cornerRadius = 8;
    // Only the dark theme sets an idle outline here; the light one keeps what themedButtonStyle
    // gave.
    if (theme.isDark()) style.idleOutline = theme.accentColor();
    return style;
}

// Gives markup with the date larger than the time: 5 March 2024 at 18:30 becomes "2024-03-05 " at
// 12 px and "18:30" at 10 px. The arguments fill the markers in number order, so their order must
// match the spans.
QString summaryEndText(const QDateTime& end) {
    return QStringLiteral(
               "<span style=\"font-size:%1px\">%2 </span>"
               "<span style=\"font-size:%3px\">%4</span>")
        .arg(kSummaryDateSize)
        .arg(end.toString(QStringLiteral("yyyy-MM-dd")))
        .arg(kSummaryTimeSize)
        .arg(end.toString(QStringLiteral("HH:mm")));
}

}  // namespace

// The ticker is only set up here; a refresh starts it once less than an hour is left.
PlanSummaryCardState::PlanSummaryCardState(PlanCardSources sources, QObject* parent)
    : QObject(parent), sources_(std::move(sources)), minuteTicker_(new QTimer(this)) {
    minuteTicker_->setInterval(kSummaryTickerPeriod);
    connect(minuteTicker_, &QTimer::timeout, this, &PlanSummaryCardState::tick);
}

bool PlanSummaryCardState::tickerRunning() const { return minuteTicker_->isActive(); }

// Asks the source again on each call and gives back a copy, so the result stays good if the record
// is replaced later. A missing source, record or end, or an invalid date, gives nullopt.
std::optional<QDateTime> PlanSummaryCardState::endTime() const {
    const account::UserAccount* user = sources_.user ? sources_.user() : nullptr;
    if (!user || !user->endTime || !user->endTime->isValid()) return std::nullopt;
    return user->endTime;
}

void PlanSummaryCardState::updatePlanSummary() {
    // A missing source reads as no data left, and further down as no time left.
    dataLeftText_ = sources_.remainingTraffic ? sources_.remainingTraffic() : kNoTrafficText;
    dataExhausted_ = dataLeftText_ == kNoTrafficText;
    const account::UserAccount* user = sources_.user ? sources_.user() : nullptr;
    // Without a user record the balance is 0, so the points tile still has a number to show.
    pointsBalance_ = user ? user->point : 0;
    remainingTime_ = sources_.remainingPlanTime ? sources_.remainingPlanTime() : 0ms;

    if (remainingTime_ >= 1s && remainingTime_ < 1h) {
        // Calling start on a running QTimer begins its interval again, so frequent refreshes would
        // keep putting off the tick. Skipping expired_ here loses nothing: wherever it becomes
        // true the ticker is stopped, so a running ticker means it is already false.
        if (!tickerRunning()) {
            expired_ = false;
            minuteTicker_->start();
        }
    } else if (remainingTime_ < 1s) {
        expired_ = true;
        minuteTicker_->stop();
    } else {
        expired_ = false;
    }

    // When only one of the two has run out, its tile comes to the front, overriding an earlier
    // tap. With both or neither, the user's choice stands.
    if (!expired_ && dataExhausted_) {
        showDataTile_ = true;
    } else if (expired_ && !dataExhausted_) {
        showDataTile_ = false;
    }
    emit changed();
}

void PlanSummaryCardState::tick() {
    // Starting from 150 seconds, the ticks leave 90 and then 30, and the third finds 30, below 61,
    // and marks the plan expired. With 60 seconds left at the start, the first tick already does
    // so.
    if (summaryWholeSeconds(remainingTime_) < kSummaryLastMinute) {
        minuteTicker_->stop();
        expired_ = true;
        emit changed();
        return;
    }
    // No signal here, because the tile shows the end date and not the time left, so nothing
    // visible has changed.
    remainingTime_ -= 60s;
}

void PlanSummaryCardState::toggleTile() {
    showDataTile_ = !showDataTile_;
    emit changed();
}

// With a null user the sources are empty, so the card draws its fallback values.
PlanSummaryCard::PlanSummaryCard(account::UserModel* user, QWidget* parent)
    : PlanSummaryCard(user, user ? planCardSources(*user) : PlanCardSources{}, parent) {}

// The state belongs to the card as a child object and is deleted with it, so the bare pointer
// needs no cleanup.
PlanSummaryCard::PlanSummaryCard(account::UserModel* user, PlanCardSources sources, QWidget* parent)
    : QWidget(parent), user_(user), state_(new PlanSummaryCardState(std::move(sources), this)) {
    setObjectName(QStringLiteral("planSummaryCard"));
    const ui_kit::AppTheme& theme = ui_kit::currentTheme();
    timeTile_ = new PlanTile(summaryTileLook(theme), this);
    timeTile_->setObjectName(QStringLiteral("planSummaryTimeTile"));
    timeTile_->setTileStyle(summaryTileStyle(theme));
    pointsTile_ = new PlanTile(summaryTileLook(theme), this);
    pointsTile_->setObjectName(QStringLiteral("planSummaryPointsTile"));
    pointsTile_->setTileStyle(summaryTileStyle(theme));
    // Set once, since this tile never changes its subject; the time tile's icon changes with what
    // it shows and is set in render.
    pointsTile_->setIcon(kSummaryPointsIcon, kSummaryIconSize);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSummaryTileGap);
    // The stretches at both ends keep the two tiles centred in the row.
    row->addStretch();
    row->addWidget(timeTile_);
    row->addWidget(pointsTile_);
    row->addStretch();

    connect(timeTile_, &QPushButton::clicked, state_, &PlanSummaryCardState::toggleTile);
    // With the card as context object, Qt drops the connection when the card is destroyed, so the
    // lambda is not called with a dangling this.
    connect(pointsTile_, &QPushButton::clicked, this, [this] {
        core::spawnGuarded(core::openRoute(QStringLiteral("share"), this, {.pop = true}));
    });
    // Has to come before the refresh that ends this constructor, or the tiles would stay empty
    // until the next change.
    connect(state_, &PlanSummaryCardState::changed, this, &PlanSummaryCard::render);
    if (user_) {
        connect(user_, &account::UserModel::changed, state_,
                &PlanSummaryCardState::updatePlanSummary);
    }
    // The refresh emits changed, and through it render fetches the labels in the new language.
    connect(&core::Translator::instance(), &core::Translator::changed, state_,
            &PlanSummaryCardState::updatePlanSummary);
    state_->updatePlanSummary();
}

void PlanSummaryCard::render() {
    const auto& translator = core::Translator::instance();
    const QColor red = QColor::fromRgba(kSummaryRed);
    if (state_->showDataTile()) {
        timeTile_->setIcon(kSummaryDataIcon, kSummaryIconSize);
        timeTile_->setLabel(translator.translate(QStringLiteral("data_left")));
        timeTile_->setValue(state_->dataLeftText(),
                            state_->dataExhausted() ? std::optional(red) : std::nullopt);
    } else {
        timeTile_->setIcon(kSummaryTimeIcon, kSummaryIconSize);
        timeTile_->setLabel(translator.translate(QStringLiteral("expiry")));
        // Worked out before the end is looked up, so an expired plan without a known end shows its
        // fallback text in red too.
        const auto color = state_->expired() ? std::optional(red) : std::nullopt;
        if (const auto end = state_->endTime()) {
            // The extra flag goes only with this value, the one that holds span markup.
            timeTile_->setValue(summaryEndText(*end), color, true);
        } else {
            timeTile_->setValue(translator.translate(QStringLiteral("not_applicable")), color);
        }
    }
    // Outside the branch, because the points tile is the same whichever subject the time tile
    // shows.
    pointsTile_->setLabel(translator.translate(QStringLiteral("my_point")));
    pointsTile_->setValue(QString::number(state_->pointsBalance()));
}

}  // namespace kestro::membership
