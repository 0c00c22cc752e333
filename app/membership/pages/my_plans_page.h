#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QProgressBar;
class QVBoxLayout;

namespace kestro::account {
class UserModel;
}
namespace kestro::core {
class Navigator;
}

namespace kestro::membership {

class AccessModel;
struct PlanAccess;

// What the my-plans screen works with.
struct MyPlansPageContext {
    QPointer<account::UserModel> user;
    QPointer<AccessModel> access;
    // Where its dialogs go; null: none. Unset: the root navigator.
    std::function<core::Navigator*()> navigator;
    // Shown inside another page: the list without a page frame of its own.
    bool embedded = false;
};

// The logic of the my-plans screen: when to reload, which entitlement is current or
// chosen, and the switch to another one.
class MyPlansPageState : public QObject {
    Q_OBJECT
public:
    explicit MyPlansPageState(MyPlansPageContext context, QObject* parent = nullptr);

    // Runs when the page opens and whenever the account or the plans change.
    void onDependenciesChanged();
    // A tap on another enabled entitlement: the question, then the switch.
    QCoro::Task<> confirmSwitch(std::shared_ptr<const PlanAccess> target);
    // Switches to `selectedAccessId`; nothing while a switch runs.
    QCoro::Task<> switchPlan();

    [[nodiscard]] const MyPlansPageContext& context() const { return context_; }
    [[nodiscard]] bool needsReload() const { return needsReload_; }
    [[nodiscard]] const QString& currentAccessId() const { return currentAccessId_; }
    [[nodiscard]] int signedInDevices() const { return signedInDevices_; }
    [[nodiscard]] const std::optional<QString>& selectedAccessId() const {
        return selectedAccessId_;
    }
    void setSelectedAccessId(std::optional<QString> oid);
    [[nodiscard]] bool busy() const { return busy_; }

signals:
    void changed();

private:
    [[nodiscard]] core::Navigator* navigator() const;

    MyPlansPageContext context_;
    bool needsReload_ = false;
    bool wasValid_ = false;
    QString currentAccessId_;
    int signedInDevices_ = 0;
    std::optional<QString> selectedAccessId_;
    bool busy_ = false;
};

// The screen of the route "myPlans": the user's entitlements, enabled ones first, and the
// switch to another enabled one.
class MyPlansPage : public QWidget {
    Q_OBJECT
public:
    explicit MyPlansPage(MyPlansPageContext context, QWidget* parent = nullptr);

    [[nodiscard]] MyPlansPageState& state() { return *state_; }

private:
    QWidget* buildBody();
    void renderRows();

    MyPlansPageState* state_;
    QProgressBar* progress_ = nullptr;
    QWidget* progressGap_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
};

}  // namespace kestro::membership
