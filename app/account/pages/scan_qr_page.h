#pragma once

#include "app/core/base/json.h"
#include "app/platform/qr_scanner.h"

#include <QCoroTask>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace kestro::account {

class UserModel;

// The page of route "qrLoginScanner": reads a QR sign-in code with the camera. With the
// argument "returnToken" it closes with the token as its result (the login page signs in
// with it); without, on a signed-in device, it confirms the token for the account, which
// lets the device that shows the code in.
class ScanQrPage : public QWidget {
    Q_OBJECT
public:
    ScanQrPage(UserModel* model, const QVariantMap& arguments,
               std::unique_ptr<platform::QrScanner> scanner, QWidget* parent = nullptr);
    ~ScanQrPage() override;

    // The scanner settings this page starts with.
    [[nodiscard]] static platform::QrScannerOptions scannerOptions();

    [[nodiscard]] bool returnsToken() const { return returnToken_; }
    [[nodiscard]] bool processing() const { return processing_; }
    [[nodiscard]] bool completed() const { return completed_; }
    [[nodiscard]] bool cameraStarted() const { return cameraStarted_; }
    [[nodiscard]] std::optional<platform::CameraFailure> cameraError() const {
        return cameraError_;
    }
    [[nodiscard]] bool hintVisible() const { return hintVisible_; }
    [[nodiscard]] const std::optional<QString>& lastToken() const { return lastToken_; }
    [[nodiscard]] const core::Json& scannedDevice() const { return scannedDevice_; }

    // One detection of the scanner: the texts of the codes in one frame.
    void onQrScanned(const QStringList& texts);

private:
    void onCameraStarted();
    void onCameraFailed(platform::CameraFailure failure);
    QCoro::Task<> confirmScanned(QString token);
    void finishWithToken(const QString& token);
    void openSettings();
    void render();
    QWidget* buildScannerLayers();
    QWidget* buildErrorView();
    QWidget* buildOverlay();

    QPointer<UserModel> model_;
    bool returnToken_ = false;
    std::unique_ptr<platform::QrScanner> scanner_;
    bool processing_ = false;
    bool completed_ = false;
    bool cameraStarted_ = false;
    std::optional<platform::CameraFailure> cameraError_;
    bool hintVisible_ = false;
    std::optional<QString> lastToken_;
    core::Json scannedDevice_ = core::Json::object();
    QPointer<QTimer> hintTimer_;

    QStackedWidget* views_ = nullptr;
    QWidget* layers_ = nullptr;
    QWidget* preview_ = nullptr;
    QWidget* errorView_ = nullptr;
    QLabel* errorText_ = nullptr;
    QPushButton* settingsButton_ = nullptr;
    QWidget* overlay_ = nullptr;
    QWidget* hint_ = nullptr;
    QWidget* progress_ = nullptr;
    QWidget* successView_ = nullptr;
};

}  // namespace kestro::account
