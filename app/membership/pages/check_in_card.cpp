/*
 * Shows the check-in count on a tile and runs a check-in when it is tapped. A tap asks for the ad
 * and then starts a coroutine that tests the account, shows a loading view, fetches the remote
 * configuration and, if check-in is switched on there, makes the call. The outcome returns through
 * callbacks that update the user record, redraw the tile, open a dialog and log an event. The tile
 * is drawn from the record alone, so a new count has to be stored there before render is called.
 * Dialogs, ads and the fetch go through hooks, which may be left empty.
 */
#include "app/membership/pages/check_in_card.h"

#include "app/account/pages/account_prompt.h"
#include "app/account/user_model.h"
#include "app/core/base/analytics_service.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/engagement/launch_engagement.h"
#include "app/membership/check_in.h"
#include "app/membership/pages/check_in_dialogs.h"
#include "app/membership/pages/plan_tile.h"
#include "app/service/api_result.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/loading_guard.h"

#include <QVBoxLayout>

#include <memory>

namespace kestro::membership {

namespace {

using core::Json;

constexpr uint kCheckInIcon = ui_kit::icons::kEvent;
constexpr uint kCheckedInIcon = ui_kit::icons::kEventAvailable;
constexpr int kCheckInIconSize = 20;
constexpr int kCheckInTileHeight = 42;
constexpr QRgb kCheckInDarkBorder = 0xFF0EBA6C;
const QString kCheckInAdPlace = QStringLiteral("checkin");
const QString kCheckInEvent = QStringLiteral("check_in");

// The dark theme uses larger text, a wider text area and an icon beside the text. Hovered text is
// black in both themes, while resting text is white on dark and black on light.
PlanTileLook checkInTileLook(const ui_kit::AppTheme& theme) {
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

// The compact shape without its fill, once the user has checked in.
ui_kit::ButtonStyle compactOutlineButtonStyle(const ui_kit::AppTheme& theme) {
    ui_kit::ButtonStyle style =
        ui_kit::themedButtonStyle(theme, 0, kCheckInTileHeight, ui_kit::defaultButtonShape(theme),
                                  QColor(Qt::transparent), QMargins(10, 5, 10, 5));
    style.cornerRadius = 8;
    // Only the dark theme draws a visible border; in the light theme the outline is transparent
    // like the fill.
    style.plainOutline =
        theme.isDark() ? QColor::fromRgba(kCheckInDarkBorder) : QColor(Qt::transparent);
    return style;
}

// Holding the guard by value keeps it alive in the coroutine frame until the loading view is gone,
// even if the card is destroyed first.
QCoro::Task<> showCheckInLoading(std::shared_ptr<ui_kit::LoadingGuard> guard,
                                 core::Navigator* navigator) {
    auto shown = ui_kit::showLoading(*guard, *navigator);
    const std::optional<bool> pressed = co_await shown;
    Q_UNUSED(pressed);
}

}  // namespace

CheckInCardHooks defaultCheckInCardHooks() {
    CheckInCardHooks hooks;
    hooks.showInterstitialAd = [](const QString& place) {
        core::spawnGuarded(engagement::showInterstitialAd(place));
    };
    hooks.showAccountRequired = [](QWidget* context) {
        core::spawnGuarded(account::showAccountRequired(context));
    };
    hooks.fetchRemoteConfig = []() -> QCoro::Task<> {
        core::FetchConfigOptions options;
        options.byServerMark = true;
        auto fetch = core::fetchRemoteConfig(options);
        const std::optional<core::Error> failed = co_await fetch;
        Q_UNUSED(failed);  // the values held so far decide
    };
    hooks.navigator = []() -> core::Navigator* {
        auto* router = core::AppRouter::current();
        return router ? &router->rootNavigator() : nullptr;
    };
    return hooks;
}

CheckInCard::CheckInCard(account::UserModel* user, CheckInCardHooks hooks, QWidget* parent)
    : QWidget(parent), user_(user), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("checkInCard"));
    // The tile has to exist before the connections and the first render, which both use it without
    // a null test.
    tile_ = new PlanTile(checkInTileLook(ui_kit::currentTheme()), this);
    tile_->setObjectName(QStringLiteral("checkInTile"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tile_);
    connect(tile_, &QPushButton::clicked, this, &CheckInCard::onTapped);
    if (user_) connect(user_, &account::UserModel::changed, this, &CheckInCard::render);
    // A language change does not touch the user record, so it needs its own connection to redraw
    // the texts.
    connect(&core::Translator::instance(), &core::Translator::changed, this, &CheckInCard::render);
    render();
}

void CheckInCard::onTapped() {
    // The ad is asked for on each tap, before the account is tested and even while a check-in is
    // still running.
    if (hooks_.showInterstitialAd) hooks_.showInterstitialAd(kCheckInAdPlace);
    core::spawnGuarded(startCheckIn());
}

QCoro::Task<> CheckInCard::startCheckIn() {
    // The card can be destroyed while this coroutine is suspended. After an await, self has to be
    // tested before a member is used.
    QPointer<CheckInCard> self(this);
    // This test comes before busy_ is set, so returning here leaves the card ready for the next
    // tap.
    if (!user_ || !user_->isLoggedInAndValid()) {
        if (hooks_.showAccountRequired) hooks_.showAccountRequired(this);
        co_return;
    }
    if (busy_) co_return;
    // Set before the first await, so a second tap during the fetch or the call ends at the test
    // above.
    busy_ = true;
    auto guard = std::make_shared<ui_kit::LoadingGuard>();
    if (core::Navigator* navigator = hooks_.navigator ? hooks_.navigator() : nullptr) {
        core::spawnGuarded(showCheckInLoading(guard, navigator));
    }
    if (hooks_.fetchRemoteConfig) {
        auto fetch = hooks_.fetchRemoteConfig();
        co_await fetch;
    }
    // Read only after the fetch has ended, so that a freshly fetched value counts. If the fetch
    // failed, the value already held decides.
    const bool enabled =
        core::isTruthyConfigValue(core::RemoteConfig::current().value("checkin_status"));
    // Both the card and the user model may have gone during the fetch, and the code below uses the
    // two directly.
    if (self && self->user_) {
        if (enabled) {
            CheckInCallbacks callbacks;
            // The guard is captured by value and hidden outside the test of self, so the loading
            // view closes even when the card has gone.
            callbacks.onFinally = [self, guard] {
                if (self) self->busy_ = false;
                ui_kit::hideLoading(*guard);
            };
            callbacks.onDone = [self](const Json& answer) {
                if (self) self->onCheckInDone(answer);
            };
            callbacks.onError = [self](const service::ApiException& error) {
                if (!self || !self->user_) return;
                // Described once and kept, because the dialog and the logged event both need the
                // result.
                CheckInFailure failure = describeCheckInFailure(*self->user_, error);
                self->render();
                core::Navigator* navigator =
                    self->hooks_.navigator ? self->hooks_.navigator() : nullptr;
                if (navigator) {
                    core::spawnGuarded(showCheckInFailure(*navigator, failure, self));
                }
                self->logCheckIn(0, failure.type);
            };
            auto checking = checkIn(*user_, std::move(callbacks));
            co_await checking;
        } else {
            // The check-in call is not made in this branch, so its onFinally will not run, and
            // busy_ has to be cleared here or the tile would ignore later taps.
            busy_ = false;
            ui_kit::hideLoading(*guard);
            if (core::Navigator* navigator = hooks_.navigator ? hooks_.navigator() : nullptr) {
                core::spawnGuarded(showCheckInOff(*navigator));
            }
        }
    }
    // If the card went away during the fetch, neither branch above ran, and this is the call that
    // closes the loading view.
    ui_kit::hideLoading(*guard);
}

void CheckInCard::onCheckInDone(const Json& answer) {
    if (!user_) return;
    if (user_->isNewUser()) user_->setIsNewUser(false);
    // The counters must be in the record before the next steps: render reads them from there, and
    // the success dialog is given the same user model.
    applyCheckInCounters(*user_, answer);
    render();
    if (core::Navigator* navigator = hooks_.navigator ? hooks_.navigator() : nullptr) {
        core::spawnGuarded(showCheckInSuccess(*navigator, *user_));
    }
    logCheckIn(1, std::nullopt);
}

// A success is logged as value 1 without a type, a failure as 0 with the type its description
// gave, if there was one.
void CheckInCard::logCheckIn(int value, const std::optional<QString>& type) {
    auto& registry = core::services();
    // When analytics is not ready yet the event is dropped, so logging does not hold up the
    // check-in.
    if (!registry.isReadyNow<core::AnalyticsService>()) return;
    Json parameters{{"value", value}};
    // A failure without a type sends none (the analytics back end drops empty values).
    if (type) parameters["type"] = core::toStd(*type);
    registry.find<core::AnalyticsService>()->logAnalyticsEvent(kCheckInEvent, parameters);
}

void CheckInCard::render() {
    const ui_kit::AppTheme& theme = ui_kit::currentTheme();
    const auto& translator = core::Translator::instance();
    // A missing model and a model without a user are treated alike: both counts become 0 and the
    // tile shows its unchecked look.
    const account::UserAccount* record = user_ && user_->user() ? &*user_->user() : nullptr;
    const int count = record && record->checkedInCount ? *record->checkedInCount : 0;
    const int limit = record && record->checkInLimit ? *record->checkInLimit : 0;
    const bool checkedIn = record && count >= 1;

    // The look depends on the count alone, while the text below also needs a limit. A count of 1
    // with a limit of 0 gives the outlined tile and the checked icon, but no numbers.
    tile_->setTileStyle(checkedIn ? compactOutlineButtonStyle(theme)
                                  : ui_kit::compactButtonStyle(theme));
    tile_->setIcon(checkedIn ? kCheckedInIcon : kCheckInIcon, kCheckInIconSize);
    tile_->setLabel(translator.translate(QStringLiteral("check_in")));
    if (count >= 1 && limit >= 1) {
        core::TranslateOptions options;
        options.values = Json{{"checkedin_count", core::toStd(QString::number(count))},
                              {"checkin_limit", core::toStd(QString::number(limit))}};
        // For a count of 1 and a limit of 3 the fallback text is "1/3".
        options.fallback = QStringLiteral("%1/%2").arg(count).arg(limit);
        tile_->setValue(translator.translate(QStringLiteral("checkin_count_status"), options));
        tile_->setValueVisible(true);
    } else {
        // The old text is cleared as well as hidden, so that a count from an earlier record does
        // not linger in the tile.
        tile_->setValue(QString());
        tile_->setValueVisible(false);
    }
}

}  // namespace kestro::membership
