#pragma once

#include "app/core/base/json.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace kestro::account {

class LoginPage;
struct LoginQrState;
class QrCodeView;

// The QR tab of the login page, for a device that is not signed in: it shows a code for a
// signed-in device to scan ("show"), or scans the code a signed-in device shows ("scan"),
// then polls the token until it is confirmed, and signs in with it. Its state is the page's
// `LoginQrState`; every start raises its generation, so older outcomes do nothing.
class LoginQrTab : public QWidget {
    Q_OBJECT
public:
    explicit LoginQrTab(LoginPage& page, QWidget* parent = nullptr);

    // A new token in mode "device", shown and polled.
    QCoro::Task<> startQrDisplay();
    // Opens the scanner and asks the device that shows the scanned code to let this one in.
    QCoro::Task<> scanQrForLogin();
    // One tick of the status poll; nothing while the previous one is open.
    void pollLoginQrOnce();
    // The token ended ("qr_expired" or "qr_declined") in `generation`.
    void endLoginQr(const QString& key, int generation);
    // The token was confirmed in `generation`; the devices page comes first when the account
    // is at its device limit.
    void onLoginQrConfirmed(int generation, bool linkRequired, core::Json devices);

    // The two sub-tabs.
    void selectShowMode();
    void selectScanMode();

    void render();

private:
    [[nodiscard]] LoginQrState& qr();
    [[nodiscard]] bool pageShown() const;
    void stopPoll();
    void startPoll();
    QWidget* buildShowView();
    QWidget* buildScanView();

    QPointer<LoginPage> page_;
    QPushButton* showTab_ = nullptr;
    QPushButton* scanTab_ = nullptr;
    QStackedWidget* views_ = nullptr;
    QWidget* showView_ = nullptr;
    QWidget* scanView_ = nullptr;
    QStackedWidget* codeArea_ = nullptr;
    QWidget* codeBox_ = nullptr;
    QrCodeView* code_ = nullptr;
    QPushButton* expiredCover_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QWidget* waitingBox_ = nullptr;
    QWidget* idleBox_ = nullptr;
    QLabel* scanMessage_ = nullptr;
};

}  // namespace kestro::account
