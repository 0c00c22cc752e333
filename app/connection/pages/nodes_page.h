#pragma once

#include "app/connection/nodes_tabs.h"
#include "app/ui_kit/app_dialog.h"
#include "app/ui_kit/confirm_dialog.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <optional>
#include <vector>

class QProgressBar;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QVBoxLayout;

namespace kestro::account {
class UserModel;
}

namespace kestro::connection {

class NodeController;
class NodesPageState;
class NoticeMarquee;
class RegionList;

// Where the user picks a region: one tab of regions per node type, the country action in
// the title bar, the server's scrolling notice and a thin bar while the node list loads.
class NodesPage : public QWidget {
    Q_OBJECT
public:
    // `arguments` as the route table reads them ("type").
    NodesPage(const QVariantMap& arguments, NodeController* nodes, account::UserModel* user,
              QWidget* parent = nullptr);

    [[nodiscard]] int initialTab() const { return initialTab_; }
    [[nodiscard]] NodesPageState* state() const { return state_; }
    [[nodiscard]] QTabBar* tabBar() const { return tabs_; }
    [[nodiscard]] const std::vector<NodesTab>& shownTabs() const { return shownTabs_; }
    [[nodiscard]] RegionList* regionListAt(int index) const;
    [[nodiscard]] QToolButton* countryAction() const { return countryAction_; }
    [[nodiscard]] NoticeMarquee* noticeBar() const { return notice_; }
    [[nodiscard]] QProgressBar* refreshBar() const { return refreshBar_; }

    // A tap on tab `index` of the tab bar: the regular-versus-vip popup when it is due.
    void onTabTapped(int index);
    // The country dialog; a confirm opens the country page.
    QCoro::Task<> openCountryDialog();

private:
    void build();
    QWidget* buildNoticeBar();
    QWidget* buildTabs();
    void syncWithModels();
    void syncTabs();
    QCoro::Task<> showVipPopup();

    QPointer<NodeController> nodes_;
    QPointer<account::UserModel> user_;
    NodesPageState* state_;
    int initialTab_ = 0;
    QVBoxLayout* layout_;
    QPointer<QWidget> content_;
    QTabBar* tabs_ = nullptr;
    QStackedWidget* views_ = nullptr;
    QToolButton* countryAction_ = nullptr;
    NoticeMarquee* notice_ = nullptr;
    QProgressBar* refreshBar_ = nullptr;
    std::vector<NodesTab> shownTabs_;
    bool popupOpen_ = false;
};

// The regular-versus-vip popup; its check box writes to `state` (none: nowhere).
[[nodiscard]] ui_kit::AppDialogOptions vipPopupOptions(NodesPageState* state);
// The country dialog, naming the country in force.
[[nodiscard]] ui_kit::ConfirmDialogOptions countryDialogOptions();

}  // namespace kestro::connection
