#pragma once

#include "app/engagement/pages/sites_portal_state.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace kestro::ui_kit {
class AppPage;
}

namespace kestro::engagement {

class AdView;
class TopSiteCategoryTabs;

// The page of web sites to open once the tunnel is up: the theme's tools block, the top
// sites by category, the header ad and the two switches. Opened on connect it closes itself
// after a 30-second countdown unless the user keeps it open.
class SitesPortalPage : public QWidget {
    Q_OBJECT
public:
    // `ports` left empty reach the page's navigator and the lock offer.
    SitesPortalPage(bool openedOnConnect, BookmarkStore* bookmarks, SitesPortalPorts ports = {},
                    QWidget* parent = nullptr);

    [[nodiscard]] SitesPortalState& state() const { return *state_; }
    [[nodiscard]] bool openedOnConnect() const { return state_->openedOnConnect(); }
    // The back action of the bar and of the keyboard: refused while bookmarks are edited.
    void requestBack();
    // Builds the page again from the state.
    void render();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    [[nodiscard]] SitesPortalPorts completePorts(SitesPortalPorts ports);
    void renderCategoryArea(const core::TopSitesMapPtr& all, const core::TopSitesMapPtr& shown);
    [[nodiscard]] TopSiteCategoryTabs* categoryTabs(const core::TopSitesMap& shown);
    QWidget* buildTileArea(const core::TopSiteList* sites);
    void renderHeaderAd();
    void renderSwitches();
    void scheduleTabMeasure();
    [[nodiscard]] int gridWidth() const;

    SitesPortalState* state_;
    ui_kit::AppPage* page_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QVBoxLayout* content_ = nullptr;
    QWidget* categoryArea_ = nullptr;
    QPointer<TopSiteCategoryTabs> tabs_;
    QVBoxLayout* adSlot_ = nullptr;
    QCheckBox* stayOpenBox_ = nullptr;
    QWidget* stayOpenRow_ = nullptr;
    QLabel* countdown_ = nullptr;
    QCheckBox* dontShowBox_ = nullptr;
    QPushButton* dontShowText_ = nullptr;
    QPushButton* moreButton_ = nullptr;
    // What the category area was built from; it is built again only when this changes.
    struct AreaInputs {
        const void* all = nullptr;
        const void* shown = nullptr;
        QString selected;
        std::optional<int> tabWidth;
        bool loading = false;
        int columns = 0;
        bool operator==(const AreaInputs&) const = default;
    };
    std::optional<AreaInputs> builtArea_;
    QPointer<AdView> adView_;  // the header ad's view, restarted with each new pick
    bool measureQueued_ = false;
};

// The portal opened on connect, as a page over the home screen; completes when it closes.
QCoro::Task<> showSitesOnConnect(BookmarkStore* bookmarks);

}  // namespace kestro::engagement
