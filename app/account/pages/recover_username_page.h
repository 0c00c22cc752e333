#pragma once

#include "app/core/routing/route_extra_codec.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kestro::account {

class UserModel;

// The screen of route "recoverUsername": the account names this installation signed in
// with, one of them to pick and hand back to the login page ("setRecoveredCred"). A name
// holding "•" is masked: it may be picked but is never handed back.
class RecoverUsernamePage : public QWidget {
    Q_OBJECT
public:
    // `arguments`: "setRecoveredCred", a `RouteTextCallback`.
    RecoverUsernamePage(UserModel* model, const QVariantMap& arguments, QWidget* parent = nullptr);

    [[nodiscard]] const QStringList& names() const { return names_; }
    [[nodiscard]] const std::optional<QString>& selectedName() const { return selected_; }
    [[nodiscard]] bool loading() const { return loading_; }
    [[nodiscard]] QPushButton* loginButton() const { return loginButton_; }

    // Asks the server for the names; run once when the page starts.
    void loadRecoveredUsernames();
    void selectName(const QString& name);
    // Hands the selected name back (empty when none or masked) and closes the page.
    void returnToLogin();

    [[nodiscard]] static bool isMaskedName(const QString& name);

private:
    void onNamesReceived(const QStringList& names);
    void onNamesFailed();
    void render();
    void clearNameRows();
    [[nodiscard]] QString loginButtonLabel() const;

    QPointer<UserModel> model_;
    std::optional<core::RouteTextCallback> handBack_;
    QStringList names_;
    std::optional<QString> selected_;
    bool loading_ = false;

    QWidget* spinner_ = nullptr;
    QWidget* nameRows_ = nullptr;
    QVBoxLayout* nameColumn_ = nullptr;
    QPushButton* loginButton_ = nullptr;
    QLabel* emptyMessage_ = nullptr;
};

}  // namespace kestro::account
