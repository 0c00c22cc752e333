/*
 * Runs two menu actions on the current router: a confirmed reset of the shown tours and popups,
 * and a dialog with the remote notice. Both end quietly when there is no router, and both wait for
 * their dialog to close. confirmToursReset asks first, then hands the ready preference store to
 * resetTours, goes home and logs the event.
 */
#include "app/connection/menu_actions.h"

#include "app/core/base/analytics_service.h"
#include "app/core/base/preference_store.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/open_route.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/confirm_dialog.h"
#include "app/ui_kit/plain_text.h"

#include <QLabel>
#include <QPointer>

namespace kestro::connection {

namespace {

const QString kPopupCountSuffix = QStringLiteral("PopupCount");
const QString kToursKey = QStringLiteral("tours");
constexpr int kToursResetMessageSize = 16;

// An empty translation gives null, and the confirm dialog is then shown without this content.
QWidget* toursResetMessage() {
    const QString text =
        core::Translator::instance().translateOrEmpty(QStringLiteral("tours_reset_msg"));
    if (text.isEmpty()) return nullptr;
    auto* label = ui_kit::plainLabel(text);
    label->setObjectName(QStringLiteral("toursResetMessage"));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    label->setFont(ui_kit::appFont(kToursResetMessageSize, QFont::Bold));
    return label;
}

}  // namespace

QCoro::Task<> resetTours(core::PreferenceStore& store) {
    QStringList counters;
    // The names are collected before anything is removed, so the key list is not walked while the
    // store changes. The suffix match is case-sensitive.
    for (const QString& key : store.preferenceKeys()) {
        if (key.endsWith(kPopupCountSuffix)) counters.push_back(key);
    }
    counters.sort();
    for (const QString& key : counters) {
        // A removal that reports false does not stop the ones after it.
        const bool removed = co_await store.removePreference(key);
        Q_UNUSED(removed);
    }
    const bool removed = co_await store.removePreference(kToursKey);
    Q_UNUSED(removed);
}

QCoro::Task<> confirmToursReset() {
    auto* router = core::AppRouter::current();
    if (!router) co_return;
    // The router can be destroyed while the dialog is open; this pointer then reads null and the
    // step home is skipped.
    QPointer<core::AppRouter> alive(router);
    ui_kit::ConfirmDialogOptions options;
    options.title = core::Translator::instance().translate(QStringLiteral("tours_reset"));
    if (QWidget* message = toursResetMessage()) options.content.push_back(message);
    options.confirmLabel = core::Translator::instance().translate(QStringLiteral("reset"));
    auto asked = ui_kit::showConfirmDialog(router->rootNavigator(), std::move(options));
    const std::optional<bool> confirmed = co_await asked;
    // No answer and a "no" both end here, before anything is removed or logged.
    if (!confirmed || !*confirmed) co_return;
    // Without a ready store nothing is removed, yet the step home and the event still follow.
    if (auto* store = core::readyPreferenceStore()) {
        auto reset = resetTours(*store);
        co_await reset;
    }
    if (alive) {
        auto home = core::openRoute(QStringLiteral("home"), alive->contextWidget());
        co_await home;
    }
    core::logRegisteredAnalyticsEvent(QStringLiteral("tours_reset"));
}

NoticesDialog::NoticesDialog(QWidget* parent) : ui_kit::AppDialog(noticesOptions(), parent) {
    setObjectName(QStringLiteral("noticesDialog"));
}

// Static because the base class is constructed from its result, before NoticesDialog has any state
// of its own. The texts are read once, so a later config change does not reach an open dialog.
ui_kit::AppDialogOptions NoticesDialog::noticesOptions() {
    ui_kit::AppDialogOptions options;
    options.title = core::Translator::instance().translate(QStringLiteral("notice_contact_title"));
    const QString notice = core::RemoteConfig::current().text("home_popup");
    options.message = notice.isEmpty()
                          ? core::Translator::instance().translate(QStringLiteral("no_notice"))
                          : notice;
    return options;
}

QCoro::Task<> showNoticesDialog() {
    auto* router = core::AppRouter::current();
    if (!router) co_return;
    auto shown = ui_kit::DialogOverlay::present(router->rootNavigator(), new NoticesDialog);
    const auto closed = co_await shown;
    Q_UNUSED(closed);
}

}  // namespace kestro::connection
