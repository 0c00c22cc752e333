/*
 * Drives the application's own window through simulated clicks and event-loop waits so that its
 * screens can be grabbed as images. start has to succeed first: it brings up the test service,
 * writes a profile for it, runs the application library in the window and waits for a router.
 * After that enterState moves the account and tunnel, applyVariant sets look and language, and
 * showScreen or showDialog returns a ShownRoute that hide takes down again. The window, the state
 * reached, the last variant and the notes carry over between these calls. A step that fails
 * returns false or leaves a note, so the caller can go on with the screens as they stand.
 */
#include "gallery/gallery_session.h"

#include "app/account/pages/login_page.h"
#include "app/account/user_model.h"
#include "app/connection/node_controller.h"
#include "app/connection/pages/home_page.h"
#include "app/connection/pages/location_selector.h"
#include "app/connection/pages/nodes_page.h"
#include "app/core/base/app_identity.h"
#include "app/core/base/app_log.h"
#include "app/core/base/json.h"
#include "app/core/base/secure_store.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/navigator.h"
#include "app/core/routing/open_route.h"
#include "app/core/routing/route.h"
#include "app/core/routing/route_redirect.h"
#include "app/core/routing/route_table.h"
#include "app/core/startup/app_root.h"
#include "app/core/startup/shared_models.h"
#include "app/engagement/link_opener.h"
#include "app/engagement/pages/sites_portal_page.h"
#include "app/membership/widgets/progress_button.h"
#include "app/platform/secure_storage.h"
#include "app/platform/url_launcher.h"
#include "app/ui_kit/app_theme.h"
#include "engine/engine_view.h"
#include "gallery/sample_dialogs.h"
#include "host/host_profile.h"
#include "host/host_strings.h"
#include "host/main_window.h"
#include "tests/support/loopback_profile.h"
#include "tests/support/run_task.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace kestro::gallery {

namespace {

using namespace std::chrono_literals;

const core::Logger gallerySessionLogger("GallerySession");
// Any brand key but the light one selects the dark look; this one names its asset folder.
const QString kGalleryDarkBrandKey = QStringLiteral("quorvane");
const QString kGalleryProfileFile = QStringLiteral("profile.json");
// Object names looked up in the running widget tree. A rename in the application still compiles
// here and shows only as a lookup that finds nothing.
const QString kStartupErrorScreenName = QStringLiteral("startupErrorScreen");
const QString kStartupErrorDetailsName = QStringLiteral("detailsLabel");
const QString kConsentAgreeButtonName = QStringLiteral("confirm_delete_button");
// The world's account with plans, points, devices and a reseller record.
const QString kGalleryAccount = QStringLiteral("member");
const QString kGalleryPassword = QStringLiteral("test-pass-1");
const QString kAccountFieldName = QStringLiteral("email_field");
const QString kPasswordFieldName = QStringLiteral("password_field");
const QString kLoginButtonName = QStringLiteral("login_button");
const QString kConnectButtonName = QStringLiteral("connect_button");
// Compared as a whole with the home page's statusWord() in pressConnect, so both words must match
// it exactly, letter case included.
const QString kConnectedWord = QStringLiteral("connected");
const QString kDisconnectedWord = QStringLiteral("disconnected");
const QString kRegionRowsName = QStringLiteral("regionRows");
const QString kBackButtonName = QStringLiteral("backButton");
const QString kTourOverlayName = QStringLiteral("tourOverlay");
const QString kTourCloseName = QStringLiteral("tourClose");
// Where a region row keeps its region key.
constexpr int kRegionRowRole = Qt::UserRole + 1;
// The connect button ignores presses right after the end of its last toggle.
constexpr auto kConnectButtonRest = 300ms;
// How long a navigation through the app's own entry may take.
constexpr auto kOpenRouteLimit = 10s;
// Ceiling on the popToFirst rounds for each navigator. One round may not be enough when a leaving
// route brings up another, and without a ceiling such a chain could keep backToFirstScreen
// looping.
constexpr int kPopLimit = 32;

core::AppRouter* galleryRouter() { return core::AppRouter::current(); }

account::UserModel* galleryUser() { return core::sharedModels().user; }

// Asks the user model anew each time instead of relying on state_, which holds only what the
// session last recorded. A missing model counts as signed out.
bool signedIn() {
    auto* user = galleryUser();
    return user && user->isLoggedInAndValid();
}

// Takes the first match that nothing between it and the window hides; isVisibleTo holds even while
// the window itself is not shown. Without a name, children of type T match whatever they are
// called. A null window gives null, so a failed lookup can be passed straight in.
template <typename T>
T* visibleChild(QWidget* window, const QString& name = {}) {
    if (!window) return nullptr;
    for (auto* widget : window->findChildren<T*>(name)) {
        if (widget->isVisibleTo(window)) return widget;
    }
    return nullptr;
}

// A missing model or selection counts as no node chosen, so this can serve as a wait condition
// while things are still loading.
bool nodeChosen() {
    const auto* nodes = core::sharedModels().nodes;
    return nodes && nodes->selection && nodes->selection->selected;
}

// The first row of a region in the list, its group opened when it has one.
QTreeWidgetItem* firstRegionRow(QTreeWidget* rows) {
    for (int i = 0; i < rows->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = rows->topLevelItem(i);
        // A top-level row that carries a region key is itself a region. Otherwise only its first
        // child is tried: a group without a key whose child 0 has one yields that child, and an
        // empty group is passed over.
        if (item->data(0, kRegionRowRole).isValid()) return item;
        if (item->childCount() > 0 && item->child(0)->data(0, kRegionRowRole).isValid()) {
            // Needed for the click in pickRegion: a child of a collapsed item has no valid visual
            // rectangle to aim at.
            rows->expandItem(item);
            return item->child(0);
        }
    }
    return nullptr;
}

}  // namespace

