/*
 * Drives the page that reads a QR code with the camera. The scanner's signals and the confirmation
 * callbacks set a few flags, and render() turns those flags into what is visible. An accepted
 * detection sets processing_, which keeps later ones out, and then goes one of two ways:
 * finishWithToken() closes the route with the token as result, or confirmScanned() stops the
 * camera and hands the token to confirmQr(). A failed confirmation starts the camera again, a
 * successful one sets completed_ for good. Work that resumes later holds a QPointer to the page,
 * which may have been closed meanwhile.
 */
#include "app/account/pages/scan_qr_page.h"

#include "app/account/account_timings.h"
#include "app/account/pages/qr_page_parts.h"
#include "app/account/pages/sign_in_errors.h"
#include "app/account/qr_answer.h"
#include "app/account/qr_sign_in.h"
#include "app/account/qr_token_text.h"
#include "app/account/user_model.h"
#include "app/core/base/app_log.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/screen_state_defaults.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/page_presence.h"
#include "app/service/api_result.h"
#include "app/ui_kit/app_page.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/circular_spinner.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kestro::account {

namespace {

using core::Json;

const core::Logger scanQrPageLog("ScanQrPage");
constexpr int kScanWindowSide = 240;
constexpr int kScanWindowBorder = 3;
constexpr int kScanWindowRadius = 12;
// Colours are alpha, red, green, blue: 0x8A is 138 of 255, so the dimming is about 54 % black,
// while 0xDD (221) below covers about 87 %.
constexpr QRgb kScanDim = 0x8A000000;
constexpr QRgb kScanProgressGround = 0xDD000000;
constexpr QRgb kScanAmber = 0xFFFFC107;
constexpr int kScanStepsSize = 16;
constexpr int kScanInstructionSize = 14;
constexpr int kScanHintSize = 13;
constexpr int kScanHintIconSize = 22;
constexpr int kScanErrorIconSize = 64;
constexpr int kScanErrorTextSize = 16;
constexpr int kScanSettingsHeight = 50;
constexpr int kScanSettingsLabelSize = 15;
constexpr int kScanSuccessDetailSize = 15;
constexpr double kScanFaded = 0.7;
constexpr uint kScanErrorIcon = ui_kit::icons::kNoPhotography;
constexpr uint kScanHintIcon = ui_kit::icons::kLightbulb;

// Dims everything but the window in its middle, which it frames in the accent colour.
class ScanViewfinder : public QWidget {
public:
    explicit ScanViewfinder(QWidget* parent) : QWidget(parent) {
        // Covers the children too, so clicks on the texts of the overlay also fall through to the
        // layer beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // The square the code is held in.
    QWidget* opening = nullptr;

protected:
    // The hole is read from the layout at each paint, so it follows the window when the page is
    // resized. geometry() is relative to the parent, and it matches the painter's coordinates only
    // as long as opening is a direct child of this widget.
    void paintEvent(QPaintEvent*) override {
        if (!opening) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF hole = QRectF(opening->geometry());
        QPainterPath dim;
        dim.addRect(rect());
        QPainterPath cut;
        cut.addRoundedRect(hole, kScanWindowRadius, kScanWindowRadius);
        // Subtracting the path leaves the hole unpainted, so the live preview shows through at
        // full brightness. The frame drawn next is centred on the same outline: of its 3 pixels,
        // half lie inside the hole.
        painter.fillPath(dim.subtracted(cut), QColor::fromRgba(kScanDim));
        painter.setPen(QPen(ui_kit::currentTheme().accentColor(), kScanWindowBorder));
        painter.drawRoundedRect(hole, kScanWindowRadius, kScanWindowRadius);
    }
};

// Stacks its children over each other, each filling it.
class ScanLayers : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // children() also holds objects that are no widgets, hence the cast. Only the size is set
    // here; which layer covers which follows from the order in which buildScannerLayers() creates
    // them.
    void resizeEvent(QResizeEvent* event) override {
        for (QObject* child : children()) {
            if (auto* widget = qobject_cast<QWidget*>(child)) widget->setGeometry(rect());
        }
        QWidget::resizeEvent(event);
    }
};

// Unavailable leaves the switch and shares the last return with any value outside the enumeration,
// so the error view has a text in every case.
QString scanFailureText(platform::CameraFailure failure) {
    switch (failure) {
        case platform::CameraFailure::PermissionDenied:
            return qrText(QStringLiteral("camera_permission_denied"));
        case platform::CameraFailure::Unsupported:
            return qrText(QStringLiteral("camera_unsupported"));
        case platform::CameraFailure::Unavailable:
            break;
    }
    return qrText(QStringLiteral("camera_unavailable"));
}

QColor scanWhite(double opacity) {
    QColor color(Qt::white);
    color.setAlphaF(opacity);
    return color;
}

// With no usable description of the device, a general sentence replaces the one that names it, so
// no gap appears in the text.
QString scanSuccessText(const Json& device) {
    const QString description = qrDeviceDescription(device);
    auto& translator = core::Translator::instance();
    if (description.isEmpty()) return translator.translate(QStringLiteral("qr_login_success_desc"));
    core::TranslateOptions options;
    options.values = Json{{"device", core::toStd(description)}};
    return translator.translate(QStringLiteral("qr_login_success_device"), options);
}

}  // namespace

