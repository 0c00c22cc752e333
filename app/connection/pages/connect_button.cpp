/*
 * Turns the home screen's state into the look of a round connect button. The constructor nests the
 * widgets from the inside out: image content, ring, glowing face, then a layout that centres the
 * face. `apply` derives a `ConnectLook` from the status word and passes it to the ring, the glow
 * and the opacity effect, and `showImage` swaps the content only when its inputs changed. Clicks
 * and Enter both end in `onPress_`.
 */
#include "app/connection/pages/connect_button.h"

#include "app/core/config/translator.h"
#include "app/ui_kit/formatters.h"
#include "app/ui_kit/future_asset_image.h"
#include "app/ui_kit/glow_button.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/plain_text.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace kestro::connection {

namespace {

constexpr uint kConnectPowerIcon = ui_kit::icons::kPowerSettingsNew;
constexpr int kConnectPowerIconSize = 80;
constexpr uint kConnectWarningIcon = ui_kit::icons::kSignalWifiStatusbarConnectedNoInternet4;
constexpr QRgb kConnectWarningColor = 0xFFFBC02D;
constexpr int kConnectWarningTextSize = 12;
constexpr double kConnectGlowSpread = 20;

bool isWord(const QString& word, const char* name) { return word == QLatin1String(name); }

// Wraps a path that is already known in a task, the form in which `showImage` hands it to
// `futureAssetImage`; it finishes without waiting for anything.
QCoro::Task<std::optional<QString>> readyConnectImage(std::optional<QString> path) {
    co_return path;
}

}  // namespace

// For example, "connecting" with `connectedSeen` true spins at full opacity without a glow, while
// with it false the opacity is 0.5. "disconnecting" spins in reverse at 0.5. A word outside these
// four gives the resting look: 12 dashes, no spin, no glow.
ConnectLook connectLookFor(const QString& statusWord, bool connectedSeen) {
    const bool connected = isWord(statusWord, "connected");
    const bool reconnecting = isWord(statusWord, "reconnecting");
    const bool connecting = isWord(statusWord, "connecting");
    const bool disconnecting = isWord(statusWord, "disconnecting");
    ConnectLook look;
    look.active = connected || reconnecting || (connectedSeen && connecting);
    look.dashCount = connected ? 30 : 12;
    look.spinning = connecting || reconnecting || disconnecting;
    look.reverse = disconnecting;
    look.opacity = look.active ? 1.0 : 0.5;
    look.glow = connected || reconnecting;
    return look;
}

QColor scopeColor(ui_kit::ThemeKind kind, bool global) {
    if (kind == ui_kit::ThemeKind::Dark) return QColor::fromRgba(global ? 0xFFF76525 : 0xFF0EBA6C);
    return QColor::fromRgba(global ? 0xFFF8B500 : 0xFFEB363A);
}

QLabel* connectFallbackIcon(const QColor& color, QWidget* parent) {
    auto* icon =
        ui_kit::MaterialIcons::label(kConnectPowerIcon, kConnectPowerIconSize, color, parent);
    icon->setObjectName(QStringLiteral("connectFallbackIcon"));
    return icon;
}

// An empty `press` still counts as handled, so the result depends on the key alone.
bool onConnectKey(const QKeyEvent& event, const std::function<void()>& press) {
    if (!ui_kit::isEnterKeyDown(event)) return false;
    if (press) press();
    return true;
}

// Only a negative `tunnelStatusSeen` counts as a failed test; 0 and above keep the line hidden.
bool internetWarningShown(bool connectedSeen, int tunnelStatusSeen, bool disconnectOnTestFail) {
    return connectedSeen && tunnelStatusSeen < 0 && !disconnectOnTestFail;
}

// For "connected", method "x" and scope "global" the keys are "connected_x", "connected_global"
// and "connected".
QStringList statusTextKeys(const QString& statusWord, const QString& tunnelMethod,
                           const QString& scope) {
    return {statusWord + QLatin1Char('_') + tunnelMethod, statusWord + QLatin1Char('_') + scope,
            statusWord};
}

QWidget* internetWarningLine(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("internetWarning"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    const QColor color = QColor::fromRgba(kConnectWarningColor);
    row->addStretch(1);
    row->addWidget(
        ui_kit::MaterialIcons::label(kConnectWarningIcon, kConnectWarningTextSize + 4, color));
    auto* text = ui_kit::plainLabel(
        core::Translator::instance().translate(QStringLiteral("internet_unverified")));
    QFont font = text->font();
    font.setPixelSize(kConnectWarningTextSize);
    font.setBold(true);
    text->setFont(font);
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, color);
    text->setPalette(palette);
    row->addWidget(text);
    row->addStretch(1);
    return line;
}