GallerySession::GallerySession(GalleryLimits limits) : limits_(limits) {}

// Defined here because deleting window_ needs the complete MainWindow type, which the header only
// declares. Members go in reverse order of declaration: the kept coroutines first, then the
// window, and only later the library, context, plugins and messenger it was working with.
GallerySession::~GallerySession() = default;

// Null until start has got as far as creating the window.
QWidget* GallerySession::window() const { return window_.get(); }

void GallerySession::note(const QString& text) {
    notes_ << text;
    gallerySessionLogger.warning(text);
}

// The steps build on each other: the profile is made from the running service, the host reads it
// back, and the window receives it before the library runs inside. Each early return writes to
// *error, so the pointer must not be null. What was already started is not undone on failure; it
// goes with the session.
bool GallerySession::start(QString* error) {
    if (!service_.start()) {
        *error = QStringLiteral("the test service did not start: ") + service_.error();
        return false;
    }
    QString worldError;
    if (!service_.useWorld(&worldError)) {
        *error = QStringLiteral("the test service's world is unusable: ") + worldError;
        return false;
    }
    if (!scratch_.isValid()) {
        *error = QStringLiteral("no scratch folder for the deployment profile");
        return false;
    }
    auto profile = testing::loopbackProfile(service_);
    profile["packet_tunnel"] = true;
    const QString profilePath = scratch_.filePath(kGalleryProfileFile);
    QFile file(profilePath);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QByteArray::fromStdString(profile.dump())) < 0) {
        *error = QStringLiteral("cannot write the deployment profile: ") + file.errorString();
        return false;
    }
    // Closed before the host reads the profile, since QFile buffers its writes and a reader could
    // otherwise find the file still incomplete.
    file.close();
    qputenv("KESTRO_PROFILE", profilePath.toUtf8());
    // The user's keychain is left alone, and no link leaves the gallery.
    core::setSecureStorage(std::make_shared<platform::MemorySecureStorage>());
    // Both replacements are in place before the library's entry runs, so start-up code already
    // gets them.
    engagement::setUrlLauncher(std::make_shared<platform::RecordingUrlLauncher>());

    QString profileError;
    const auto hostProfile = host::HostProfile::read(&profileError);
    if (!hostProfile) {
        *error = QStringLiteral("the host refuses the deployment profile: ") + profileError;
        return false;
    }
    // As the host program: the library beside the program, entered through its export.
    QString libraryError;
    if (!library_.load(&libraryError)) {
        *error = QStringLiteral("cannot load the application library: ") + libraryError;
        return false;
    }
    window_ = std::make_unique<host::MainWindow>();
    window_->awake(&messenger_, &plugins_, *hostProfile, host::HostStrings());
    context_.messenger = &messenger_;
    context_.view = window_->engineView();
    context_.plugins = &plugins_;
    // The entry receives the address of context_, so its fields are filled in first, and it is a
    // member so that the pointer stays valid after start returns.
    window_->engineView()->runEntry([this] { library_.run(&context_); });
    window_->show();

    engine::EngineView* view = window_->engineView();
    // Reads the root view at each call, because it can change while the loop runs. Any root other
    // than the start-up error screen gives null.
    const auto failedScreen = [view]() -> QWidget* {
        QWidget* root = view->rootView();
        return root && root->objectName() == kStartupErrorScreenName ? root : nullptr;
    };
    // Ends on either outcome, a router or the error screen, so a failed start is reported at once
    // instead of after the whole start-up limit.
    const bool rooted = testing::spinUntil(
        [&] { return galleryRouter() != nullptr || failedScreen() != nullptr; }, limits_.startup);
    // The error screen also ends the wait with true, so the router is asked for separately.
    if (!rooted || !galleryRouter()) {
        *error = QStringLiteral("the application showed no root view");
        if (QWidget* screen = failedScreen()) {
            if (auto* details = screen->findChild<QLabel*>(kStartupErrorDetailsName)) {
                *error += QStringLiteral(": ") + details->text();
            }
        }
        return false;
    }
    const bool initialized = testing::spinUntil(
        [this] {
            // Repeated on each turn of the wait, since the dialog can come up at any moment before
            // start-up is done and would hold it until answered.
            agreeToConsentIfAsked();
            return core::appInitialized().hasFired();
        },
        limits_.startup);
    if (!initialized) {
        const QString location = galleryRouter()->currentLocation();
        note(QStringLiteral("start-up did not reach the first screen in time (at %1); "
                            "screens are drawn from there")
                 .arg(location.isEmpty() ? QStringLiteral("no page") : location));
    }
    // Taken from the user model, because a start may find an account signed in. Connected is not
    // considered here; only enterState sets it.
    state_ = signedIn() ? GalleryState::SignedIn : GalleryState::SignedOut;
    // The loads come first because they may still put up pages or dialogs, which the pop
    // afterwards then clears.
    waitForQuiet();
    backToFirstScreen();
    return true;
}

