#pragma once

#include "app/core/base/json.h"
#include "app/core/base/result.h"
#include "app/service/host_discovery.h"

#include <QCoroTask>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace kestro::account {
class UserModel;
}
namespace kestro::membership {
class AccessModel;
}
namespace kestro::connection {
class NodeController;
}
namespace kestro::platform {
class Clipboard;
}
namespace kestro::ui_kit {
struct AppDialogOptions;
}

namespace kestro::service {

// The models the panel reloads after a change; any may be null (then that step is skipped).
struct BrainPanelModels {
    account::UserModel* user = nullptr;
    membership::AccessModel* access = nullptr;
    connection::NodeController* nodes = nullptr;
};

// What the panel calls outside itself. defaultBrainPorts gives the real calls of the current
// execution context; tests replace single ones.
struct BrainPorts {
    std::function<ProbeTask(QString host, std::function<void(const core::Json&)> onResult)>
        probeHost;
    std::function<QCoro::Task<HostOutcome>(std::function<QCoro::Task<>()> onClaim,
                                           HostDiscovery::FailuresCallback onFailures, bool pinned)>
        discoverHosts;
    std::function<QCoro::Task<QStringList>(QString page)> fetchNeedlePage;
    std::function<QCoro::Task<std::optional<QString>>()> tunnelVersion;
    std::function<QCoro::Task<>()> disconnectVpn;
    std::function<void()> clearApiFreshness;
    std::function<QCoro::Task<std::optional<core::Error>>()> fetchRemoteConfig;
    // Registers the secure-storage configuration of the current brand key again.
    std::function<void()> registerSecureStore;
    std::function<QCoro::Task<>()> loadTranslations;
    // Waits 5 s at most for the public-IP information.
    std::function<QCoro::Task<>()> awaitIpInfo;
    // The attribution pairs read from the clipboard at start; none by default.
    std::function<QMap<QString, QString>()> clipboardData = [] { return QMap<QString, QString>{}; };
};
[[nodiscard]] BrainPorts defaultBrainPorts(const BrainPanelModels& models);

struct BrainPanelLimits {  // tests pass shorter ones
    std::chrono::milliseconds refresh = std::chrono::seconds(3);
    std::chrono::milliseconds navigatorPoll = std::chrono::milliseconds(500);
    int navigatorPolls = 60;
};

struct BrainPageState {
    std::optional<QString> coreVersion;  // once the tunnel core answered
    bool coreVersionArrived = false;
    bool busy = false;
    bool needleRunning = false;  // the needle button's progress
    QSet<QString> pagesUnderTest;
};

// The administrators' diagnostics: what the client knows of itself, its device and network,
// every candidate API host and host-list page with their tests, and the run-time override of
// the API host and the brand key. Shown by the version page below its own content.
class BrainPanel : public QWidget {
    Q_OBJECT
public:
    explicit BrainPanel(BrainPanelModels models,
                        std::shared_ptr<platform::Clipboard> clipboard = {},
                        std::optional<BrainPorts> ports = std::nullopt,
                        BrainPanelLimits limits = {}, QWidget* parent = nullptr);
    ~BrainPanel() override;

    [[nodiscard]] const BrainPageState& state() const { return state_; }
    [[nodiscard]] BrainPorts& ports() { return ports_; }
    [[nodiscard]] bool refreshTimerActive() const;

    // A repaint every few seconds while a host probe runs; it stops itself when none does.
    void startBrainRefreshTimer();
    // The needle test of `page`, or of the needle field without one.
    QCoro::Task<> runNeedleTest(std::optional<QString> page = std::nullopt);
    // The override of the API host (the URL field) and the brand key (the brand field).
    QCoro::Task<> applyBrainChange();
    // Applies the brand field and reloads what depends on the host and the brand.
    QCoro::Task<> applyBrainSettings();
    // The failure dialog of a change: the failed results' messages, else the key's text.
    void showHostChangeFailedDialog(const QString& messageKey,
                                    const std::vector<core::Json>& failures = {});

signals:
    // The end of one application of the settings; false when it failed.
    void settingsApplied(bool applied);

private:
    void rebuild();
    void buildForm();
    void updateForm();
    void updateNeedleTest();
    void onOpened();
    [[nodiscard]] bool stillShown() const;
    void showDialog(ui_kit::AppDialogOptions options);
    void showErrorDialog(const QString& title, const QString& message);
    QCoro::Task<> runHostTest(QString host);
    QCoro::Task<> applyOverrideHost(QString host);
    QCoro::Task<> rediscoverHosts();
    // Reloads what depends on the host and the brand; needs nothing of the panel.
    static QCoro::Task<> reloadUserData(BrainPanelModels models, BrainPorts ports);
    void setBusy(bool busy);
    void setNeedleRunning(bool running);
    void copy(const QString& text);

    QWidget* infoSection(QVBoxLayout* column);
    void addInfoHeader(QVBoxLayout* column, const char* key, const char* fallback);
    void addInfoRow(QVBoxLayout* column, const QString& label, const QString& value);
    void addHostRow(QVBoxLayout* column, const QString& host, bool test, bool busy);
    void addNeedleRow(QVBoxLayout* column, const QString& page);
    void addHostLists(QVBoxLayout* column);

    BrainPanelModels models_;
    std::shared_ptr<platform::Clipboard> clipboard_;
    BrainPorts ports_;
    BrainPanelLimits limits_;
    BrainPageState state_;
    QLineEdit* urlField_;
    QLineEdit* needleField_;
    QLineEdit* brandField_;
    QWidget* section_ = nullptr;  // the section being built
    QWidget* infoBox_ = nullptr;
    QWidget* form_ = nullptr;
    QWidget* listsBox_ = nullptr;
    QWidget* needleBox_ = nullptr;
    QLabel* formTitle_ = nullptr;
    QLabel* urlLabel_ = nullptr;
    QLabel* brandLabel_ = nullptr;
    QLabel* needleHeader_ = nullptr;
    QLabel* needleLabel_ = nullptr;
    QPushButton* changeButton_ = nullptr;
    QWidget* changeSpinner_ = nullptr;
    QPushButton* needleButton_ = nullptr;
    QWidget* needleSpinner_ = nullptr;
    QPointer<QTimer> refreshTimer_;
};

}  // namespace kestro::service
