#include "app/platform/video_player.h"

#include "app/core/base/signal_or_gone.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QPointer>
#include <QVideoWidget>

namespace kestro::platform {

namespace {

// Qt Multimedia's player.
class QtVideoPlayer : public VideoPlayer {
public:
    QtVideoPlayer() : widget_(new QVideoWidget) {
        player_.setAudioOutput(&audio_);
        player_.setVideoOutput(widget_);
        connect(&player_, &QMediaPlayer::playbackStateChanged, this, &VideoPlayer::changed);
        connect(&player_, &QMediaPlayer::mediaStatusChanged, this, &VideoPlayer::changed);
        connect(&player_, &QMediaPlayer::errorOccurred, this, &VideoPlayer::changed);
        connect(&player_, &QMediaPlayer::positionChanged, this, &VideoPlayer::changed);
        connect(&player_, &QMediaPlayer::bufferProgressChanged, this, &VideoPlayer::changed);
    }
    ~QtVideoPlayer() override {
        player_.stop();
        if (widget_ && !widget_->parent()) delete widget_.data();
    }

    QCoro::Task<bool> initialize(QUrl source, std::chrono::milliseconds limit) override {
        QPointer<QtVideoPlayer> self(this);
        player_.setSource(source);
        while (self && !isLoaded() && player_.error() == QMediaPlayer::NoError) {
            auto changing = core::signalOrGone(&player_, &QMediaPlayer::mediaStatusChanged, limit);
            const auto status = co_await changing;
            if (!status) break;
        }
        if (!self) co_return false;
        initialized_ = isLoaded() && player_.error() == QMediaPlayer::NoError;
        emit changed();
        co_return initialized_;
    }
    void play() override { player_.play(); }
    void pause() override { player_.pause(); }
    void seek(qint64 positionMs) override { player_.setPosition(positionMs); }
    [[nodiscard]] VideoPlayerState state() const override {
        const auto status = player_.mediaStatus();
        return {player_.playbackState() == QMediaPlayer::PlayingState,
                status == QMediaPlayer::BufferingMedia || status == QMediaPlayer::StalledMedia,
                player_.error() != QMediaPlayer::NoError, initialized_};
    }
    [[nodiscard]] qint64 positionMs() const override { return player_.position(); }
    [[nodiscard]] qint64 durationMs() const override { return player_.duration(); }
    [[nodiscard]] double bufferedFraction() const override { return player_.bufferProgress(); }
    [[nodiscard]] double aspectRatio() const override {
        const QSize size = player_.metaData().value(QMediaMetaData::Resolution).toSize();
        if (size.width() <= 0 || size.height() <= 0) return 1.0;
        return double(size.width()) / double(size.height());
    }
    [[nodiscard]] QWidget* videoWidget() override { return widget_; }

private:
    [[nodiscard]] bool isLoaded() const {
        const auto status = player_.mediaStatus();
        return status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia ||
               status == QMediaPlayer::BufferingMedia || status == QMediaPlayer::EndOfMedia;
    }

    QMediaPlayer player_;
    QAudioOutput audio_;
    QPointer<QVideoWidget> widget_;
    bool initialized_ = false;
};

}  // namespace

FakeVideoPlayer::~FakeVideoPlayer() {
    if (widget_ && !widget_->parent()) delete widget_;
}

QCoro::Task<bool> FakeVideoPlayer::initialize(QUrl source, std::chrono::milliseconds) {
    source_ = std::move(source);
    const bool ok = !source_.isLocalFile() || QFileInfo::exists(source_.toLocalFile());
    state_.initialized = ok;
    state_.hasError = !ok;
    emit changed();
    co_return ok;
}

void FakeVideoPlayer::play() {
    state_.playing = true;
    emit changed();
}

void FakeVideoPlayer::pause() {
    state_.playing = false;
    emit changed();
}

void FakeVideoPlayer::seek(qint64 positionMs) {
    position_ = positionMs;
    emit changed();
}

QWidget* FakeVideoPlayer::videoWidget() {
    if (!widget_) widget_ = new QWidget;
    return widget_;
}

void FakeVideoPlayer::failPlayback() {
    state_.playing = false;
    state_.hasError = true;
    emit changed();
}

void FakeVideoPlayer::setBufferedFraction(double fraction) {
    buffered_ = fraction;
    emit changed();
}

std::unique_ptr<VideoPlayer> createVideoPlayer() {
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return std::make_unique<FakeVideoPlayer>();
    return std::make_unique<QtVideoPlayer>();
}

}  // namespace kestro::platform