void GallerySession::agreeToConsentIfAsked() {
    const auto dialogs = window_->findChildren<core::PrivacyConsentDialog*>();
    for (auto* dialog : dialogs) {
        if (!dialog->isVisible()) continue;
        auto* agree = dialog->findChild<QPushButton*>(kConsentAgreeButtonName);
        // click() does nothing on a disabled button; as start calls this on every turn, such a
        // button is simply tried again.
        if (agree && agree->isVisible()) agree->click();
    }
}

// Walks through the states in order: leave the tunnel, sign out or in, connect. From Connected to
// SignedOut, pressConnect waits for the disconnected word, signOut follows and the last step is
// skipped. Each step runs only if those before it worked. The account is judged by signedIn(), the
// tunnel by state_.
bool GallerySession::enterState(GalleryState wanted) {
    const auto connected = [this] { return state_ == GalleryState::Connected; };
    bool reached = true;
    if (wanted != GalleryState::Connected && connected()) {
        reached = pressConnect(kDisconnectedWord);
        // Recorded right away, so that state_ no longer says Connected if the sign-out that
        // follows fails.
        if (reached) state_ = GalleryState::SignedIn;
    }
    if (reached && wanted == GalleryState::SignedOut && signedIn()) reached = signOut();
    if (reached && wanted != GalleryState::SignedOut && !signedIn()) reached = signIn();
    if (reached && wanted == GalleryState::Connected && !connected()) {
        reached = pickRegion() && pressConnect(kConnectedWord);
    }
    // Set only once all steps worked. As signedIn() is asked again on the next call, a sign-in
    // that went through before a failed connect is not repeated.
    if (reached) state_ = wanted;
    // Popped twice around the wait: first what the steps left open, then what the finishing loads
    // put up. The tour is looked for last, when the home screen is bare.
    backToFirstScreen();
    waitForQuiet();
    backToFirstScreen();
    skipShownTour();
    return reached;
}

