#pragma once

// The plain-C face of the media module (libKestroMedia.so): Qt Multimedia, with the sound server
// and codec libraries under it, is loaded only when a video is first played or the camera first
// opened, not at every start. Handles are the module's; Qt values cross by pointer.

class QImage;
class QUrl;
class QWidget;

extern "C" {

// Called on every change of a player's state or position.
using KestroMediaChanged = void (*)(void* context);
// Called when the camera starts (1) or stops (0) showing a picture.
using KestroCameraActive = void (*)(void* context, int active);
// Called when the camera fails: `size` bytes of UTF-8.
using KestroCameraError = void (*)(void* context, const char* reason, int size);
// Called with each frame the camera's preview shows.
using KestroCameraFrame = void (*)(void* context, const QImage* frame);

struct KestroMediaPlayerState {
    int playing;
    int buffering;
    int hasError;
    int loaded;  // the source is open and can play
    long long positionMs;
    long long durationMs;
    double bufferedFraction;
    int videoWidth;  // 0 while unknown
    int videoHeight;
};

enum KestroCameraStart {
    kKestroCameraStarting = 0,     // `active` follows
    kKestroCameraNone = 1,         // no camera
    kKestroCameraUnsupported = 2,  // a camera that cannot be used here
};

struct KestroMediaApi {
    int version;
    // A player with its video widget; `changed` is called with `context` until it is destroyed.
    void* (*playerCreate)(void* context, KestroMediaChanged changed);
    void (*playerDestroy)(void* player);
    void (*playerSetSource)(void* player, const QUrl* source);
    void (*playerPlay)(void* player);
    void (*playerPause)(void* player);
    void (*playerSeek)(void* player, long long positionMs);
    void (*playerState)(void* player, KestroMediaPlayerState* state);
    // The picture; owned by the player until a page takes it into its layout.
    QWidget* (*playerWidget)(void* player);

    // The default camera; the callbacks are called with `context` until it is destroyed.
    void* (*cameraCreate)(void* context, KestroCameraActive active, KestroCameraError error,
                          KestroCameraFrame frame);
    void (*cameraDestroy)(void* camera);
    // The view of the camera's picture, owned by `parent`; its frames go to `frame`.
    QWidget* (*cameraPreview)(void* camera, QWidget* parent);
    // One of KestroCameraStart.
    int (*cameraStart)(void* camera);
    // 1 when the camera was showing a picture and is stopping (`active` follows), else 0.
    int (*cameraStop)(void* camera);
};

inline constexpr int kKestroMediaApiVersion = 1;
inline constexpr char kKestroMediaEntry[] = "kestro_media_api";
}
