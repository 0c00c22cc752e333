// The media module: Qt Multimedia's player and camera behind the plain-C face of
// app/platform/media_api.h. Built as its own shared object, loaded on first use.
#include "app/platform/media_api.h"

#include <QAudioOutput>
#include <QCamera>
#include <QImage>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

#include <memory>

namespace {

// The callbacks' connections hang on a receiver of their own, so that they end before the
// objects behind a handle go, whatever those still signal while they stop.

struct Player {
    // All five signals lead to the same callback, which carries no detail; the caller reads the
    // new values through playerState. The lambda copies the context and the function, so it does
    // not depend on this object. The widget starts without a parent.
    Player(void* context, KestroMediaChanged changed) : widget(new QVideoWidget) {
        player.setAudioOutput(&audio);
        player.setVideoOutput(widget.data());
        const auto notify = [context, changed] { changed(context); };
        QObject* to = receiver.get();
        QObject::connect(&player, &QMediaPlayer::playbackStateChanged, to, notify);
        QObject::connect(&player, &QMediaPlayer::mediaStatusChanged, to, notify);
        QObject::connect(&player, &QMediaPlayer::errorOccurred, to, notify);
        QObject::connect(&player, &QMediaPlayer::positionChanged, to, notify);
        QObject::connect(&player, &QMediaPlayer::bufferProgressChanged, to, notify);
    }
    // The receiver goes first, which cuts the connections, so the state change caused by stop() no
    // longer reaches the callback's context. The widget is deleted only while it has no parent;
    // once in a layout it belongs to that parent.
    ~Player() {
        receiver.reset();
        player.stop();
        if (widget && !widget->parent()) delete widget.data();
    }

    // Declared first, it would be destroyed last by default, which is why the destructor resets it
    // by hand.
    std::unique_ptr<QObject> receiver = std::make_unique<QObject>();
    QMediaPlayer player;
    QAudioOutput audio;
    // Guarded because a parent may delete the widget before the player goes.
    QPointer<QVideoWidget> widget;
};

// The cast is unchecked: the handle must come from playerCreate and not have been destroyed.
Player* asPlayer(void* handle) { return static_cast<Player*>(handle); }

void* playerCreate(void* context, KestroMediaChanged changed) {
    return new Player(context, changed);
}

void playerDestroy(void* player) { delete asPlayer(player); }

void playerSetSource(void* player, const QUrl* source) {
    asPlayer(player)->player.setSource(*source);
}

void playerPlay(void* player) { asPlayer(player)->player.play(); }

void playerPause(void* player) { asPlayer(player)->player.pause(); }

void playerSeek(void* player, long long positionMs) {
    asPlayer(player)->player.setPosition(positionMs);
}

// Fills every field from the player's present state, so the caller need not clear the struct
// first.
void playerState(void* handle, KestroMediaPlayerState* state) {
    const QMediaPlayer& player = asPlayer(handle)->player;
    const auto status = player.mediaStatus();
    // Without a resolution in the metadata this is an invalid size of -1x-1, which the tests below
    // turn into 0x0.
    const QSize size = player.metaData().value(QMediaMetaData::Resolution).toSize();
    state->playing = player.playbackState() == QMediaPlayer::PlayingState;
    // The flags can overlap: buffering media counts as both buffering and loaded, while stalled
    // media counts as buffering only. Media played to its end stays loaded.
    state->buffering =
        status == QMediaPlayer::BufferingMedia || status == QMediaPlayer::StalledMedia;
    state->hasError = player.error() != QMediaPlayer::NoError;
    state->loaded = status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia ||
                    status == QMediaPlayer::BufferingMedia || status == QMediaPlayer::EndOfMedia;
    state->positionMs = player.position();
    state->durationMs = player.duration();
    state->bufferedFraction = player.bufferProgress();
    // Width and height are reported together or not at all: 1920x1080 passes unchanged, 1920x0
    // gives 0 and 0.
    state->videoWidth = size.width() > 0 && size.height() > 0 ? size.width() : 0;
    state->videoHeight = size.width() > 0 && size.height() > 0 ? size.height() : 0;
}

// Null once the widget was deleted by its parent.
QWidget* playerWidget(void* player) { return asPlayer(player)->widget.data(); }

// Joins the camera, its capture session and the preview. The camera and session are made by the
// first cameraStart that finds a device, not with the handle, so the preview may be requested
// before or after that.
struct Camera {
    Camera(void* context, KestroCameraActive active, KestroCameraError error,
           KestroCameraFrame frame)
        : context(context), active(active), error(error), frame(frame) {}
    // Connections end first, so stopping sends no callbacks; then the session goes before the
    // camera it refers to. The preview is left to its parent.
    ~Camera() {
        receiver.reset();
        delete session;
        delete camera;
    }

