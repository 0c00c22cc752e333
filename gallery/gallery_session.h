#pragma once

#include "app/core/routing/navigator.h"
#include "app/core/routing/route.h"
#include "engine/engine_context.h"
#include "engine/messenger.h"
#include "engine/plugin_registry.h"
#include "gallery/gallery_options.h"
#include "testservice/test_service.h"

#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace kestro::host {
class MainWindow;
}

namespace kestro::gallery {

struct SampleDialog;

// A screen or dialog put up for a picture, and what takes it down again.
struct ShownRoute {
    QPointer<core::Navigator> navigator;
    QPointer<core::Route> route;
    std::optional<QCoro::Task<>> dialog;  // a dialog's coroutine, ending once it is popped
};

// The host's window with the application started in it, as the host program does, against
// the test service on 127.0.0.1 with the packet-tunnel stand-in and keychain entries held in
// memory. One per process: the application's services are the process's.
class GallerySession {
public:
    explicit GallerySession(GalleryLimits limits = {});
    ~GallerySession();
    GallerySession(const GallerySession&) = delete;
    GallerySession& operator=(const GallerySession&) = delete;

    // Starts the service and the application and waits for the first screen, agreeing to the
    // consent question on the way. False (with `error`) only when there is no root view to
    // render into; a start that stays short of the first screen leaves a note.
    [[nodiscard]] bool start(QString* error);
    [[nodiscard]] const QStringList& notes() const { return notes_; }
    [[nodiscard]] QWidget* window() const;

    // The look through the brand key and the language through the translator, as the
    // application switches them; screens shown afterwards are built in them.
    void applyVariant(const GalleryVariant& variant);

    // Puts the screen of route `name` on top: through the router where its location leads
    // to it, else (a redirect leads elsewhere, as "/init" does once start-up is done) the
    // route table's screen itself over everything.
    [[nodiscard]] ShownRoute showScreen(const QString& name);
    [[nodiscard]] ShownRoute showDialog(const SampleDialog& dialog);
    // Takes the route down; a dialog's coroutine is given a bounded wait to end.
    void hide(ShownRoute& shown);

    // Lets the event loop settle for the limit, then renders the window.
    [[nodiscard]] QImage settleAndGrab();

private:
    void agreeToConsentIfAsked();
    void settle();

    GalleryLimits limits_;
    testservice::TestService service_;
    QTemporaryDir scratch_;
    engine::Messenger messenger_;
    engine::PluginRegistry plugins_;
    engine::EngineContext context_;
    std::unique_ptr<host::MainWindow> window_;
    QStringList notes_;
    // Dialog coroutines that outlived their wait stay here until the session ends.
    std::vector<QCoro::Task<>> unfinished_;
};

}  // namespace kestro::gallery
