#pragma once

#include "app/core/config/top_sites_map.h"
#include "app/engagement/ad_catalog.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QTimer;
class QWidget;

namespace kestro::core {
class AnalyticsService;
class PreferenceStore;
}  // namespace kestro::core

namespace kestro::engagement {

class BookmarkStore;
class ParentalLockState;

inline const QString kShowSitesOnConnectKey = QStringLiteral("showSitesOnConnect");
inline const QString kSitesStayOpenKey = QStringLiteral("sitesStayOpen");
inline const QString kTopSitesHeaderRegion = QStringLiteral("top_sites_header");
inline constexpr int kSitesDismissSeconds = 30;

// What the portal asks of the screens around it; tests script them.
struct SitesPortalPorts {
    // Whether the page still stands on a navigator.
    std::function<bool()> shown;
    // Closes the page by popping its route.
    std::function<void()> close;
    // Offers the parental lock from a restricted category; true when it was switched on.
    std::function<QCoro::Task<bool>()> offerLock;
};

// What the sites portal shows and how it got there: the top-sites load it waits on, the
// selected category, the two switches, the countdown of the portal opened on connect and
// the header ad. Views rebuild on `changed`.
class SitesPortalState : public QObject {
    Q_OBJECT
public:
    SitesPortalState(bool openedOnConnect, BookmarkStore* bookmarks, SitesPortalPorts ports,
                     QObject* parent = nullptr);
    ~SitesPortalState() override;

    // Starts the load, the link check, the switches and, on connect, the countdown.
    void start();

    [[nodiscard]] bool openedOnConnect() const { return openedOnConnect_; }
    [[nodiscard]] bool showSitesOnConnect() const { return showSitesOnConnect_; }
    [[nodiscard]] bool stayOpen() const { return stayOpen_; }
    [[nodiscard]] const QString& dontShowLabelKey() const { return dontShowLabelKey_; }
    [[nodiscard]] int secondsLeft() const { return secondsLeft_; }
    [[nodiscard]] bool countdownRunning() const { return dismissTimer_ != nullptr; }
    [[nodiscard]] QTimer* dismissTimer() const { return dismissTimer_; }
    [[nodiscard]] bool lastBookmarkEditMode() const { return lastBookmarkEditMode_; }
    [[nodiscard]] const QString& selectedCategory() const { return selectedCategory_; }
    [[nodiscard]] std::optional<int> measuredTabWidth() const { return measuredTabWidth_; }
    [[nodiscard]] const std::optional<AdPick>& headerAd() const { return headerAd_; }
    [[nodiscard]] bool topSitesLoading() const { return topSitesLoading_; }
    [[nodiscard]] bool moreLinkOpenable() const { return moreLinkOpenable_; }
    [[nodiscard]] BookmarkStore* bookmarks() const;
    [[nodiscard]] bool bookmarkEditMode() const;

    // The categories as loaded and as the lock lets them show; moves the selection off a
    // category the lock took away.
    [[nodiscard]] core::TopSitesMapPtr allSites() const;
    [[nodiscard]] core::TopSitesMapPtr shownSites();

    // The header ad for this build: a pick, the one kept while the region is on screen
    // elsewhere (asking for a rebuild after 500 ms when there is none), or none.
    void chooseHeaderAd();

    // (Re)starts the countdown at 30; its tick runs `tickCountdown`.
    void showSitesAutoDismiss();
    // One second of the countdown: down by one, or the close once it stood at 0.
    void tickCountdown();
    void setSitesStayOpen(std::optional<bool> value);
    void setShowSitesOnConnect(std::optional<bool> value);
    void onBookmarkEditModeChanged();
    QCoro::Task<> selectCategory(QString name);
    // The rendered width of the tabs; none while they are not laid out.
    void measureCategoryTabs(std::optional<int> width);
    void refreshTopSites();
    // A back action: refused, ending the bookmark edit mode, while it is on.
    [[nodiscard]] bool allowBack();
    // Closes the page by popping its route.
    void close();

signals:
    void changed();

private:
    void awaitTopSites(QCoro::Task<> load);
    void checkMoreLink();
    void cancelCountdown();
    [[nodiscard]] bool shown() const;
    void storeBool(const QString& key, bool value);
    void logSwitch(const char* event, bool value);

    bool openedOnConnect_;
    QPointer<BookmarkStore> bookmarks_;
    SitesPortalPorts ports_;
    core::PreferenceStore* preferences_ = nullptr;
    QPointer<ParentalLockState> lock_;
    core::AnalyticsService* analytics_ = nullptr;
    bool topSitesLoading_ = false;
    int loadGeneration_ = 0;
    bool moreLinkOpenable_ = false;
    bool showSitesOnConnect_ = true;
    bool stayOpen_ = false;
    QString dontShowLabelKey_ = QStringLiteral("not_show_sites_again_on_connect");
    int secondsLeft_ = kSitesDismissSeconds;
    QTimer* dismissTimer_ = nullptr;
    bool lastBookmarkEditMode_ = false;
    QString selectedCategory_ = QStringLiteral("featured");
    std::optional<int> measuredTabWidth_;
    std::optional<AdPick> headerAd_;
    bool adRetryQueued_ = false;
};

}  // namespace kestro::engagement
