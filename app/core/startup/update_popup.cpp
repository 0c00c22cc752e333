/*
 * Shows the installer popup and drives the installation behind it. Once the popup has first been
 * shown, a signal starts the install coroutine, which prepares a folder, downloads the installer
 * with its signature and hands it to the native side. Progress and failures come back through the
 * popup's methods, which change its state and call one rebuild that refreshes texts, ring and
 * button visibility. The coroutine can outlive the popup, so it holds a guarded pointer and tests
 * it after each wait.
 */
#include "app/core/startup/update_popup.h"

#include "app/core/base/guarded_spawn.h"
#include "app/core/config/translator.h"
#include "app/core/startup/update_check.h"
#include "app/engagement/link_opener.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/dialog_overlay.h"
#include "app/ui_kit/plain_text.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

namespace kestro::core {

namespace {

constexpr QRgb kPopupGrey200 = 0xFFEEEEEE;
constexpr QRgb kPopupLightRing = 0xFFF8B500;
constexpr QRgb kPopupDarkRing = 0xFF0EBA6C;
constexpr int kPopupRingSize = 125;
const QString kUpdateLinkEvent = QStringLiteral("launch_url_update");

QString popupText(const QString& key) { return Translator::instance().translate(key); }

// A determinate circular progress indicator.
class UpdateProgressRing : public QWidget {
public:
    UpdateProgressRing(QColor color, QWidget* parent) : QWidget(parent), color_(color) {
        setFixedSize(kPopupRingSize, kPopupRingSize);
    }
    void setValue(double value) {
        // Limited to 0 through 1, so a report beyond the expected total cannot draw more than a
        // full circle.
        value_ = std::clamp(value, 0.0, 1.0);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The pen is 4 wide and reaches 2 beyond its path, so an inset of 3 keeps the stroke from
        // being cut at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(3, 3, -3, -3);
        QPen track(QColor(color_.red(), color_.green(), color_.blue(), 60), 4);
        painter.setPen(track);
        painter.drawEllipse(box);
        QPen arc(color_, 4);
        arc.setCapStyle(Qt::FlatCap);
        painter.setPen(arc);
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. Starting at
        // 90 * 16 puts the start at the top and the minus sign turns it clockwise: a value of 0.25
        // spans -1440, a quarter circle.
        painter.drawArc(box, 90 * 16, -static_cast<int>(value_ * 360 * 16));
    }

private:
    QColor color_;
    double value_ = 0;
};

QPushButton* popupTextButton(QWidget* parent, const QString& name) {
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setFont(ui_kit::appFont(20, QFont::Bold));
    button->setStyleSheet(QStringLiteral("color: %1; border: none;")
                              .arg(ui_kit::cssColor(ui_kit::currentTheme().accentColor())));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

void openUpdateLink(const QString& link) {
    engagement::OpenLinkOptions options;
    options.eventType = kUpdateLinkEvent;
    // Link and options go in as parameters by value, so the coroutine owns them after this
    // function has returned.
    spawnGuarded([](QString to, engagement::OpenLinkOptions how) -> QCoro::Task<> {
        auto opening = engagement::openLink(to, std::move(how));
        co_await opening;
    }(link, options));
}

}  // namespace

UpdatePopup::UpdatePopup(QString title, QString downloadLink,
                         std::chrono::milliseconds webDownloadAfter, QWidget* parent)
    : QFrame(parent),
      downloadLink_(std::move(downloadLink)),
      timer_(new QTimer(this)),
      title_(ui_kit::plainLabel(std::move(title), this)),
      percentLabel_(ui_kit::plainLabel(this)),
      message_(ui_kit::plainLabel(this)),
      dismiss_(popupTextButton(this, QStringLiteral("update_popup_dismiss"))),
      webDownload_(popupTextButton(this, QStringLiteral("update_web_download"))) {
    setObjectName(QStringLiteral("update_popup"));
    const auto& theme = ui_kit::currentTheme();
    setStyleSheet(QStringLiteral("#update_popup { background: %1; border-radius: 8px; }")
                      .arg(ui_kit::cssColor(QColor::fromRgba(kPopupGrey200))));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(0);
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    ui_kit::TextStyle{26, QFont::Bold, theme.accentColor()}.applyTo(title_);
    column->addWidget(title_);
    column->addSpacing(30);
    auto* ring = new UpdateProgressRing(
        QColor::fromRgba(theme.isDark() ? kPopupDarkRing : kPopupLightRing), this);
    // Kept before the rebuild at the end of the constructor, which casts this pointer back to the
    // ring type.
    ring_ = ring;
    auto* ringLayout = new QVBoxLayout(ring);
    percentLabel_->setObjectName(QStringLiteral("update_percent"));
    percentLabel_->setAlignment(Qt::AlignCenter);
    // Dark on the popup's light grey in both looks.
    ui_kit::TextStyle{15, QFont::Bold, QColor(Qt::black)}.applyTo(percentLabel_);
    ringLayout->addWidget(percentLabel_);
    column->addWidget(ring, 0, Qt::AlignHCenter);
    column->addSpacing(15);
    message_->setObjectName(QStringLiteral("update_message"));
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    ui_kit::TextStyle{16, QFont::Bold, QColor(Qt::black)}.applyTo(message_);
    column->addWidget(message_);
    column->addSpacing(15);
    column->addWidget(dismiss_, 0, Qt::AlignHCenter);
    column->addSpacing(15);
    column->addWidget(webDownload_, 0, Qt::AlignHCenter);
    connect(dismiss_, &QPushButton::clicked, this,
            [this] { ui_kit::DialogOverlay::closeFrom(this, std::nullopt); });
    connect(webDownload_, &QPushButton::clicked, this, [this] { openUpdateLink(downloadLink_); });
    timer_->setSingleShot(true);
    // The single-shot timer is no longer active when it fires, so this rebuild reveals the web
    // download button.
    connect(timer_, &QTimer::timeout, this, &UpdatePopup::rebuild);
    // Has to run before the first rebuild, which would show the web download button at once if the
    // timer were idle.
    timer_->start(webDownloadAfter);
    connect(this, &UpdatePopup::firstFrameShown, this,
            [this] { spawnGuarded(installUpdate(QPointer<UpdatePopup>(this))); });
    rebuild();
}

bool UpdatePopup::timerRunning() const { return timer_->isActive(); }

// A total of zero or less, as Qt gives for an unknown size, leaves the last percent standing. With
// 30 of 120 bytes received, the percent becomes 25.
void UpdatePopup::reportProgress(qint64 received, qint64 total) {
    if (total <= 0) return;
    percent_ = double(received) / double(total) * 100.0;
    rebuild();
}

void UpdatePopup::stopTimer() { timer_->stop(); }

// The optional has three states: empty before any failure, true while the link waits to be opened,
// false once it was. The test asks whether a value is present, not whether it is true, so a second
// failure does not open the link again.
void UpdatePopup::fail(const QString& key) {
    if (!openLinkOnce_) openLinkOnce_ = true;
    messageKey_ = key;
    failed_ = true;
    rebuild();
}

void UpdatePopup::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    // A popup that is hidden and shown again must not start a second installation.
    if (!firstFrame_) return;
    firstFrame_ = false;
    // Put off to the event loop, so the installation starts after the show event has been handled.
    // With the popup as context, the call is dropped if it is destroyed first.
    QTimer::singleShot(0, this, [this] { emit firstFrameShown(); });
}

void UpdatePopup::rebuild() {
    if (openLinkOnce_ == true) {
        // Reset before opening, so later rebuilds do not open the link again.
        openLinkOnce_ = false;
        openUpdateLink(downloadLink_);
    }
    // The cast cuts off the fraction, so 99.9 reads as 99% and 100% appears only with the last
    // byte.
    percentLabel_->setText(QString::number(static_cast<int>(percent_)) + QLatin1Char('%'));
    static_cast<UpdateProgressRing*>(ring_)->setValue(percent_ / 100.0);
    message_->setText(messageKey_ ? popupText(*messageKey_) : QString());
    message_->setVisible(messageKey_.has_value());
    dismiss_->setText(popupText(QStringLiteral("popup_dismiss")));
    dismiss_->setVisible(failed_);
    webDownload_->setText(popupText(QStringLiteral("web_download")));
    // Follows the timer alone, whether it ran out or was stopped; stopping it shows nothing until
    // the next rebuild.
    webDownload_->setVisible(!timer_->isActive());
}

QCoro::Task<> installUpdate(QPointer<UpdatePopup> popup) {
    if (!popup) co_return;
    // Copied out, because the popup may be gone while the download runs.
    const QString link = popup->downloadLink();
    QString path;
    try {
        path = prepareInstallerPath();
    } catch (const std::exception&) {
        if (popup) {
            // Stop first, then fail: the rebuild inside fail looks at the timer, and a stopped
            // timer sends no timeout to show the button later.
            popup->stopTimer();
            popup->fail(QStringLiteral("update_ota_error"));
        }
        co_return;
    }
    bool downloaded = true;
    try {
        // The handler holds its own guarded pointer, so reports that arrive after the popup is
        // gone are dropped.
        auto download = downloadInstaller(link, path, [popup](qint64 received, qint64 total) {
            if (popup) popup->reportProgress(received, total);
        });
        co_await download;
    } catch (const std::exception&) {
        downloaded = false;
    }
    // Returns whether or not the popup still exists, so the native side is not called unless
    // installer and signature were both downloaded.
    if (!downloaded) {
        if (popup) {
            popup->stopTimer();
            popup->fail(QStringLiteral("update_ota_download_error"));
        }
        co_return;
    }
    bool installed = true;
    try {
        auto install = requestNativeInstall(path);
        co_await install;
    } catch (const std::exception&) {
        installed = false;
    }
    // A successful hand-over changes nothing in the popup: no message is set and the timer keeps
    // running.
    if (!installed && popup) {
        popup->stopTimer();
        popup->fail(QStringLiteral("update_ota_install_error"));
    }
}

}  // namespace kestro::core