// Takes the timeout from the start values of the screen only if it reads as a whole number of at
// least 0. A value of 500 gives 500 ms and 0 is kept as 0, while -1 or a text leaves the default
// of QrScannerOptions.
platform::QrScannerOptions ScanQrPage::scannerOptions() {
    platform::QrScannerOptions options;
    bool ok = false;
    const int timeout =
        core::screenStartValue(QStringLiteral("ScanQrPage"), "detectionTimeoutMs").toInt(&ok);
    if (ok && timeout >= 0) options.detectionTimeout = std::chrono::milliseconds(timeout);
    return options;
}

ScanQrPage::ScanQrPage(UserModel* model, const QVariantMap& arguments,
                       std::unique_ptr<platform::QrScanner> scanner, QWidget* parent)
    : QWidget(parent),
      model_(model),
      returnToken_(arguments.value(QStringLiteral("returnToken")).toBool()),
      scanner_(std::move(scanner)) {
    setObjectName(QStringLiteral("scanQrPage"));
    views_ = new QStackedWidget;
    // Reads returnToken_ and scanner_, so both have to be set in the initialiser list before this
    // call.
    views_->addWidget(buildScannerLayers());
    QPointer<ScanQrPage> self(this);
    successView_ = qrSuccessView(
        QString(),
        [self] {
            if (self) core::closePage(self);
        },
        views_);
    views_->addWidget(successView_);

    ui_kit::AppPageOptions options;
    options.titleText = qrText(QStringLiteral("scan_qr_code"));
    auto* page = new ui_kit::AppPage(views_, options);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);

    if (scanner_) {
        connect(scanner_.get(), &platform::QrScanner::started, this, &ScanQrPage::onCameraStarted);
        connect(scanner_.get(), &platform::QrScanner::failed, this, &ScanQrPage::onCameraFailed);
        connect(scanner_.get(), &platform::QrScanner::detected, this, &ScanQrPage::onQrScanned);
        // Runs from the event loop after the constructor has returned, with the signals connected,
        // so an immediate started or failed meets a complete page. With the page as context, the
        // call is dropped if the page is destroyed first.
        QTimer::singleShot(0, this, [this] {
            if (scanner_) scanner_->start();
        });
    }
    // No camera has started yet, so the first picture is the spinner over the layers.
    render();
}

ScanQrPage::~ScanQrPage() {
    if (hintTimer_) hintTimer_->stop();
    // scanner_ is destroyed after this body has run. Cutting the connections first keeps a signal
    // sent during its shutdown from reaching a page that is half gone.
    if (scanner_) scanner_->disconnect(this);
}

// Builds the layers from bottom to top: preview, error view, overlay, progress. Creation order is
// stacking order, so moving a line here changes what covers what; the progress layer has to stay
// last to dim the viewfinder as well.
QWidget* ScanQrPage::buildScannerLayers() {
    layers_ = new ScanLayers;
    layers_->setObjectName(QStringLiteral("scanQrLayers"));
    layers_->setStyleSheet(QStringLiteral("#scanQrLayers { background: black; }"));
    // A plain QWidget subclass paints its style sheet background only with this attribute. The
    // selector by object name keeps the black from being inherited by the child widgets.
    layers_->setAttribute(Qt::WA_StyledBackground);
    preview_ = scanner_ ? scanner_->createPreview(layers_) : new QWidget(layers_);
    preview_->setObjectName(QStringLiteral("scanQrPreview"));
    errorView_ = buildErrorView();
    overlay_ = buildOverlay();
    progress_ = new QWidget(layers_);
    progress_->setObjectName(QStringLiteral("scanQrProgress"));
    progress_->setAttribute(Qt::WA_StyledBackground);
    progress_->setStyleSheet(QStringLiteral("#scanQrProgress { background: %1; }")
                                 .arg(QColor::fromRgba(kScanProgressGround).name(QColor::HexArgb)));
    auto* spinner = new QVBoxLayout(progress_);
    spinner->addWidget(new ui_kit::CircularSpinner(40, 4, Qt::white, progress_), 0,
                       Qt::AlignCenter);
    return layers_;
}