    void* context;
    KestroCameraActive active;
    KestroCameraError error;
    KestroCameraFrame frame;
    std::unique_ptr<QObject> receiver = std::make_unique<QObject>();
    QPointer<QVideoWidget> preview;
    QCamera* camera = nullptr;
    QMediaCaptureSession* session = nullptr;
};

Camera* asCamera(void* handle) { return static_cast<Camera*>(handle); }

void* cameraCreate(void* context, KestroCameraActive active, KestroCameraError error,
                   KestroCameraFrame frame) {
    return new Camera(context, active, error, frame);
}

void cameraDestroy(void* camera) { delete asCamera(camera); }

QWidget* cameraPreview(void* handle, QWidget* parent) {
    Camera* camera = asCamera(handle);
    auto* preview = new QVideoWidget(parent);
    preview->setAspectRatioMode(Qt::KeepAspectRatioByExpanding);
    // Frames are taken from the preview's own sink, so without a preview none are delivered. The
    // image lives only for the length of the callback; a receiver that keeps it must copy it.
    QObject::connect(preview->videoSink(), &QVideoSink::videoFrameChanged, camera->receiver.get(),
                     [context = camera->context, frame = camera->frame](const QVideoFrame& shown) {
                         if (!shown.isValid()) return;
                         const QImage image = shown.toImage();
                         frame(context, &image);
                     });
    camera->preview = preview;
    // Covers a preview made after the start; cameraStart covers one made before it. A later
    // preview takes over the session's output.
    if (camera->session) camera->session->setVideoOutput(preview);
    return preview;
}

int cameraStart(void* handle) {
    Camera* camera = asCamera(handle);
    // Looked up on each start, so a camera plugged in after a failed attempt is found by the next.
    if (QMediaDevices::videoInputs().isEmpty()) return kKestroCameraNone;
    // Runs once per handle. Later starts reuse the camera and session, which also keeps the
    // signals from being connected twice and reported twice.
    if (!camera->camera) {
        camera->camera = new QCamera(QMediaDevices::defaultVideoInput());
        camera->session = new QMediaCaptureSession;
        camera->session->setCamera(camera->camera);
        if (camera->preview) camera->session->setVideoOutput(camera->preview.data());
        QObject::connect(camera->camera, &QCamera::activeChanged, camera->receiver.get(),
                         [context = camera->context, active = camera->active](bool on) {
                             active(context, on ? 1 : 0);
                         });
        QObject::connect(camera->camera, &QCamera::errorOccurred, camera->receiver.get(),
                         [context = camera->context, error = camera->error](QCamera::Error,
                                                                            const QString& text) {
                             // The UTF-8 bytes are freed when the callback returns, so the
                             // receiver has to copy the text.
                             const QByteArray reason = text.toUtf8();
                             error(context, reason.constData(), static_cast<int>(reason.size()));
                         });
    }
    if (!camera->camera->isAvailable()) return kKestroCameraUnsupported;
    // Only asks for the start; the outcome comes through the `active` or `error` callback.
    camera->camera->start();
    return kKestroCameraStarting;
}

// Answers 0 and stops nothing when no camera was made yet or it is not active, so the caller knows
// not to wait for `active`.
int cameraStop(void* handle) {
    Camera* camera = asCamera(handle);
    if (!camera->camera || !camera->camera->isActive()) return 0;
    camera->camera->stop();
    return 1;
}

// Filled by position: the entries must keep the order of the fields in KestroMediaApi, with the
// version first. The table is static, so its address holds as long as the module stays loaded.
constexpr KestroMediaApi kApi{
    kKestroMediaApiVersion, &playerCreate,  &playerDestroy, &playerSetSource, &playerPlay,
    &playerPause,           &playerSeek,    &playerState,   &playerWidget,    &cameraCreate,
    &cameraDestroy,         &cameraPreview, &cameraStart,   &cameraStop};

}  // namespace

// Typed as the loader calls it: one entry type for every module.
extern "C" __attribute__((visibility("default"))) const void* kestro_media_api() { return &kApi; }
