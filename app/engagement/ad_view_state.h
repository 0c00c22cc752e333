#pragma once

#include "app/engagement/ad_catalog.h"
#include "app/engagement/ad_overlay_entry.h"

#include <QObject>
#include <QPointer>
#include <QSet>

#include <chrono>
#include <functional>
#include <memory>

namespace kestro::core {
class Ticker;
class TickingClock;
}  // namespace kestro::core

namespace kestro::engagement {

// The clock the ad countdowns run on; tests put a manual one in.
[[nodiscard]] core::TickingClock& adClock();
void setAdClock(std::shared_ptr<core::TickingClock> clock);

// The full-screen ad views now mounted; product tours wait while it is 1 or more.
[[nodiscard]] int openAdDialogCount();

inline constexpr std::chrono::milliseconds kAdClickGuard{300};
inline constexpr std::chrono::seconds kAdFullScreenTick{1};
inline constexpr int kAdDefaultTimeMultiplier = 60;
// Ad layouts of full-screen views.
inline constexpr int kAdLayoutBlackScreen = 0;
inline constexpr int kAdLayoutDialog = 1;
inline constexpr int kAdLayoutFloating = 2;
// Set once a full-screen ad sent the person to its page; the next return to the front then
// shows no wake-up ad.
inline const QString kLastInterstitialAdOpenedKey = QStringLiteral("lastInterstitialAdOpened");

// The same ad in the same region: title, type, image, link, body and behaviours equal, and
// the extra configuration the very same object (a newer load never counts as the same).
[[nodiscard]] bool isSameAd(const AdPick& a, const AdPick& b);

// The logic of one ad view: the region's on-screen count, both countdowns, the reports, the
// click and the dismissal. The view draws from it.
class AdViewState : public QObject {
    Q_OBJECT
public:
    // `entry` present: a full-screen view; `onFinished` is given by inline slot hosts.
    AdViewState(AdPick pick, QPointer<AdOverlayEntry> entry, std::function<void()> onFinished,
                QObject* parent = nullptr);
    ~AdViewState() override;

    // The view was mounted.
    void start();
    // The slot host built the view again with `pick`.
    void update(AdPick pick);
    // The view goes away; runs once.
    void end();

    // A tap on the ad outside the close control.
    void click();
    // A tap on the close control, or "back" while it has focus.
    void dismiss();
    // An inline view gives its region up when the language changed since it started.
    void checkLanguage();
    // An inline view ends when its ad is no longer for the signed-in user.
    void checkEligibility();

    [[nodiscard]] const AdPick& pick() const { return pick_; }
    [[nodiscard]] bool isFullScreen() const { return fullScreen_; }
    [[nodiscard]] bool isFinished() const { return finished_; }
    [[nodiscard]] int layout() const { return layout_; }
    // The language the view started in; it gives its region up once that changes.
    [[nodiscard]] const QString& startLanguage() const { return languageAtStart_; }
    [[nodiscard]] bool isBoxed() const;
    [[nodiscard]] int displayCountdown() const { return displayCountdown_; }
    [[nodiscard]] int autoDismissCountdown() const { return autoDismissCountdown_; }
    [[nodiscard]] bool displayTimerRunning() const { return displayTimer_ != nullptr; }
    [[nodiscard]] bool autoDismissTimerRunning() const { return autoDismissTimer_ != nullptr; }
    // What the close control shows: its text (may be empty) and whether the close icon
    // follows it.
    [[nodiscard]] QString controlText() const;
    [[nodiscard]] bool controlShowsClose() const;
    [[nodiscard]] bool hasLink() const;

signals:
    // The countdown or the state changed: the view redraws its control.
    void changed();
    // A new pick or type: the view builds its media again.
    void mediaChanged();

private:
    void startPick(bool firstStart);
    void prepareMedia();
    void startDisplayCountdown();
    void onDisplayTick();
    void onAutoDismissTick();
    void reportDisplay();
    void releaseRegion();
    void close(int duration);
    [[nodiscard]] core::Json adParameters() const;

    AdPick pick_;
    QPointer<AdOverlayEntry> entry_;
    bool fullScreen_;
    std::function<void()> onFinished_;
    std::shared_ptr<core::TickingClock> clock_;
    QString languageAtStart_;
    bool started_ = false;
    bool ended_ = false;
    bool finished_ = false;
    int layout_ = kAdLayoutDialog;
    int displayCountdown_ = 0;
    int autoDismissCountdown_ = 0;
    std::unique_ptr<core::Ticker> displayTimer_;
    std::unique_ptr<core::Ticker> autoDismissTimer_;
    QSet<QString> reportedTitles_;
    std::chrono::milliseconds createdAt_;
};

}  // namespace kestro::engagement
