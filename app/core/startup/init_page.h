#pragma once

#include "app/core/base/json.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QWidget>

#include <chrono>
#include <optional>
#include <vector>

class QFile;
class QLabel;
class QProgressBar;
class QTimer;

namespace kestro::core {

struct InitLimits {  // tests pass shorter ones
    std::chrono::milliseconds vpnAccess = std::chrono::seconds(30);
    std::chrono::milliseconds stuck = std::chrono::seconds(60);
    std::chrono::milliseconds initialData = std::chrono::seconds(5);
    std::chrono::milliseconds notificationPermission = std::chrono::seconds(30);
    std::chrono::milliseconds launchAdPoll = std::chrono::milliseconds(500);
    int launchAdPolls = 120;
    std::chrono::milliseconds fileRetryPause = std::chrono::seconds(1);
};
[[nodiscard]] InitLimits& initLimits();

// The "/init" route: a splash with a progress bar while the start sequence brings the
// native side up, restores stored data, finds a host, loads the first data and opens the
// first screen.
class InitPage : public QWidget {
    Q_OBJECT
public:
    explicit InitPage(QWidget* parent = nullptr);
    ~InitPage() override;

    [[nodiscard]] int progressSteps() const { return progressSteps_; }
    [[nodiscard]] const std::optional<QString>& statusMessage() const { return statusMessage_; }
    [[nodiscard]] bool loadingData() const { return loadingData_; }
    // The bar's fraction: a tenth per step, full from ten steps on.
    [[nodiscard]] static double progressFraction(int steps);
    [[nodiscard]] static QString progressText(int steps);

    void refreshInitScreen();
    void setStatusMessage(std::optional<QString> message);
    void cancelStuckTimer();
    // Set first by loadInitData, which runs at most once per page.
    [[nodiscard]] bool beginLoadingData();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void onStuck();
    void showStuckMessage();

    int progressSteps_ = 0;
    std::optional<QString> statusMessage_;
    std::optional<QString> stuckStage_;  // set while the stuck message is shown
    bool loadingData_ = false;
    bool started_ = false;
    QTimer* stuckTimer_;
    QProgressBar* progress_;
    QLabel* percentage_;
    QLabel* status_;
};

// The file an older version kept under the brand key in `directory`, when the key can name
// one: 1 to 64 letters, digits, "_" and "-", and not the name of a file this program keeps
// there (an administrator types the key).
[[nodiscard]] std::optional<QString> obsoleteBrandFilePath(const QString& directory,
                                                           const QString& key);

// The native part of start-up: VPN access when allowed, then "initialize", "init" and
// "get_status".
QCoro::Task<> initNativeBridge(QPointer<InitPage> page);
// The whole start sequence the page runs after its first frame.
QCoro::Task<> runInitSequence(QPointer<InitPage> page);
QCoro::Task<> loadInitData(QPointer<InitPage> page, std::vector<Json> failures = {});
QCoro::Task<> goToStartScreen(QPointer<InitPage> page, std::vector<Json> failures);
// Deletes `path` if it exists, trying again after platform errors.
QCoro::Task<> deleteFileWithRetry(QString path, int retries = 5);
// Adds the built-in public root (ISRG Root X2) to the TLS trust store.
void installLegacyRootCertificate();
// Host failures as the consent dialog carries them, and back.
[[nodiscard]] QVariantList failuresAsVariants(const std::vector<Json>& failures);
[[nodiscard]] std::vector<Json> failuresFromVariants(const QVariantList& list);
// "2026-01-02 10:20:30.123456Z": the stored form of the launch and install times.
[[nodiscard]] QString utcTimestampText(const QDateTime& time);

}  // namespace kestro::core