QWidget* ScanQrPage::buildErrorView() {
    auto* view = new QWidget(layers_);
    view->setObjectName(QStringLiteral("scanQrCameraError"));
    view->setAttribute(Qt::WA_StyledBackground);
    view->setStyleSheet(QStringLiteral("#scanQrCameraError { background: black; }"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(16);
    column->addStretch(1);
    column->addWidget(ui_kit::MaterialIcons::label(kScanErrorIcon, kScanErrorIconSize,
                                                   scanWhite(kScanFaded), view),
                      0, Qt::AlignCenter);
    // Left empty here; the text depends on the failure and is filled in by onCameraFailed() and
    // render().
    errorText_ = qrLabel(QString(), kScanErrorTextSize, QFont::Normal, Qt::white, view);
    errorText_->setObjectName(QStringLiteral("scanQrCameraErrorText"));
    column->addWidget(errorText_);
    settingsButton_ = new QPushButton(qrText(QStringLiteral("open_settings")), view);
    settingsButton_->setObjectName(QStringLiteral("scanQrOpenSettings"));
    settingsButton_->setFixedHeight(kScanSettingsHeight);
    settingsButton_->setFont(ui_kit::appFont(kScanSettingsLabelSize, QFont::Bold));
    settingsButton_->setFocusPolicy(Qt::StrongFocus);
    connect(settingsButton_, &QPushButton::clicked, this, &ScanQrPage::openSettings);
    column->addWidget(settingsButton_);
    column->addStretch(1);
    return view;
}

QWidget* ScanQrPage::buildOverlay() {
    auto* overlay = new ScanViewfinder(layers_);
    overlay->setObjectName(QStringLiteral("scanQrOverlay"));
    auto* column = new QVBoxLayout(overlay);
    column->setContentsMargins(24, 0, 24, 0);
    column->setSpacing(10);
    column->addStretch(1);
    auto* window = new QWidget(overlay);
    window->setFixedSize(kScanWindowSide, kScanWindowSide);
    // Until this is set, paintEvent() draws nothing at all.
    overlay->opening = window;
    column->addWidget(window, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    const QString steps = returnToken_ ? qrText(QStringLiteral("qr_scanner_from_account_steps"))
                                       : qrText(QStringLiteral("qr_scanner_from_device_steps"));
    column->addWidget(qrLabel(steps, kScanStepsSize, QFont::Bold, Qt::white, overlay));
    column->addWidget(qrLabel(qrText(QStringLiteral("qr_scanner_instruction")),
                              kScanInstructionSize, QFont::Normal, scanWhite(kScanFaded), overlay));
    hint_ = new QWidget(overlay);
    hint_->setObjectName(QStringLiteral("scanQrHint"));
    hint_->setAttribute(Qt::WA_StyledBackground);
    QColor fill = QColor::fromRgba(kScanAmber);
    fill.setAlphaF(0.15);
    QColor border = QColor::fromRgba(kScanAmber);
    border.setAlphaF(0.6);
    // HexArgb keeps the alpha in the colour text. The plain name() would drop it and turn the 15 %
    // fill and the 60 % border into solid amber.
    hint_->setStyleSheet(
        QStringLiteral("#scanQrHint { background: %1; border: 1px solid %2; border-radius: 10px; }")
            .arg(fill.name(QColor::HexArgb), border.name(QColor::HexArgb)));
    auto* hintRow = new QHBoxLayout(hint_);
    hintRow->addWidget(ui_kit::MaterialIcons::label(kScanHintIcon, kScanHintIconSize,
                                                    QColor::fromRgba(kScanAmber), hint_));
    auto* hintText = qrLabel(qrText(QStringLiteral("qr_scanner_no_detect")), kScanHintSize,
                             QFont::Normal, QColor::fromRgba(kScanAmber), hint_);
    hintText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    hintRow->addWidget(hintText, 1);
    column->addWidget(hint_);
    // With 1 part of stretch above and 2 below, the window sits above the middle: of 300 spare
    // pixels, 100 go above and 200 below.
    column->addStretch(2);
    return overlay;
}

// Derives the whole picture from the flags, so callers change the flags first and then call this.
// A camera error wins over overlay and spinner. Without one, the spinner shows until the camera
// has started and again while a token is processed: cameraStarted_ true with processing_ true
// shows it, with processing_ false it goes.
void ScanQrPage::render() {
    views_->setCurrentWidget(completed_ ? successView_ : layers_);
    const bool failed = cameraError_.has_value();
    preview_->setVisible(!failed);
    errorView_->setVisible(failed);
    if (failed) {
        errorText_->setText(scanFailureText(*cameraError_));
        settingsButton_->setVisible(*cameraError_ == platform::CameraFailure::PermissionDenied);
    }
    overlay_->setVisible(!failed);
    hint_->setVisible(hintVisible_);
    progress_->setVisible(!failed && (!cameraStarted_ || processing_));
    // The label belongs to the view made by qrSuccessView(), so it is looked up by its object
    // name; if that name changes, the device text silently stays away.
    if (auto* detail = successView_->findChild<QLabel*>(QStringLiteral("qrSuccessDetail"))) {
        detail->setText(scanSuccessText(scannedDevice_));
    }
}

// Also reached when the camera restarts after a failed confirmation. An earlier error is cleared,
// the old hint timer is replaced and the wait for the hint begins anew.
void ScanQrPage::onCameraStarted() {
    if (!core::pageShown(this)) return;
    cameraStarted_ = true;
    cameraError_.reset();
    hintVisible_ = false;
    if (hintTimer_) hintTimer_->deleteLater();
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(accountTimings().qrScanHint);
    connect(timer, &QTimer::timeout, this, [this] {
        if (!core::pageShown(this) || completed_) return;
        hintVisible_ = true;
        render();
    });
    hintTimer_ = timer;
    timer->start();
    render();
}

void ScanQrPage::onCameraFailed(platform::CameraFailure failure) {
    // The error view takes the preview's place now; the layers above it go after this frame.
    errorText_->setText(scanFailureText(failure));
    preview_->hide();
    errorView_->show();
    QPointer<ScanQrPage> self(this);
    // cameraError_ changes only here, so cameraError() reports the failure one turn of the event
    // loop after the signal.
    QTimer::singleShot(0, this, [self, failure] {
        if (!self) return;
        self->cameraError_ = failure;
        self->render();
    });
}

void ScanQrPage::openSettings() {
    // This desktop has no settings page for the camera permission of one application.
    scanQrPageLog.warning(QStringLiteral("open_settings: no system page for the camera here"));
}

// Accepts the first text of a frame and ignores the others. The camera reports the same code again
// and again: while token A is processed, processing_ drops every frame. After a failure lastToken_
// still drops A until the pause in confirmScanned() is over, whereas another token B is accepted
// at once.
void ScanQrPage::onQrScanned(const QStringList& texts) {
    if (processing_ || completed_) return;
    if (texts.isEmpty() || texts.first().isEmpty()) return;
    const QString token = qrTokenFromScannedText(texts.first());
    if (token.isEmpty() || lastToken_ == token) return;
    lastToken_ = token;
    processing_ = true;
    render();
    // processing_ stays true on this way, so no second token can follow while the route closes.
    if (returnToken_) {
        finishWithToken(token);
        return;
    }
    core::spawnGuarded(confirmScanned(token));
}

// Looks up the route this page stands on and has its own navigator remove exactly that route, with
// the token as the result for whoever opened it. Without a router, route or navigator nothing
// happens.
void ScanQrPage::finishWithToken(const QString& token) {
    auto* router = core::AppRouter::current();
    core::Route* route = router ? router->routeOf(this) : nullptr;
    if (!route) return;
    if (auto* navigator = qobject_cast<core::Navigator*>(route->parent())) {
        navigator->remove(route, QVariant(token));
    }
}

// The token is taken by value because the coroutine needs it after its first suspension, when a
// reference to the caller's string could dangle.
QCoro::Task<> ScanQrPage::confirmScanned(QString token) {
    QPointer<ScanQrPage> self(this);
    if (scanner_) {
        auto stopping = scanner_->stop();
        co_await stopping;
    }
    // The page may have been closed or covered while the camera stopped, so members are touched
    // only after this check, and through self from here on.
    if (!self || !core::pageShown(self)) co_return;
    if (!self->model_) {
        self->processing_ = false;
        self->render();
        co_return;
    }
    // The hint timer is stopped even if the page is not shown. completed_ is set before render(),
    // which then switches to the success view, and it keeps onQrScanned() from accepting more.
    auto onSuccess = [self](const Json& device) {
        if (!self) return;
        if (self->hintTimer_) self->hintTimer_->stop();
        if (!core::pageShown(self)) return;
        self->scannedDevice_ = device;
        self->completed_ = true;
        self->processing_ = false;
        self->render();
    };
    auto onError = [self, token](const service::ApiException& error) {
        if (!self || !core::pageShown(self)) return;
        self->processing_ = false;
        // The camera was stopped before the confirmation, so it has to be started again for
        // another try.
        if (self->scanner_) self->scanner_->start();
        showSignInErrorSnack(self, error);
        self->render();
        // Lets the same code be tried again after a pause, so that a code still held to the camera
        // does not fail in a rapid loop. If token B was scanned during the pause of A, lastToken_
        // is B and the timer of A leaves it alone.
        QTimer::singleShot(accountTimings().qrRescanPause, self, [self, token] {
            if (!self || !core::pageShown(self) || self->lastToken_ != token) return;
            self->lastToken_.reset();
        });
    };
    auto confirming = confirmQr(*self->model_, token, std::move(onError), std::move(onSuccess));
    co_await confirming;
}

}  // namespace kestro::account
