#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLineEdit;
class QBoxLayout;
class QPushButton;

namespace kestro::account {
class UserModel;
}
namespace kestro::core {
class Navigator;
}

namespace kestro::membership {

struct AgentPageContext {
    QPointer<account::UserModel> user;
    // The rewards page's section scroller; empty: the page was opened by route.
    std::function<void(const QString&)> onBack;
    // Where its dialogs go; unset: the root navigator.
    std::function<core::Navigator*()> navigator;
};

// The page of route "agentPage": the reseller's wallet address and contact e-mail.
class AgentPage : public QWidget {
    Q_OBJECT
public:
    explicit AgentPage(AgentPageContext context, QWidget* parent = nullptr);

    // Puts the stored record, or the user's e-mail, into the form once.
    void fillAgentForm();
    // Sends the two fields as they are; nothing while a save runs.
    void saveAgentDetails();

    [[nodiscard]] bool busy() const { return busy_; }
    [[nodiscard]] bool formFilled() const { return formFilled_; }
    [[nodiscard]] bool withdrawalOffered() const { return withdrawalOffered_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    [[nodiscard]] core::Navigator* navigator() const;
    void onWithdraw();
    void placeButtons();

    AgentPageContext context_;
    bool busy_ = false;
    bool formFilled_ = false;
    bool withdrawalOffered_;
    QLineEdit* wallet_ = nullptr;
    QLineEdit* email_ = nullptr;
    QPushButton* share_ = nullptr;
    QPushButton* withdraw_ = nullptr;
    QBoxLayout* buttonRow_ = nullptr;
};

}  // namespace kestro::membership