bool GallerySession::skipShownTour() {
    auto* tour = visibleChild<QWidget>(window_.get(), kTourOverlayName);
    if (!tour) return false;
    auto* close = tour->findChild<QAbstractButton*>(kTourCloseName);
    if (!close || !close->isVisibleTo(tour)) {
        note(QStringLiteral("a product tour has no close button to skip it with"));
        return false;
    }
    // The click may delete the overlay, so it is watched through a QPointer; a deleted tour and a
    // hidden one both count as gone.
    const QPointer<QWidget> shown(tour);
    QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
    if (!testing::spinUntil([&] { return !shown || !shown->isVisible(); }, kOpenRouteLimit)) {
        // Still returns true after this note: the result says that a tour was found and its button
        // pressed, which is what makes settleAndGrab wait once more.
        note(QStringLiteral("the product tour stayed after its close button was pressed"));
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return true;
}

bool GallerySession::signIn() {
    core::AppRouter* router = galleryRouter();
    if (!router) return false;
    backToFirstScreen();
    auto opening = core::openRoute(QStringLiteral("login"), router->contextWidget());
    // runTask gives false when the route did not finish opening within the limit; nothing is typed
    // then.
    if (!testing::runTask(std::move(opening), kOpenRouteLimit)) {
        note(QStringLiteral("the login page did not open"));
        return false;
    }
    auto* page = visibleChild<account::LoginPage>(window_.get());
    auto* accountField = page ? page->findChild<QLineEdit*>(kAccountFieldName) : nullptr;
    auto* passwordField = page ? page->findChild<QLineEdit*>(kPasswordFieldName) : nullptr;
    auto* button = page ? page->findChild<membership::ProgressButton*>(kLoginButtonName) : nullptr;
    if (!accountField || !passwordField || !button) {
        note(QStringLiteral("the login page has no account field, password field or button"));
        return false;
    }
    // The saved credentials are filled in first; typing comes after.
    const QPointer<account::LoginPage> alive(page);
    // Running out of time here is not a failure, since both fields are cleared before typing. The
    // page may close during the wait, though, and take the fields and the button with it, hence
    // the check of alive before they are touched.
    testing::spinUntil([&] { return !alive || alive->savedCredentialsRead(); }, kOpenRouteLimit);
    if (!alive) return false;
    accountField->clear();
    QTest::keyClicks(accountField, kGalleryAccount);
    passwordField->clear();
    QTest::keyClicks(passwordField, kGalleryPassword);
    // Aimed at the button's own buttonRect(), not at the middle of the whole widget, which need
    // not be the same spot.
    QTest::mouseClick(button, Qt::LeftButton, {}, button->buttonRect().center());
    // Both conditions are needed: the model can be signed in while the router is still on the
    // login page, and the steps that follow start from home.
    const bool home = testing::spinUntil(
        [router] { return signedIn() && router->currentRouteName() == QLatin1String("home"); },
        limits_.signIn);
    if (!home) {
        note(QStringLiteral("signing in as %1 did not reach the home screen (at %2)")
                 .arg(kGalleryAccount, router->currentLocation()));
    }
    return home;
}

bool GallerySession::signOut() {
    core::AppRouter* router = galleryRouter();
    if (!router) return false;
    // The account menu's sign-out row opens this route.
    auto leaving = core::openRoute(QStringLiteral("logout"), router->contextWidget());
    // The task's result is not used; the user model alone decides below whether the sign-out
    // worked.
    testing::runTask(std::move(leaving), kOpenRouteLimit);
    const bool out = testing::spinUntil([] { return !signedIn(); }, limits_.signIn);
    if (!out) note(QStringLiteral("signing out left the account signed in"));
    return out;
}

bool GallerySession::pickRegion() {
    // A node already chosen is kept, so later connects go to the same one without opening the list
    // again.
    if (nodeChosen()) return true;
    backToFirstScreen();
    auto* card = visibleChild<connection::LocationSelector>(window_.get());
    if (!card) {
        note(QStringLiteral("the home screen has no location card"));
        return false;
    }
    QTest::mouseClick(card->card(), Qt::LeftButton, {}, card->card()->rect().center());
    QTreeWidget* rows = nullptr;
    QTreeWidgetItem* row = nullptr;
    // Page, list and row are looked up afresh on each turn, since the list may be filled or
    // rebuilt while it loads. The wait's result is not needed: row is null exactly when no region
    // was found on the last turn.
    testing::spinUntil(
        [&] {
            auto* page = visibleChild<connection::NodesPage>(window_.get());
            rows = page ? visibleChild<QTreeWidget>(page, kRegionRowsName) : nullptr;
            row = rows ? firstRegionRow(rows) : nullptr;
            return row != nullptr;
        },
        limits_.connect);
    if (!row) {
        note(QStringLiteral("the nodes page showed no region to pick"));
        return false;
    }
    // visualItemRect is in viewport coordinates, so a row scrolled out of view would put the click
    // outside the viewport. The click goes to the viewport because that is where an item view
    // receives its mouse events.
    rows->scrollToItem(row);
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualItemRect(row).center());
    if (!testing::spinUntil(nodeChosen, limits_.connect)) {
        note(QStringLiteral("a tap on the region \"%1\" chose no node").arg(row->text(0)));
        return false;
    }
    return true;
}

