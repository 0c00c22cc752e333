/*
 * Plays one video on a black page, with a play button, a progress slider and a close button laid
 * over it. The constructor builds the widgets, turns the address into a source and starts setUp(),
 * which waits for the player to get ready. The player's changed signal leads to onPlayerChanged(),
 * which merges the player's state into state_ and calls render() when something differs. render()
 * derives what is shown from state_ and controlsVisible_, so code that alters either calls it
 * afterwards. An address that yields no source leaves player_ null and shows the error text.
 */
#include "app/support_chat/pages/video_viewer.h"

#include "app/core/config/translator.h"
#include "app/support_chat/pages/attachment_view.h"
#include "app/ui_kit/circular_spinner.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"

#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QSlider>
#include <QToolButton>

#include <algorithm>

namespace kestro::support_chat {

namespace {
const QColor kVideoViewerDim(255, 255, 255, 138);  // white at 54 %
constexpr auto kVideoSetUpLimit = std::chrono::seconds(20);
}  // namespace

VideoViewer::VideoViewer(QString address, ChatStrings strings, QWidget* parent,
                         PlayerFactory makePlayer)
    : QWidget(parent), address_(std::move(address)), strings_(std::move(strings)) {
    setObjectName(QStringLiteral("videoViewer"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("videoViewerError"));
    status_->setAlignment(Qt::AlignCenter);
    status_->setWordWrap(true);
    status_->setStyleSheet(QStringLiteral("color: %1;").arg(kVideoViewerDim.name(QColor::HexArgb)));
    status_->hide();
    spinner_ = new ui_kit::CircularSpinner(36, 3, kVideoViewerDim, this);

    playButton_ = new QToolButton(this);
    playButton_->setObjectName(QStringLiteral("videoPlayButton"));
    playButton_->setFixedSize(64, 64);
    playButton_->setFont(ui_kit::MaterialIcons::font(36));
    playButton_->setStyleSheet(QStringLiteral(
        "QToolButton { color: white; background: rgba(0,0,0,128); border-radius: 32px; }"));
    connect(playButton_, &QToolButton::clicked, this, &VideoViewer::togglePlayback);
    progress_ = new QSlider(Qt::Horizontal, this);
    progress_->setObjectName(QStringLiteral("videoProgress"));
    // shownBufferedPercent_ starts at -1, so this call with 0 is not skipped and gives the slider
    // its first style.
    showBuffered(0);
    // sliderMoved reports the user's drags; setValue() in onPlayerChanged() does not emit it, so
    // following the playback position causes no seek.
    connect(progress_, &QSlider::sliderMoved, this, [this](int value) {
        if (player_) player_->seek(value);
    });
    closeButton_ = new QToolButton(this);
    closeButton_->setObjectName(QStringLiteral("videoViewerClose"));
    closeButton_->setAccessibleName(
        core::Translator::instance().translate(QStringLiteral("close")));
    closeButton_->setAutoRaise(true);
    closeButton_->setFont(ui_kit::MaterialIcons::font(24));
    closeButton_->setText(
        ui_kit::MaterialIcons::glyph(ui_kit::icons::kClose).value_or(QStringLiteral("x")));
    closeButton_->setStyleSheet(QStringLiteral("color: white;"));
    connect(closeButton_, &QToolButton::clicked, this, [this] { closeChatViewerPage(this); });

    std::optional<QUrl> source;
    if (!address_.startsWith(QLatin1String("http"))) {
        if (QFileInfo::exists(address_)) source = QUrl::fromLocalFile(address_);
    } else {
        const QUrl url(address_, QUrl::StrictMode);
        if (url.isValid() && !url.host().isEmpty()) source = url;
    }
    if (!source) {
        state_.hasError = true;
    } else {
        player_ = makePlayer();
        connect(player_.get(), &platform::VideoPlayer::changed, this,
                &VideoViewer::onPlayerChanged);
    }
    render();
    // Started last: the coroutine runs at once up to its first suspension and may call render(),
    // which needs the widgets built above.
    if (source) setUp(*source);
}

VideoViewer::~VideoViewer() {
    // As a member, player_ is destroyed after this body. Cutting the connection first keeps a
    // signal sent during its teardown from reaching a viewer already being taken apart.
    if (player_) disconnect(player_.get(), nullptr, this, nullptr);
}

QCoro::Task<> VideoViewer::setUp(QUrl source) {
    QPointer<VideoViewer> self(this);
    const bool ok = co_await player_->initialize(source, kVideoSetUpLimit);
    // The viewer may be destroyed while the player loads, so self is tested before any member is
    // touched again.
    if (!self) co_return;
    if (!ok) {
        state_.hasError = true;
        render();
        co_return;
    }
    state_.initialized = true;
    player_->play();
    render();
}

void VideoViewer::onPlayerChanged() {
    const platform::VideoPlayerState now = player_->state();
    platform::VideoPlayerState merged = now;
    // Both flags are kept once set: an error recorded by setUp() stays even if the player's own
    // state reports none.
    merged.initialized = state_.initialized || now.initialized;
    merged.hasError = state_.hasError || now.hasError;
    if (!(merged == state_)) {
        state_ = merged;
        render();
    }
    // The range comes before the value because QSlider clamps a value to its range. A negative
    // duration counts as 0.
    progress_->setRange(0, int(std::max<qint64>(player_->durationMs(), 0)));
    // While the user holds the handle its position is left alone, or playback would pull it away
    // from the drag.
    if (!progress_->isSliderDown()) progress_->setValue(int(player_->positionMs()));
    showBuffered(qRound(std::clamp(player_->bufferedFraction(), 0.0, 1.0) * 100));
}

void VideoViewer::showBuffered(int percent) {
    // The style is set again only when the share moves by a whole percent.
    if (percent == shownBufferedPercent_) return;
    shownBufferedPercent_ = percent;
    // Played white, arrived white at 24 %, the rest white at 12 %.
    const QString arrived = QStringLiteral("rgba(255,255,255,61)");
    const QString rest = QStringLiteral("rgba(255,255,255,31)");
    QString groove;
    if (percent <= 0) {
        groove = rest;
    } else if (percent >= 100) {
        groove = arrived;
    } else {
        // Two stops 0.001 apart make the colour change look like a sharp edge: 40 percent gives
        // stops at 0.4 and 0.401.
        const double edge = percent / 100.0;
        groove = QStringLiteral(
                     "qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %1, stop:%3 %1, "
                     "stop:%4 %2, stop:1 %2)")
                     .arg(arrived, rest)
                     .arg(edge)
                     .arg(edge + 0.001);
    }
    progress_->setStyleSheet(
        QStringLiteral("QSlider::groove:horizontal { height: 3px; background: %1; }"
                       "QSlider::sub-page:horizontal { background: white; }"
                       "QSlider::handle:horizontal { background: white; width: 10px; "
                       "margin: -4px 0; border-radius: 5px; }")
            .arg(groove));
}

void VideoViewer::render() {
    const bool showPlayer = !state_.hasError && state_.initialized;
    status_->setVisible(state_.hasError);
    if (state_.hasError) {
        status_->setText(
            QStringLiteral("<span style=\"font-family:'%1'; font-size:48px;\">%2</span>"
                           "<br><br>%3")
                .arg(ui_kit::MaterialIcons::font(48).family(),
                     ui_kit::MaterialIcons::glyph(ui_kit::icons::kError).value_or(QString()),
                     chatText(strings_, QStringLiteral("parlo_video_loading_fail"))
                         .toHtmlEscaped()));
    }
    // The picture is taken from the player once, at the first render after setup. It ignores the
    // mouse so that taps reach mouseReleaseEvent(), and is lowered so that the controls stay above
    // it.
    if (showPlayer && !picture_ && player_) {
        picture_ = player_->videoWidget();
        picture_->setParent(this);
        picture_->setAttribute(Qt::WA_TransparentForMouseEvents);
        picture_->show();
        picture_->lower();
    }
    spinner_->setVisible((!state_.hasError && !state_.initialized) ||
                         (showPlayer && state_.buffering));
    playButton_->setVisible(showPlayer && controlsVisible_);
    progress_->setVisible(showPlayer && controlsVisible_);
    playButton_->setText(ui_kit::MaterialIcons::glyph(state_.playing ? ui_kit::icons::kPause
                                                                     : ui_kit::icons::kPlayArrow)
                             .value_or(QStringLiteral(">")));
    // The null event asks for a new layout without a real resize; a picture added just above has
    // no geometry until then.
    resizeEvent(nullptr);
}

void VideoViewer::toggleControls() {
    controlsVisible_ = !controlsVisible_;
    render();
}

// state_ is not changed here: the icon follows when the player's changed signal brings the new
// playing state.
void VideoViewer::togglePlayback() {
    if (!player_ || !state_.initialized) return;
    if (state_.playing) {
        player_->pause();
    } else {
        player_->play();
    }
}

void VideoViewer::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        toggleControls();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void VideoViewer::resizeEvent(QResizeEvent* event) {
    if (event) QWidget::resizeEvent(event);
    const QRect area = rect();
    status_->setGeometry(area.adjusted(24, 0, -24, 0));
    spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
    if (picture_) {
        const double ratio = player_ ? player_->aspectRatio() : 1.0;
        // The picture is fitted to the width first, then to the height if that came out too tall.
        // In an 800 by 300 page a ratio of 2.0 gives 800 by 400, which becomes 600 by 300 placed
        // at x = 100.
        QSize size(width(), int(width() / ratio));
        if (size.height() > height()) size = QSize(int(height() * ratio), height());
        picture_->setGeometry(
            QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
    }
    playButton_->move((width() - 64) / 2, (height() - 64) / 2);
    progress_->setGeometry(16, height() - 16 - 24, std::max(0, width() - 32), 24);
    closeButton_->adjustSize();
    closeButton_->move(8, 8);
    closeButton_->raise();
}

}  // namespace kestro::support_chat
