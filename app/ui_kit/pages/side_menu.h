#pragma once

#include "app/ui_kit/menu_row.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace kestro::account {
class UserModel;
}

namespace kestro::ui_kit {

class AppPage;

// What the side menu reads once when it opens.
class SideMenuState : public QObject {
    Q_OBJECT
public:
    explicit SideMenuState(QObject* parent = nullptr);

    // The brand header's asset path; pending until resolved.
    QCoro::Task<std::optional<QString>> headerImage() const;
    // The covering background image (dark theme only); none for a plain page.
    [[nodiscard]] const std::optional<QString>& background() const { return background_; }
    [[nodiscard]] double fontScale() const { return fontScale_; }
    [[nodiscard]] double verticalPadding() const { return verticalPadding_; }

private:
    std::optional<QString> background_;
    double fontScale_;
    double verticalPadding_;
};

// One line of the side menu: an entry's row, or a transparent divider of `dividerHeight`.
struct SideMenuItem {
    bool divider = false;
    double dividerHeight = 0;
    QString route;
    QString label;
    std::optional<uint> icon;
    std::optional<QColor> color;
    std::optional<double> fontSize;
    bool tappable = true;  // false: the entry's route cannot be opened
};

// The side menu's groups in order, with a divider of "menu_region_margin" before each
// non-empty group once rows exist.
[[nodiscard]] std::vector<SideMenuItem> sideMenuItems();

// The screen of route "menu": the side menu's entries and, at the bottom, the sign-in or
// sign-out row.
class SideMenu : public QWidget {
    Q_OBJECT
public:
    explicit SideMenu(account::UserModel* user, QWidget* parent = nullptr);

    [[nodiscard]] SideMenuState* state() const { return state_; }
    // "logout" for a signed-in user in good standing, else "login".
    [[nodiscard]] QString signInRoute() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildBody();
    QWidget* buildEntries();
    QWidget* buildSignInRow();
    void openEntry(const QString& route);

    QPointer<account::UserModel> user_;
    SideMenuState* state_;
    AppPage* page_ = nullptr;
};

}  // namespace kestro::ui_kit
