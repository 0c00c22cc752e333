#pragma once

#include <QCoroTask>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <memory>

class QWidget;

namespace kestro::platform {

// What a video page reads of its player.
struct VideoPlayerState {
    bool playing = false;
    bool buffering = false;
    bool hasError = false;
    bool initialized = false;

    friend bool operator==(const VideoPlayerState&, const VideoPlayerState&) = default;
};

// A player for one address; `changed` fires on every change of its state or position.
class VideoPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Opens the source; true once it can play, false when it failed or took too long.
    virtual QCoro::Task<bool> initialize(QUrl source, std::chrono::milliseconds limit) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void seek(qint64 positionMs) = 0;
    [[nodiscard]] virtual VideoPlayerState state() const = 0;
    [[nodiscard]] virtual qint64 positionMs() const = 0;
    [[nodiscard]] virtual qint64 durationMs() const = 0;
    [[nodiscard]] virtual double bufferedFraction() const = 0;
    // Width over height; 1 when unknown.
    [[nodiscard]] virtual double aspectRatio() const = 0;
    // The picture; owned by the player until a page takes it into its layout.
    [[nodiscard]] virtual QWidget* videoWidget() = 0;

signals:
    void changed();
};

// A player that opens any existing file or any address at once and plays nothing: the
// stand-in where no media back end is there (offscreen runs).
class FakeVideoPlayer : public VideoPlayer {
    Q_OBJECT
public:
    using VideoPlayer::VideoPlayer;
    ~FakeVideoPlayer() override;

    QCoro::Task<bool> initialize(QUrl source, std::chrono::milliseconds limit) override;
    void play() override;
    void pause() override;
    void seek(qint64 positionMs) override;
    [[nodiscard]] VideoPlayerState state() const override { return state_; }
    [[nodiscard]] qint64 positionMs() const override { return position_; }
    [[nodiscard]] qint64 durationMs() const override { return 10000; }
    [[nodiscard]] double bufferedFraction() const override { return buffered_; }
    [[nodiscard]] double aspectRatio() const override { return 16.0 / 9.0; }
    [[nodiscard]] QWidget* videoWidget() override;

    [[nodiscard]] const QUrl& source() const { return source_; }
    // A playback error as a real back end would report it.
    void failPlayback();
    // How much of the video has arrived, as a real back end would report it while loading.
    void setBufferedFraction(double fraction);

private:
    VideoPlayerState state_;
    QUrl source_;
    qint64 position_ = 0;
    double buffered_ = 1.0;
    QWidget* widget_ = nullptr;
};

// Qt Multimedia's player with its video widget; the fake on the offscreen platform.
[[nodiscard]] std::unique_ptr<VideoPlayer> createVideoPlayer();

}  // namespace kestro::platform