// The same button connects and disconnects, and `wanted` only says which word to wait for. The
// caller must know that the tunnel is in the opposite state, as enterState does from state_;
// otherwise the press toggles it the wrong way.
bool GallerySession::pressConnect(const QString& wanted) {
    backToFirstScreen();
    const auto home = [this] { return visibleChild<connection::HomePage>(window_.get()); };
    if (!testing::spinUntil([&] { return home() != nullptr; }, kOpenRouteLimit)) {
        note(QStringLiteral("no home screen to press connect on"));
        return false;
    }
    auto* button = home()->findChild<QWidget*>(kConnectButtonName);
    if (!button) {
        note(QStringLiteral("the home screen has no connect button"));
        return false;
    }
    // An earlier toggle may have ended only just now. A press inside the rest would be ignored,
    // and the wait below would run to its limit.
    testing::spinFor(kConnectButtonRest);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    // The sites portal the menus open on connecting is left by its Back.
    QPointer<engagement::SitesPortalPage> leftPortal;
    const bool reached = testing::spinUntil(
        [&] {
            auto* portal = visibleChild<engagement::SitesPortalPage>(window_.get());
            auto* back = portal ? portal->findChild<QWidget*>(kBackButtonName) : nullptr;
            // leftPortal remembers the portal whose Back was pressed, so one that takes several
            // turns to close is not clicked again. A different portal opening later is still left
            // the same way.
            if (back && back->isVisibleTo(portal) && portal != leftPortal) {
                leftPortal = portal;
                QTest::mouseClick(back, Qt::LeftButton, {}, back->rect().center());
            }
            auto* page = home();
            // The word alone is not enough: the page must also have stopped being busy. The page
            // is looked up each time because the portal can cover or replace it.
            return page && page->statusWord() == wanted && !page->busy();
        },
        limits_.connect);
    if (!reached) {
        auto* page = home();
        note(QStringLiteral("the connect button did not reach \"%1\" (home says \"%2\")")
                 .arg(wanted, page ? page->statusWord() : QStringLiteral("nothing")));
    }
    return reached;
}

void GallerySession::backToFirstScreen() {
    core::AppRouter* router = galleryRouter();
    if (!router) return;
    // Dialogs of the root navigator first, then the pages of the shell.
    for (int i = 0; i < kPopLimit && router->rootNavigator().canPop(); ++i) {
        router->rootNavigator().popToFirst();
    }
    // There may be no shell navigator, in which case only the root is popped.
    if (core::Navigator* shell = router->shellNavigator()) {
        for (int i = 0; i < kPopLimit && shell->canPop(); ++i) shell->popToFirst();
    }
    // Carries out pending deleteLater calls now, so that visibleChild cannot pick up a page that
    // has already been popped.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void GallerySession::applyVariant(const GalleryVariant& variant) {
    const bool dark = variant.theme == ui_kit::ThemeKind::Dark;
    const QString brand = dark ? kGalleryDarkBrandKey : core::kDefaultBrandKey;
    if (core::brandKey() != brand) core::setBrandKey(brand);
    // The theme follows from the brand key, so the outcome is checked instead of assumed. A
    // mismatch is noted and the run goes on.
    if (ui_kit::currentTheme().kind() != variant.theme) {
        note(QStringLiteral("the brand key did not give the %1 look").arg(variant.title()));
    }
    auto& translator = core::Translator::instance();
    if (translator.language() != variant.language) {
        auto changing = translator.hooks.applyLanguage(variant.language, {});
        if (!testing::runTask(std::move(changing), kOpenRouteLimit)) {
            note(QStringLiteral("the language %1 was not applied in time").arg(variant.language));
        }
    }
    // Kept even when the look or the language was not reached: showScreen compares the current
    // theme with it and applies the variant again on a mismatch.
    variant_ = variant;
    waitForQuiet();
}

