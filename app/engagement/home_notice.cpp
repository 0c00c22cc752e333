/*
 * Decides whether the home notice from the remote config is due, shows it and records how it was
 * closed. showHomeNoticePopup() runs the steps in turn: decideHomeNotice(), the dialog,
 * closeHomeNotice(). The count lives in the HomeNoticeState and the preferences, the text last
 * closed in the secure store, and the next decision builds on them. The state and the screen can
 * vanish during a wait, so they are held in QPointers and checked again afterwards.
 */
#include "app/engagement/home_notice.h"

#include "app/core/base/preference_store.h"
#include "app/core/base/secure_store.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/engagement/home_notice_dialog.h"
#include "app/engagement/link_opener.h"
#include "app/ui_kit/dialog_overlay.h"

#include <QPointer>

namespace kestro::engagement {

namespace {

QCoro::Task<> storeNoticeCount(core::PreferenceStore* store, int count) {
    if (!store) co_return;
    auto writing = store->setPreferenceInt(kHomeNoticeCountKey, count);
    co_await writing;
}

}  // namespace

QCoro::Task<std::optional<HomeNotice>> decideHomeNotice(HomeNoticeState* state) {
    QPointer<HomeNoticeState> alive(state);
    const auto& config = core::RemoteConfig::current();
    const QString text = config.text("home_popup");
    if (text.isEmpty()) {
        auto clearing = core::secureStoreWrite(kHomeNoticeEntryKey, QString());
        co_await clearing;
        co_return std::nullopt;
    }
    const int limit = config.popupDisplayLimit;
    // The stored text is consulted only once the limit is reached. With a limit of 3, a notice
    // closed three times is held back for as long as its text stays the same.
    if (alive->noticeCount() >= limit) {
        auto reading = core::secureStoreRead(kHomeNoticeEntryKey);
        const std::optional<QString> shown = co_await reading;
        if (!alive) co_return std::nullopt;
        if (shown && *shown == text) co_return std::nullopt;  // this notice had its showings
        alive->setDontShowAgain(false);
        alive->setNoticeCount(0);
        auto storing = storeNoticeCount(alive->preferences(), 0);
        co_await storing;
        // A limit of zero or less shows nothing, even after the reset.
        if (!alive || 0 >= limit) co_return std::nullopt;
    }
    HomeNotice notice;
    notice.text = text;
    notice.link = core::RemoteConfig::current().value("home_popup_link");
    auto asking = canOpenLink(notice.link);
    notice.canOpen = co_await asking;
    if (!alive) co_return std::nullopt;
    co_return notice;
}

QCoro::Task<> showHomeNoticePopup(HomeNoticeState* state, QWidget* homeScreen) {
    QPointer<HomeNoticeState> alive(state);
    QPointer<QWidget> screen(homeScreen);
    auto deciding = decideHomeNotice(state);
    const std::optional<HomeNotice> notice = co_await deciding;
    if (!notice || !alive || !screen) co_return;
    auto* router = core::AppRouter::current();
    if (!router) co_return;
    // Raised after the last early return, since closeHomeNotice() is what lowers it again.
    alive->setNoticeShowing(true);
    auto showing = ui_kit::DialogOverlay::present(router->rootNavigator(),
                                                  new HomeNoticeDialog(*notice, alive));
    const std::optional<QVariant> answer = co_await showing;
    std::optional<bool> result;
    // An answer that is no bool leaves the result empty: the close is still counted, but no link
    // is opened.
    if (answer && answer->typeId() == QMetaType::Bool) result = answer->toBool();
    if (!alive) co_return;
    auto closing = closeHomeNotice(alive, *notice, result);
    co_await closing;
}

// The notice comes by value so that its text and link outlive the waits.
QCoro::Task<> closeHomeNotice(HomeNoticeState* state, HomeNotice notice,
                              std::optional<bool> result) {
    QPointer<HomeNoticeState> alive(state);
    auto remembering = core::secureStoreWrite(kHomeNoticeEntryKey, notice.text);
    co_await remembering;
    if (!alive) co_return;
    alive->setNoticeShowing(false);
    // With a limit of 3 and a count of 1, a plain close gives 2, while a ticked box jumps to 3,
    // which decideHomeNotice() treats as used up.
    const int count = alive->dontShowAgain() ? core::RemoteConfig::current().popupDisplayLimit
                                             : alive->noticeCount() + 1;
    alive->setNoticeCount(count);
    auto storing = storeNoticeCount(alive->preferences(), count);
    co_await storing;
    if (notice.canOpen && result == true) {
        LaunchLinkOptions options;
        options.eventType = QStringLiteral("launch_url_home_notice");
        auto launch = launchLink(notice.link, std::move(options));
        co_await launch;
    }
}

}  // namespace kestro::engagement
