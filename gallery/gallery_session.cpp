#include "gallery/gallery_session.h"

#include "app/core/base/app_identity.h"
#include "app/core/base/app_log.h"
#include "app/core/base/json.h"
#include "app/core/base/secure_store.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/navigator.h"
#include "app/core/routing/route.h"
#include "app/core/routing/route_redirect.h"
#include "app/core/routing/route_table.h"
#include "app/core/startup/app_root.h"
#include "app/engagement/link_opener.h"
#include "app/platform/secure_storage.h"
#include "app/platform/url_launcher.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "engine/engine_view.h"
#include "gallery/sample_dialogs.h"
#include "host/host_profile.h"
#include "host/host_strings.h"
#include "host/main_window.h"
#include "tests/support/loopback_profile.h"
#include "tests/support/run_task.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>

// The application library's entry, which the host resolves by name; linked in here.
extern "C" void kestro_app_main(kestro::engine::EngineContext* context);

namespace kestro::gallery {

namespace {

const core::Logger gallerySessionLogger("GallerySession");
// Any brand key but the light one selects the dark look; this one names its asset folder.
const QString kGalleryDarkBrandKey = QStringLiteral("quorvane");
const QString kGalleryProfileFile = QStringLiteral("profile.json");
const QString kStartupErrorScreenName = QStringLiteral("startupErrorScreen");
const QString kStartupErrorDetailsName = QStringLiteral("detailsLabel");
const QString kConsentAgreeButtonName = QStringLiteral("confirm_delete_button");

core::AppRouter* galleryRouter() { return core::AppRouter::current(); }

}  // namespace

GallerySession::GallerySession(GalleryLimits limits) : limits_(limits) {}

GallerySession::~GallerySession() = default;

QWidget* GallerySession::window() const { return window_.get(); }

bool GallerySession::start(QString* error) {
    if (!service_.start()) {
        *error = QStringLiteral("the test service did not start: ") + service_.error();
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
    file.close();
    qputenv("KESTRO_PROFILE", profilePath.toUtf8());
    // The user's keychain is left alone, and no link leaves the gallery.
    core::setSecureStorage(std::make_shared<platform::MemorySecureStorage>());
    engagement::setUrlLauncher(std::make_shared<platform::RecordingUrlLauncher>());

    QString profileError;
    const auto hostProfile = host::HostProfile::read(&profileError);
    if (!hostProfile) {
        *error = QStringLiteral("the host refuses the deployment profile: ") + profileError;
        return false;
    }
    window_ = std::make_unique<host::MainWindow>();
    window_->awake(&messenger_, &plugins_, *hostProfile, host::HostStrings());
    context_.messenger = &messenger_;
    context_.view = window_->engineView();
    context_.plugins = &plugins_;
    window_->engineView()->runEntry([this] { kestro_app_main(&context_); });
    window_->show();

    engine::EngineView* view = window_->engineView();
    const auto failedScreen = [view]() -> QWidget* {
        QWidget* root = view->rootView();
        return root && root->objectName() == kStartupErrorScreenName ? root : nullptr;
    };
    const bool rooted = testing::spinUntil(
        [&] { return galleryRouter() != nullptr || failedScreen() != nullptr; }, limits_.startup);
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
            agreeToConsentIfAsked();
            return core::appInitialized().hasFired();
        },
        limits_.startup);
    if (!initialized) {
        const QString location = galleryRouter()->currentLocation();
        notes_ << QStringLiteral(
                      "start-up did not reach the first screen in time (at %1); "
                      "screens are drawn from there")
                      .arg(location.isEmpty() ? QStringLiteral("no page") : location);
        gallerySessionLogger.warning(notes_.last());
    }
    settle();
    return true;
}

void GallerySession::agreeToConsentIfAsked() {
    const auto dialogs = window_->findChildren<core::PrivacyConsentDialog*>();
    for (auto* dialog : dialogs) {
        if (!dialog->isVisible()) continue;
        auto* agree = dialog->findChild<QPushButton*>(kConsentAgreeButtonName);
        if (agree && agree->isVisible()) agree->click();
    }
}

void GallerySession::applyVariant(const GalleryVariant& variant) {
    const bool dark = variant.theme == ui_kit::ThemeKind::Dark;
    core::setBrandKey(dark ? kGalleryDarkBrandKey : core::kDefaultBrandKey);
    ui_kit::createBrandStyle();
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        ui_kit::applyAppTheme(*application);
    }
    if (ui_kit::currentTheme().kind() != variant.theme) {
        notes_ << QStringLiteral("the brand key did not give the %1 look").arg(variant.title());
    }
    auto& translator = core::Translator::instance();
    translator.setLanguage(variant.language);
    translator.notifyListeners();
    settle();
}

ShownRoute GallerySession::showScreen(const QString& name) {
    ShownRoute shown;
    core::AppRouter* router = galleryRouter();
    if (!router) return shown;
    core::Navigator& root = router->rootNavigator();
    const QString location = core::AppRouter::locationOfName(name);
    if (router->resolve(location, {}) == location) {
        core::Route* rootTop = root.currentRoute();
        router->push(location);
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
    shown.route = root.push(core::buildRouteScreen(name, state), core::Route::Kind::Page);
    return shown;
}

ShownRoute GallerySession::showDialog(const SampleDialog& dialog) {
    ShownRoute shown;
    core::AppRouter* router = galleryRouter();
    if (!router) return shown;
    core::Navigator& root = router->rootNavigator();
    core::Route* below = root.currentRoute();
    shown.dialog = dialog.open(&root);
    shown.navigator = &root;
    if (root.currentRoute() != below) shown.route = root.currentRoute();
    return shown;
}

void GallerySession::hide(ShownRoute& shown) {
    if (shown.navigator && shown.route) shown.navigator->remove(shown.route);
    if (shown.dialog) {
        QCoro::Task<>& task = *shown.dialog;
        if (!testing::spinUntil([&task] { return task.isReady(); }, limits_.dialogClose)) {
            notes_ << QStringLiteral("a dialog's coroutine did not end once its route was gone");
            unfinished_.push_back(std::move(task));
        }
        shown.dialog.reset();
    }
    // Taken-down pages go with deleteLater, which this loop's turns do not run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void GallerySession::settle() { testing::spinFor(limits_.settle); }

QImage GallerySession::settleAndGrab() {
    settle();
    if (!window_) return {};
    return window_->grab().toImage();
}

}  // namespace kestro::gallery
