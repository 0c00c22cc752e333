#pragma once

#include "app/connection/pages/connect_ring.h"
#include "app/ui_kit/app_theme.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QKeyEvent;
class QLabel;
class QGraphicsOpacityEffect;

namespace kestro::ui_kit {
class GlowButton;
}

namespace kestro::connection {

// How the connect button looks for a status word.
struct ConnectLook {
    bool active = false;  // full colour and full opacity
    int dashCount = 12;
    bool spinning = false;
    bool reverse = false;
    double opacity = 0.5;
    bool glow = false;

    bool operator==(const ConnectLook&) const = default;
};

// `connectedSeen`: the controller was connected at the home screen's last update.
[[nodiscard]] ConnectLook connectLookFor(const QString& statusWord, bool connectedSeen);
// The colour of the routing scope in a theme.
[[nodiscard]] QColor scopeColor(ui_kit::ThemeKind kind, bool global);
// The power icon in `color`, in place of a connection image.
QLabel* connectFallbackIcon(const QColor& color, QWidget* parent = nullptr);
// Enter, the keypad's Enter or Select going down presses the button once: true when handled.
bool onConnectKey(const QKeyEvent& event, const std::function<void()>& press);
// The line above the button when the tunnel is up but the internet test failed.
[[nodiscard]] bool internetWarningShown(bool connectedSeen, int tunnelStatusSeen,
                                        bool disconnectOnTestFail);
// The keys tried for the status text, most specific first.
[[nodiscard]] QStringList statusTextKeys(const QString& statusWord, const QString& tunnelMethod,
                                         const QString& scope);
QWidget* internetWarningLine(QWidget* parent = nullptr);

// What the button shows, from the home screen's state.
struct ConnectButtonState {
    QString statusWord = QStringLiteral("disconnected");
    bool connectedSeen = false;
    bool globalScope = false;
    // None while the connection image is being resolved; an empty path when there is none.
    std::optional<std::optional<QString>> connectionImage;
};

// The round button with its glow, ring and connection image.
class ConnectButton : public QWidget {
    Q_OBJECT
public:
    explicit ConnectButton(std::function<void()> onPress, QWidget* parent = nullptr);

    void apply(const ConnectButtonState& state);

    [[nodiscard]] ConnectRing* ring() const { return ring_; }
    [[nodiscard]] ui_kit::GlowButton* face() const { return face_; }
    [[nodiscard]] const ConnectLook& look() const { return look_; }
    [[nodiscard]] bool showsFallbackIcon() const;
    [[nodiscard]] double contentOpacity() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showImage(const std::optional<std::optional<QString>>& image, const QColor& color);

    std::function<void()> onPress_;
    ui_kit::GlowButton* face_;
    ConnectRing* ring_;
    QWidget* content_;
    QGraphicsOpacityEffect* fade_;
    ConnectLook look_;
    std::optional<std::optional<QString>> shownImage_;
    QColor shownColor_;
    bool fallback_ = true;
};

}  // namespace kestro::connection
