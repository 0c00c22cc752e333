#pragma once

#include <QString>

#include <functional>

namespace kestro::host {

// Shows a notice to the user at once: through the desktop's notification service on the
// session bus, else as the tray icon's message.
class UserNotifier {
public:
    using TrayMessage = std::function<void(const QString& title, const QString& body)>;

    virtual ~UserNotifier() = default;
    virtual void notify(const QString& identifier, const QString& title, const QString& body) = 0;
};

class DesktopNotifier : public UserNotifier {
public:
    // `trayMessage` is the fallback; without one the notice is only logged.
    explicit DesktopNotifier(TrayMessage trayMessage = {});
    void notify(const QString& identifier, const QString& title, const QString& body) override;

private:
    TrayMessage trayMessage_;
};

}  // namespace kestro::host