ShownRoute GallerySession::showScreen(const QString& name) {
    ShownRoute shown;
    core::AppRouter* router = galleryRouter();
    if (!router) return shown;
    // A screen shown earlier may have set the brand key back (the start screen forgets a
    // pinned brand): the picture is to be in the variant's look.
    if (variant_ && ui_kit::currentTheme().kind() != variant_->theme) applyVariant(*variant_);
    core::Navigator& root = router->rootNavigator();
    const QString location = core::AppRouter::locationOfName(name);
    // An unchanged location means that no redirect applies, so a push through the router really
    // ends at this screen.
    if (router->resolve(location, {}) == location) {
        core::Route* rootTop = root.currentRoute();
        router->push(location);
        // The router does not say here which navigator took the page. A new top route on the root
        // means the root did; an unchanged one means the page went into the shell. With no shell
        // either, both pointers stay null and hide has no route to remove.
        if (root.currentRoute() != rootTop) {
            shown.navigator = &root;
            shown.route = root.currentRoute();
        } else if (core::Navigator* shell = router->shellNavigator()) {
            shown.navigator = shell;
            shown.route = shell->currentRoute();
        }
        return shown;
    }
    const core::RouteState state{location, {}, {}};
    shown.navigator = &root;
    // Route and navigator are recorded as for a routed screen, so hide needs no special case for
    // it.
    shown.route = root.push(core::buildRouteScreen(name, state), core::Route::Kind::Page);
    return shown;
}

ShownRoute GallerySession::showDialog(const SampleDialog& dialog) {
    ShownRoute shown;
    core::AppRouter* router = galleryRouter();
    if (!router) return shown;
    ShownRoute host = showScreen(dialog.host);
    // The screen moves into the host fields, leaving navigator and route for the dialog, because
    // hide has to remove the two at different moments.
    shown.hostNavigator = host.navigator;
    shown.hostRoute = host.route;
    // The screen's loads land during the grab's wait, with the dialog over it.
    QCoreApplication::processEvents();
    core::Navigator& root = router->rootNavigator();
    core::Route* below = root.currentRoute();
    shown.dialog = dialog.open(&root);
    shown.navigator = &root;
    // If open pushed nothing, route stays null; hide then removes no dialog route but still waits
    // for the coroutine.
    if (root.currentRoute() != below) shown.route = root.currentRoute();
    return shown;
}

void GallerySession::hide(ShownRoute& shown) {
    // The dialog's route goes first, since its coroutine can end only once the route is gone; the
    // screen below follows after that wait. Both pointers are QPointers, so a route that has
    // already closed itself is skipped.
    if (shown.navigator && shown.route) shown.navigator->remove(shown.route);
    if (shown.dialog) {
        QCoro::Task<>& task = *shown.dialog;
        if (!testing::spinUntil([&task] { return task.isReady(); }, limits_.dialogClose)) {
            note(QStringLiteral("a dialog's coroutine did not end once its route was gone"));
            unfinished_.push_back(std::move(task));
        }
        // `task` refers into this optional, so the reset comes only after the coroutine has ended
        // or been moved to unfinished_.
        shown.dialog.reset();
    }
    if (shown.hostNavigator && shown.hostRoute) shown.hostNavigator->remove(shown.hostRoute);
    // What the screen opened besides (a prompt, a page it went on to) goes too.
    backToFirstScreen();
}

void GallerySession::settle() { testing::spinFor(limits_.settle); }

// Compares the number of requests before and after each settle. With 5 at the start, 7 after the
// first settle and 7 after the second, it returns after two. At least one settle always runs, and
// the limit is checked only between settles, so the wait can pass it by about one settle.
void GallerySession::waitForQuiet() {
    QDeadlineTimer limit(limits_.quiet);
    qsizetype seen = service_.requests().size();
    do {
        settle();
        const qsizetype now = service_.requests().size();
        if (now == seen) return;
        seen = now;
    } while (!limit.hasExpired());
}

QImage GallerySession::settleAndGrab() {
    waitForQuiet();
    if (!window_) return {};
    // A tour that came up late, once the home had settled on a slow machine, is skipped as a
    // person skips it wherever it appears: no picture shows it over the screen it stands for.
    if (skipShownTour()) waitForQuiet();
    // grab() paints the widgets into a pixmap itself, so this works without a real display.
    return window_->grab().toImage();
}

}  // namespace kestro::gallery