ConnectButton::ConnectButton(std::function<void()> onPress, QWidget* parent)
    : QWidget(parent), onPress_(std::move(onPress)) {
    setObjectName(QStringLiteral("connectButton"));
    const bool dark = ui_kit::currentTheme().isDark();
    const int side = ConnectRing::sizeFor(dark);
    // The content comes first because the ring takes it in its constructor, and the face in turn
    // takes the ring.
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("connectImage"));
    auto* contentLayout = new QVBoxLayout(content_);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    fade_ = new QGraphicsOpacityEffect(content_);
    fade_->setOpacity(look_.opacity);
    content_->setGraphicsEffect(fade_);

    ConnectRing::Look ring;
    ring.color = scopeColor(ui_kit::currentTheme().kind(), false);
    ring_ = new ConnectRing(dark, ring, content_);
    // The ring and the image inside it let mouse events through, so a click on the picture reaches
    // the face.
    ring_->setAttribute(Qt::WA_TransparentForMouseEvents);
    face_ = new ui_kit::GlowButton(QSize(side, side), Qt::transparent, 0, ring_, [this] {
        if (onPress_) onPress_();
    });
    face_->setObjectName(QStringLiteral("connect_button"));
    // The key handling in `eventFilter` needs the face to hold focus; this policy lets it take
    // focus by Tab and by click.
    face_->setFocusPolicy(Qt::StrongFocus);
    face_->useSpreadGlow(int(kConnectGlowSpread));
    face_->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(face_, 0, Qt::AlignCenter);
    // The default state gives the ring, the glow and the fallback icon their values before a
    // caller first applies a real state.
    apply({});
}

bool ConnectButton::eventFilter(QObject* watched, QEvent* event) {
    if (watched == face_ && event->type() == QEvent::KeyPress) {
        // Returning true stops the event here, so the face does not see an Enter that has already
        // pressed the button.
        if (onConnectKey(*static_cast<QKeyEvent*>(event), onPress_)) return true;
    }
    // Only Enter and Select press it: Space, which presses other buttons, does nothing here.
    if (watched == face_ &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        return true;
    }
    if (watched == face_ &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        face_->update();
    }
    return QWidget::eventFilter(watched, event);
}

void ConnectButton::apply(const ConnectButtonState& state) {
    look_ = connectLookFor(state.statusWord, state.connectedSeen);
    QColor color = scopeColor(ui_kit::currentTheme().kind(), state.globalScope);
    // The effect on `content_` dims only the image, so the ring carries the same opacity as alpha
    // in its own colour. The glow and the fallback icon take the undimmed `color`.
    QColor ringColor = color;
    ringColor.setAlphaF(look_.opacity);
    ring_->setLook({ringColor, look_.dashCount, look_.spinning, look_.reverse});
    face_->setSpreadGlow(look_.glow ? color : QColor(Qt::transparent),
                         look_.glow ? kConnectGlowSpread : 0);
    fade_->setOpacity(look_.opacity);
    showImage(state.connectionImage, color);
}

void ConnectButton::showImage(const std::optional<std::optional<QString>>& image,
                              const QColor& color) {
    // Repeated `apply` calls with the same image and colour keep the existing widget; the count
    // check makes sure that an empty layout is filled.
    if (image == shownImage_ && color == shownColor_ && content_->layout()->count() > 0) return;
    shownImage_ = image;
    shownColor_ = color;
    // `takeAt` gives up ownership of the layout item, so it is deleted here, while its widget
    // waits for the event loop.
    while (auto* item = content_->layout()->takeAt(0)) {
        if (auto* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    // The space inside the ring, less 10: 140 - 2 * 10 - 10 = 110 in the dark theme, 134 - 2 * 6 -
    // 10 = 112 in the light one.
    const int box = ConnectRing::sizeFor(ui_kit::currentTheme().isDark()) -
                    2 * int(ConnectRing::strokeWidthFor(ui_kit::currentTheme().isDark())) - 10;
    // An image still being resolved, one resolved to nothing and an empty path all lead to the
    // fallback icon. Past this check `**image` can be read.
    const bool hasPath = image && *image && !(*image)->isEmpty();
    fallback_ = !hasPath;
    if (!hasPath) {
        content_->layout()->addWidget(connectFallbackIcon(color));
        return;
    }
    auto* picture = ui_kit::futureAssetImage(
        readyConnectImage(**image),
        [color](QWidget* parent) -> QWidget* { return connectFallbackIcon(color, parent); }, {},
        QSize(box, box));
    content_->layout()->addWidget(picture);
}

bool ConnectButton::showsFallbackIcon() const { return fallback_; }

double ConnectButton::contentOpacity() const { return fade_->opacity(); }

}  // namespace kestro::connection
