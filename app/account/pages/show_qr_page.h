#pragma once

#include "app/core/base/json.h"

#include <QCoroTask>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <optional>

class QPushButton;
class QStackedWidget;

namespace kestro::core {
class Navigator;
}

namespace kestro::account {

class QrCodeView;
class UserModel;

// Asks whether the device that scanned a shown code may sign in to the account; true when
// the user allows it. A tap beside the question does not close it.
QCoro::Task<std::optional<bool>> askQrDeviceApproval(core::Navigator& navigator, core::Json device);

// The page of route "qrLoginDisplay", on a signed-in device: a QR code of a token tied to
// the account, which another device scans from its login page. When that device asks, the
// user approves or rejects it here.
class ShowQrPage : public QWidget {
    Q_OBJECT
public:
    explicit ShowQrPage(UserModel* model, QWidget* parent = nullptr);
    ~ShowQrPage() override;

    [[nodiscard]] const QString& token() const { return token_; }
    [[nodiscard]] bool generating() const { return generating_; }
    [[nodiscard]] bool expired() const { return expired_; }
    [[nodiscard]] bool completed() const { return completed_; }
    [[nodiscard]] bool asking() const { return asking_; }
    [[nodiscard]] bool polling() const { return pollTimer_ && pollTimer_->isActive(); }

    // A new token for the account, shown and polled.
    QCoro::Task<> startShowQr();
    // One tick of the status poll; it does not wait for the previous one.
    void pollShownQrOnce();
    // Asks the user whether the device that scanned the code may sign in.
    QCoro::Task<> askQrApproval(core::Json device);
    // Sends "approve" or "reject".
    QCoro::Task<> sendQrDecision(QString action);

private:
    void startPoll();
    void stopPoll();
    void render();

    QPointer<UserModel> model_;
    QString token_;
    bool generating_ = false;
    bool expired_ = false;
    bool completed_ = false;
    bool asking_ = false;
    int generation_ = 0;
    // Counts the questions asked about the shown code; a status answer to a poll sent
    // before the latest question describes a state that question has moved on from.
    int questions_ = 0;
    QPointer<QTimer> pollTimer_;

    QStackedWidget* views_ = nullptr;
    QWidget* codePanel_ = nullptr;
    QWidget* successView_ = nullptr;
    QStackedWidget* codeArea_ = nullptr;
    QrCodeView* code_ = nullptr;
    QPushButton* expiredCover_ = nullptr;
    QPushButton* refresh_ = nullptr;
};

}  // namespace kestro::account
