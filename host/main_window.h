#pragma once

#include <QMainWindow>

#include <memory>

namespace kestro::engine {
class EngineView;
class Messenger;
class PluginRegistry;
}  // namespace kestro::engine

namespace kestro::host {

class AppLinksPlugin;
class HostStrings;
struct HostProfile;
class VPNPlugin;

// The only window: it shows the engine's view, which the application draws into.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    [[nodiscard]] engine::EngineView* engineView() const { return engineView_; }
    [[nodiscard]] AppLinksPlugin* appLinks() const { return appLinks_.get(); }

    // Installs the engine view (keeping the frame), the plug-ins and the VPN and update
    // channels, made from the profile read at start. `vpn` null: the process-wide plug-in.
    void awake(engine::Messenger* messenger, engine::PluginRegistry* registry,
               const HostProfile& profile, const HostStrings& strings, VPNPlugin* vpn = nullptr);

private:
    engine::EngineView* engineView_ = nullptr;
    std::unique_ptr<AppLinksPlugin> appLinks_;
};

}  // namespace kestro::host
