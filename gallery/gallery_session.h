#pragma once

#include "app/core/routing/navigator.h"
#include "app/core/routing/route.h"
#include "engine/engine_context.h"
#include "engine/messenger.h"
#include "engine/plugin_registry.h"
#include "gallery/gallery_options.h"
#include "host/app_library.h"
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
    // A dialog's screen below it.
    QPointer<core::Navigator> hostNavigator;
    QPointer<core::Route> hostRoute;
};

// The host's window with the application started in it, as the host program does, against
// the test service's shared world on 127.0.0.1 with the packet-tunnel stand-in and keychain
// entries held in memory. One per process: the application's services are the process's.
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

    // Signs in or out as the world's member account and connects or disconnects the tunnel
    // the way a person does: through the login page's fields and button, the account's
    // sign-out, the nodes page's region rows and the home screen's connect button. Then the
    // client's loads are waited for and what the program put up on its own over the home screen is
    // closed. False (with a note) when the state could not be reached; screens are drawn as they
    // stand then.
    bool enterState(GalleryState state);
    [[nodiscard]] GalleryState state() const { return state_; }

    // The look through the brand key and the language through the translator's hook, as
    // the application switches them; screens shown afterwards are built in them (the pages
    // that stand keep what they were built with, as in the program).
    void applyVariant(const GalleryVariant& variant);

    // Puts a new screen of route `name` on top, built in the current look and language:
    // through the router where its location leads to it, else (a redirect leads elsewhere,
    // as "/init" does once start-up is done) the route table's screen itself over everything.
    [[nodiscard]] ShownRoute showScreen(const QString& name);
    // The dialog over the screen that opens it.
    [[nodiscard]] ShownRoute showDialog(const SampleDialog& dialog);
    // Takes the route down, and whatever else the screen opened; a dialog's coroutine is
    // given a bounded wait to end.
    void hide(ShownRoute& shown);

    // Lets the event loop settle for the limit and the client's loads end, then renders the
    // window.
    [[nodiscard]] QImage settleAndGrab();

private:
    void agreeToConsentIfAsked();
    void settle();
    // Runs the loop until the test service has seen no new request for the settle time,
    // within the quiet limit.
    void waitForQuiet();
    // Pops every route above the first on both navigators.
    void backToFirstScreen();
    // Skips a product tour the program put over the window, with its close button as a person
    // does before going anywhere else; the pages pushed afterwards would stand below it. True
    // when one was skipped.
    bool skipShownTour();
    bool signIn();
    bool signOut();
    // Taps the location card and the first region row of the nodes page's open tab, as a
    // person picks where to connect; true once a node is chosen.
    bool pickRegion();
    bool pressConnect(const QString& wanted);
    void note(const QString& text);

    GalleryLimits limits_;
    GalleryState state_ = GalleryState::SignedOut;
    std::optional<GalleryVariant> variant_;
    testservice::TestService service_;
    QTemporaryDir scratch_;
    engine::Messenger messenger_;
    engine::PluginRegistry plugins_;
    engine::EngineContext context_;
    // The library the gallery links, so that the session's models are the screens' own.
    host::AppLibrary library_{QStringLiteral("libAppTesting.so")};
    std::unique_ptr<host::MainWindow> window_;
    QStringList notes_;
    // Dialog coroutines that outlived their wait stay here until the session ends.
    std::vector<QCoro::Task<>> unfinished_;
};

}  // namespace kestro::gallery
