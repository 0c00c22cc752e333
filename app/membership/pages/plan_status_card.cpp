/*
 * Keeps and draws the state of a single tile that shows either the time left or the data left. A
 * refresh reads both amounts from the sources, decides which has run out, picks the tile to show
 * and emits changed, which makes the card render. Under one day a one-second ticker counts the
 * stored time down between refreshes. When either amount is used up, the state asks for a
 * disconnect through the sources. The card owns the state and passes taps, account changes and
 * language changes to it.
 */
#include "app/membership/pages/plan_status_card.h"

#include "app/account/user_model.h"
#include "app/core/config/translator.h"
#include "app/membership/pages/plan_tile.h"
#include "app/membership/plan_time_text.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/icon_codes.h"

#include <QTimer>
#include <QVBoxLayout>

namespace kestro::membership {

namespace {

using namespace std::chrono_literals;

constexpr auto kStatusTickerPeriod = 1s;
constexpr auto kStatusOneDay = std::chrono::seconds(kSecondsPerDay);
constexpr uint kStatusTimeIcon = ui_kit::icons::kAccessTime;
constexpr uint kStatusDataIcon = ui_kit::icons::kDataUsage;
constexpr int kStatusIconSize = 20;
constexpr QRgb kStatusRed = 0xFFF44336;
const QStringList kStatusDaysKeys = {QStringLiteral("days_display_plus"),
                                     QStringLiteral("days_display")};

// The cast cuts towards zero: 1999 ms gives 1 and 999 ms gives 0, so anything under a second
// counts as nothing left.
qint64 statusWholeSeconds(std::chrono::milliseconds time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time).count();
}

PlanTileLook statusTileLook(const ui_kit::AppTheme& theme) {
    PlanTileLook look;
    const bool dark = theme.isDark();
    look.labelSize = dark ? 10 : 8;
    look.valueSize = dark ? 10 : 8;
    look.textColor = QColor::fromRgba(dark ? 0xFFFFFFFF : 0xFF000000);
    look.hoverTextColor = QColor::fromRgba(0xFF000000);
    look.minimumTextWidth = dark ? 100 : 40;
    look.iconBeside = dark;
    return look;
}

}  // namespace

// The ticker is only set up here; it starts when a refresh finds between one second and one day
// left.
PlanStatusCardState::PlanStatusCardState(PlanCardSources sources, QObject* parent)
    : QObject(parent), sources_(std::move(sources)), secondTicker_(new QTimer(this)) {
    secondTicker_->setInterval(kStatusTickerPeriod);
    connect(secondTicker_, &QTimer::timeout, this, &PlanStatusCardState::tick);
}

bool PlanStatusCardState::tickerRunning() const { return secondTicker_->isActive(); }

void PlanStatusCardState::stopTicker() { secondTicker_->stop(); }

// This can run twice in one refresh, when data and time are both used up, and again on later
// refreshes, so the callback must bear repeated calls.
void PlanStatusCardState::askForDisconnect() {
    // On the host state, not the tunnel's: the call is made even when no tunnel runs.
    if (sources_.apiHostReady && sources_.apiHostReady() && sources_.disconnectVpn) {
        sources_.disconnectVpn();
    }
}

void PlanStatusCardState::updatePlanStatusText() {
    // A missing source counts as nothing left, so a state built from empty sources shows both
    // amounts as used up.
    remainingTime_ = sources_.remainingPlanTime ? sources_.remainingPlanTime() : 0ms;
    dataLeftText_ = sources_.remainingTraffic ? sources_.remainingTraffic() : kNoTrafficText;

    // The text itself is the test for used-up data, so the source must give exactly this string.
    if (dataLeftText_ == kNoTrafficText) {
        dataExhausted_ = true;
        askForDisconnect();
    } else {
        dataExhausted_ = false;
    }

    // Three cases: 25 hours gives a days text and no ticker, 90 seconds gives a clock text and a
    // running ticker, and half a second gives zero and the expired state.
    if (remainingTime_ < kStatusOneDay) {
        // While the ticker runs, a refresh replaces only the stored time; the next tick counts on
        // from it and rewrites the text.
        if (remainingTime_ >= 1s && !tickerRunning()) {
            timeLeftText_ = clockText(statusWholeSeconds(remainingTime_));
            timeExpired_ = false;
            secondTicker_->start();
        } else if (remainingTime_ < 1s) {
            timeLeftText_ = clockText(0);
            timeExpired_ = true;
            stopTicker();
            askForDisconnect();
        }
    } else {
        timeLeftText_ = daysText(kStatusDaysKeys, statusWholeSeconds(remainingTime_));
        timeExpired_ = false;
        stopTicker();
    }

    // If just one of the two has run out, that one is shown, even over the user's own choice. If
    // both or neither have, the tile stays as it was.
    if (!timeExpired_ && dataExhausted_) {
        showDataTile_ = true;
    } else if (timeExpired_ && !dataExhausted_) {
        showDataTile_ = false;
    }
    emit changed();
}

