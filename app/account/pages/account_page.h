#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QHBoxLayout;
class QPushButton;

namespace kestro::membership {
class AccessModel;
}

namespace kestro::account {

class UserModel;

// The screen of route "account": the greeting, the plan tier with its badge, the plan
// summary, the user's plans, the way to edit the account and, when the server offers it,
// to delete it. Without a valid sign-in it hands over to the account prompt.
class AccountPage : public QWidget {
    Q_OBJECT
public:
    AccountPage(UserModel* model, membership::AccessModel* access, QWidget* parent = nullptr);

    [[nodiscard]] const QString& displayName() const { return displayName_; }
    [[nodiscard]] const QString& type() const { return type_; }
    [[nodiscard]] bool deletionOffered() const { return deletionOffered_; }
    [[nodiscard]] bool deleted() const { return deleted_; }
    [[nodiscard]] QLabel* greeting() const { return greeting_; }
    // Null when the deletion is not offered.
    [[nodiscard]] QPushButton* deleteButton() const { return deleteButton_; }

    // Runs the deletion flow from this page.
    void onDeletePressed();

    // The name shown for `name`: phone numbers without their formatting characters.
    [[nodiscard]] static QString displayNameOf(const std::optional<QString>& name);

private:
    void checkDependencies();
    void render();

    QPointer<UserModel> model_;
    QString displayName_;
    QString type_ = QStringLiteral("free");
    bool deletionOffered_;
    bool deleted_ = false;
    bool tourShown_ = false;
    QLabel* greeting_ = nullptr;
    QLabel* tierText_ = nullptr;
    QHBoxLayout* tierRow_ = nullptr;
    QWidget* badge_ = nullptr;
    QString badgeType_;
    QPushButton* deleteButton_ = nullptr;
};

// The screen of route "accountManage": the e-mail, phone and password sections.
class AccountManagePage : public QWidget {
    Q_OBJECT
public:
    explicit AccountManagePage(UserModel* model, QWidget* parent = nullptr);

private:
    void checkDependencies();

    QPointer<UserModel> model_;
};

}  // namespace kestro::account
