/*
 * Plays video through the media module's table of functions, or stands in for it where there is
 * none. createVideoPlayer picks the kind, and callers then use the VideoPlayer interface. The
 * module-backed player asks the module for a fresh state at each read and keeps just the outcome
 * of opening itself. The module's callback becomes the `changed` signal, which initialize waits
 * on. The fake keeps its state in members and emits `changed` after each setter.
 */
#include "app/platform/video_player.h"

#include "app/core/base/signal_or_gone.h"
#include "app/platform/media_api.h"
#include "app/platform/media_library.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>

namespace kestro::platform {

namespace {

// Qt Multimedia's player, in the media module.
class ModuleVideoPlayer : public VideoPlayer {
public:
    // The module gets `this` as an untyped context, so the object must keep its address until the
    // destructor gives the handle back.
    explicit ModuleVideoPlayer(const KestroMediaApi* face)
        : face_(face), handle_(face->playerCreate(this, &ModuleVideoPlayer::onChanged)) {}
    ~ModuleVideoPlayer() override { face_->playerDestroy(handle_); }

    QCoro::Task<bool> initialize(QUrl source, std::chrono::milliseconds limit) override {
        // The player may be deleted while this coroutine waits; the QPointer then turns null, and
        // members must not be touched any more.
        QPointer<ModuleVideoPlayer> self(this);
        face_->playerSetSource(handle_, &source);
        while (self && !current().loaded && !current().hasError) {
            auto changing = core::signalOrGone(this, &VideoPlayer::changed, limit);
            const auto changed = co_await changing;
            // No signal within the limit ends the wait; the state read below still decides the
            // answer.
            if (!changed) break;
        }
        if (!self) co_return false;
        const KestroMediaPlayerState now = current();
        // Set before `changed` goes out, so that a listener calling state() in response already
        // sees the result.
        initialized_ = now.loaded && !now.hasError;
        emit changed();
        co_return initialized_;
    }
    void play() override { face_->playerPlay(handle_); }
    void pause() override { face_->playerPause(handle_); }
    void seek(qint64 positionMs) override { face_->playerSeek(handle_, positionMs); }
    [[nodiscard]] VideoPlayerState state() const override {
        const KestroMediaPlayerState now = current();
        return {now.playing != 0, now.buffering != 0, now.hasError != 0, initialized_};
    }
    [[nodiscard]] qint64 positionMs() const override { return current().positionMs; }
    [[nodiscard]] qint64 durationMs() const override { return current().durationMs; }
    [[nodiscard]] double bufferedFraction() const override { return current().bufferedFraction; }
    [[nodiscard]] double aspectRatio() const override {
        // One snapshot, so width and height belong together: 1920 by 1080 gives about 1.78, and a
        // size of zero or less gives 1 instead of a division by zero.
        const KestroMediaPlayerState now = current();
        if (now.videoWidth <= 0 || now.videoHeight <= 0) return 1.0;
        return double(now.videoWidth) / double(now.videoHeight);
    }
    [[nodiscard]] QWidget* videoWidget() override { return face_->playerWidget(handle_); }

private:
    static void onChanged(void* context) {
        emit static_cast<ModuleVideoPlayer*>(context)->changed();
    }

    [[nodiscard]] KestroMediaPlayerState current() const {
        KestroMediaPlayerState now{};
        face_->playerState(handle_, &now);
        return now;
    }

    const KestroMediaApi* face_;
    void* handle_;
    bool initialized_ = false;
};

// Where the media module cannot be loaded: every video fails as a broken one does.
class MissingVideoPlayer : public FakeVideoPlayer {
public:
    QCoro::Task<bool> initialize(QUrl, std::chrono::milliseconds) override {
        failPlayback();
        co_return false;
    }
};

}  // namespace

FakeVideoPlayer::~FakeVideoPlayer() {
    // Once a layout has taken the widget, its parent deletes it; without a parent it still belongs
    // to the player.
    if (widget_ && !widget_->parent()) delete widget_;
}

QCoro::Task<bool> FakeVideoPlayer::initialize(QUrl source, std::chrono::milliseconds) {
    source_ = std::move(source);
    // Local files must exist; any other address counts as opened without being looked at.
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
    if (const auto* face = mediaLibrary()) return std::make_unique<ModuleVideoPlayer>(face);
    return std::make_unique<MissingVideoPlayer>();
}

}  // namespace kestro::platform