void PlanStatusCardState::tick() {
    // From 2.5 seconds, the first tick leaves 1.5 and shows 1, the second leaves 0.5 and shows 0,
    // and the third finds less than a whole second and marks the plan expired.
    const qint64 seconds = statusWholeSeconds(remainingTime_);
    if (seconds < 1) {
        stopTicker();
        timeExpired_ = true;
        showDataTile_ = false;
        // Listeners hear of the expiry before the disconnect is asked for, so the tile is already
        // red by then.
        emit changed();
        askForDisconnect();
        return;
    }
    remainingTime_ -= 1s;
    timeLeftText_ = clockText(statusWholeSeconds(remainingTime_));
    emit changed();
}

void PlanStatusCardState::toggleTile() {
    showDataTile_ = !showDataTile_;
    emit changed();
}

// A null user gives empty sources, so the card still draws, and with no disconnect callback it
// asks for nothing.
PlanStatusCard::PlanStatusCard(account::UserModel* user, QWidget* parent)
    : PlanStatusCard(user, user ? planCardSources(*user) : PlanCardSources{}, parent) {}

// The state is a child of the card and is deleted with it.
PlanStatusCard::PlanStatusCard(account::UserModel* user, PlanCardSources sources, QWidget* parent)
    : QWidget(parent), user_(user), state_(new PlanStatusCardState(std::move(sources), this)) {
    setObjectName(QStringLiteral("planStatusCard"));
    const ui_kit::AppTheme& theme = ui_kit::currentTheme();
    tile_ = new PlanTile(statusTileLook(theme), this);
    tile_->setObjectName(QStringLiteral("planStatusTile"));
    tile_->setTileStyle(ui_kit::compactButtonStyle(theme));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tile_);

    connect(tile_, &QPushButton::clicked, state_, &PlanStatusCardState::toggleTile);
    // This must be connected before the first refresh below, whose signal draws the tile for the
    // first time.
    connect(state_, &PlanStatusCardState::changed, this, &PlanStatusCard::render);
    if (user_) {
        connect(user_, &account::UserModel::changed, state_,
                &PlanStatusCardState::updatePlanStatusText);
    }
    // The days text is stored ready-made from translation keys, so a language change needs a full
    // refresh and not just a new render.
    connect(&core::Translator::instance(), &core::Translator::changed, state_,
            &PlanStatusCardState::updatePlanStatusText);
    state_->updatePlanStatusText();
}

void PlanStatusCard::render() {
    const auto& translator = core::Translator::instance();
    const QColor red = QColor::fromRgba(kStatusRed);
    if (state_->showDataTile()) {
        tile_->setIcon(kStatusDataIcon, kStatusIconSize);
        tile_->setLabel(translator.translate(QStringLiteral("data_left")));
        // The value is red only when the amount on show has run out; otherwise no colour is
        // passed.
        tile_->setValue(state_->dataLeftText(),
                        state_->dataExhausted() ? std::optional(red) : std::nullopt);
    } else {
        tile_->setIcon(kStatusTimeIcon, kStatusIconSize);
        tile_->setLabel(translator.translate(QStringLiteral("time_left")));
        tile_->setValue(state_->timeLeftText(),
                        state_->timeExpired() ? std::optional(red) : std::nullopt);
    }
}

}  // namespace kestro::membership
