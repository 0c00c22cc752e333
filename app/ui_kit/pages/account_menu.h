#pragma once

#include "app/ui_kit/menu_row.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace kestro::account {
class UserModel;
struct UserAccount;
}  // namespace kestro::account

namespace kestro::ui_kit {

class AppPage;

// The account menu's user facts, kept in step with the user model.
class AccountMenuState : public QObject {
    Q_OBJECT
public:
    explicit AccountMenuState(account::UserModel* user, QObject* parent = nullptr);

    [[nodiscard]] const QString& userName() const { return userName_; }
    [[nodiscard]] const QString& userType() const { return userType_; }
    [[nodiscard]] bool deleteAllowed() const { return deleteAllowed_; }
    [[nodiscard]] account::UserModel* user() const;
    // The badge asset template for the user's plan type.
    [[nodiscard]] QString badgeTemplate() const;

signals:
    void changed();

private:
    void readUser();
    void refreshDevicesWhenStale();

    QPointer<account::UserModel> user_;
    QString userName_;
    QString userType_ = QStringLiteral("free");
    bool deleteAllowed_ = false;
};

// The trailing text of an account row: `kind` is the entry's "trailing", else its route;
// "myPlans", "share" and "unbind" compute theirs from `user`, any other kind keeps `text`.
[[nodiscard]] std::optional<QString> accountTrailingText(const QString& kind,
                                                         const std::optional<QString>& text,
                                                         const account::UserAccount* user);

// The account menu's groups as blocks; "deleteAccount" only when allowed.
[[nodiscard]] std::vector<MenuBlock> accountMenuItems(QWidget* context, bool deleteAllowed,
                                                      const account::UserAccount* user);

// The screen of route "accountMenu": plan badge, greeting and the account rows.
class AccountMenu : public QWidget {
    Q_OBJECT
public:
    explicit AccountMenu(account::UserModel* user, QWidget* parent = nullptr);

    [[nodiscard]] AccountMenuState* state() const { return state_; }

private:
    void rebuild();
    QWidget* buildHeader();

    AccountMenuState* state_;
    QWidget* content_ = nullptr;
    AppPage* page_ = nullptr;
};

}  // namespace kestro::ui_kit
