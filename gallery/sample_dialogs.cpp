/*
 * Provides the gallery's list of sample dialogs, pages and overlays, each with a name, a function
 * that opens it, and the screen and sign-in state it belongs to. sampleDialogs pairs names with
 * openers, and placed fills in host and state from kDialogPlaces. An opener presents a dialog or
 * pushes a route on the navigator, and its task finishes when that is closed; the answer is
 * dropped. Objects a dialog points to are kept in the opener's coroutine frame meanwhile. Some
 * openers use core::sharedModels(), so the shared models must exist before they run.
 */
#include "gallery/sample_dialogs.h"

#include "app/account/forced_logout.h"
#include "app/account/pages/account_deletion_dialog.h"
#include "app/account/pages/account_required_dialog.h"
#include "app/account/pages/guest_dialogs.h"
#include "app/account/pages/show_qr_page.h"
#include "app/account/pages/sign_in_errors.h"
#include "app/account/phone_countries.h"
#include "app/account/widgets/country_picker_dialog.h"
#include "app/connection/menu_actions.h"
#include "app/connection/network_repair.h"
#include "app/connection/pages/backup_domain_dialog.h"
#include "app/connection/pages/nodes_page.h"
#include "app/connection/pages/routing_mode_page.h"
#include "app/connection/repair_result_dialog.h"
#include "app/core/config/translator.h"
#include "app/core/routing/navigator.h"
#include "app/core/startup/app_root.h"
#include "app/core/startup/shared_models.h"
#include "app/core/startup/update_popup.h"
#include "app/engagement/ad_record.h"
#include "app/engagement/ad_view.h"
#include "app/engagement/bookmark_store.h"
#include "app/engagement/bookmarks_section.h"
#include "app/engagement/home_notice_dialog.h"
#include "app/engagement/launch_engagement.h"
#include "app/engagement/outside_route.h"
#include "app/engagement/parental_lock_offer_dialog.h"
#include "app/membership/pages/check_in_dialogs.h"
#include "app/membership/pages/share_and_earn_dialog.h"
#include "app/service/api_result.h"
#include "app/service/pages/brain_panel.h"
#include "app/service/pages/port_check_button.h"
#include "app/support_chat/chat_strings.h"
#include "app/support_chat/chat_theme.h"
#include "app/support_chat/message_menu_items.h"
#include "app/support_chat/pages/chat_composer.h"
#include "app/support_chat/pages/chat_scope.h"
#include "app/support_chat/pages/image_viewer.h"
#include "app/support_chat/pages/selectable_message_text.h"
#include "app/support_chat/pages/video_viewer.h"
#include "app/ui_kit/app_dialog.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/confirm_dialog.h"
#include "app/ui_kit/dialog_overlay.h"
#include "app/ui_kit/loading_guard.h"
#include "app/ui_kit/pages/country_page.h"
#include "app/ui_kit/pages/parental_lock_disable_dialog.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace kestro::gallery {

namespace {

// Sample texts are bundled keys, so that both languages show their own text.
const QString kSampleTitleKey = QStringLiteral("app_crash_title");
const QString kSampleMessageKey = QStringLiteral("app_crash_msg");
const QString kSampleSecondParagraphKey = QStringLiteral("unexpected_error");
const QString kSampleCheckboxKey = QStringLiteral("not_applicable");
const QString kSampleOptionKey = QStringLiteral("cancel");
// A question's content is the caller's widget; callers set dark text on the white frame.
constexpr int kSampleBodyPixelSize = 16;
// The top byte is the alpha: 0xFF is opaque, and the three zero bytes after it give black.
// QColor::fromRgba keeps that alpha byte, so it has to be set here.
constexpr QRgb kSampleBodyColor = 0xFF000000;

// Looked up when a sample is opened, not when the list is built, so a sample opened after a change
// of language gets its texts from the translator anew.
QString sampleText(const QString& key) { return core::Translator::instance().translate(key); }

// Turns a task with a yes-or-no answer into the plain QCoro::Task<> that the sample list stores.
// The task is taken by value, so it stays in this coroutine's frame until the dialog is done.
// True, false and no answer all end the same way.
QCoro::Task<> awaitBoolDialog(QCoro::Task<std::optional<bool>> shown) {
    const std::optional<bool> answer = co_await shown;
    Q_UNUSED(answer);
}

// An ordinary function, not a coroutine: it fills the options, moves them into the dialog call and
// hands the task on. That works because nothing local has to outlive the return. Samples whose
// dialog points to a local object must await in their own frame instead.
QCoro::Task<> openMessageSample(core::Navigator* navigator) {
    ui_kit::AppDialogOptions options;
    options.title = sampleText(kSampleTitleKey);
    options.message = sampleText(kSampleMessageKey);
    return awaitBoolDialog(ui_kit::showAppDialog(*navigator, std::move(options)));
}

QCoro::Task<> openMessageWithExtrasSample(core::Navigator* navigator) {
    ui_kit::AppDialogOptions options;
    options.title = sampleText(kSampleTitleKey);
    options.message = sampleText(kSampleMessageKey);
    options.paragraphs = {sampleText(kSampleSecondParagraphKey)};
    options.showClose = true;
    options.fullWidthButton = true;
    options.checkboxValue = false;
    options.checkboxLabel = sampleText(kSampleCheckboxKey);
    // The gallery has nothing to store, so ticking the box calls a handler that does nothing.
    options.onCheckboxChanged = [](bool) {};
    return awaitBoolDialog(ui_kit::showAppDialog(*navigator, std::move(options)));
}

QCoro::Task<> openQuestionSample(core::Navigator* navigator) {
    ui_kit::ConfirmDialogOptions options;
    options.title = sampleText(kSampleTitleKey);
    // Created without a parent and handed over through options.content below; nothing in this
    // function deletes it.
    auto* body = new QLabel(sampleText(kSampleSecondParagraphKey));
    body->setObjectName(QStringLiteral("gallerySampleBody"));
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignHCenter);
    ui_kit::TextStyle{kSampleBodyPixelSize, QFont::Normal, QColor::fromRgba(kSampleBodyColor)}
        .applyTo(body);
    options.content = {body};
    return awaitBoolDialog(ui_kit::showConfirmDialog(*navigator, std::move(options)));
}

// The guard lives in the coroutine's frame for as long as the dialog is open.
QCoro::Task<> openLoadingSample(core::Navigator* navigator, bool withOption) {
    ui_kit::LoadingGuard guard;
    std::optional<QString> message;
    std::optional<QString> option;
    if (withOption) {
        message = sampleText(kSampleSecondParagraphKey);
        option = sampleText(kSampleOptionKey);
    }
    auto shown = ui_kit::showLoading(guard, *navigator, std::move(message), std::move(option));
    const std::optional<bool> pressed = co_await shown;
    Q_UNUSED(pressed);
}

QCoro::Task<> openConsentSample(core::Navigator* navigator) {
    ui_kit::DialogPresentation presentation;
    // Neither a click outside nor the back action closes this dialog, so the await below lasts
    // until the dialog is closed in some other way, such as by its own answer.
    presentation.barrierDismissible = false;
    presentation.backCloses = false;
    auto shown =
        ui_kit::DialogOverlay::present(*navigator, new core::PrivacyConsentDialog, presentation);
    const std::optional<QVariant> answer = co_await shown;
    Q_UNUSED(answer);
}

QCoro::Task<> openPlanExpiredSample(core::Navigator* navigator) {
    // The answer arrives as an optional QVariant, which awaitBoolDialog does not take, so it is
    // awaited and dropped here. The other openers that receive a QVariant do the same.
    auto shown = membership::planExpiredPopup(*navigator, false);
    const std::optional<QVariant> answer = co_await shown;
    Q_UNUSED(answer);
}

// A refusal as the server sends it for an account that has checked in up to its limit.
QCoro::Task<> openCheckInFailureSample(core::Navigator* navigator) {
    // The device and user counts both equal the limit, 3 of 3, which makes this the used-up case.
    // The next check-in time lies far ahead, so the refusal does not go stale as the gallery is
    // run later.
    const core::Json refusal{{"status", "fail"},
                             {"reason", "already checkin"},
                             {"next_available_checkin_time", "2099-01-02 08:30:00"},
                             {"current_device_checkin_count", 3},
                             {"current_user_checkin_count", 3},
                             {"total_checkin_limit", 3}};
    // The refusal goes through apiExceptionFromError and describeCheckInFailure instead of a
    // failure filled in by hand, so the sample follows those functions when they change. The
    // shared user model is dereferenced here and must not be null.
    auto failure = membership::describeCheckInFailure(*core::sharedModels().user,
                                                      service::apiExceptionFromError(refusal));
    return membership::showCheckInFailure(*navigator, std::move(failure), nullptr);
}

QCoro::Task<> openCheckInSuccessSample(core::Navigator* navigator) {
    // Needs the shared user model as well: the pointer is dereferenced without a check, so the
    // models have to be set up before this sample is opened.
    return membership::showCheckInSuccess(*navigator, *core::sharedModels().user);
}

// The country page's picker sheet over the whole country list.
QCoro::Task<> openCountrySheetSample(core::Navigator* navigator) {
    auto shown = ui_kit::DialogOverlay::present(*navigator, new ui_kit::CountryPickerSheet);
    const auto closed = co_await shown;
    Q_UNUSED(closed);
}

// The phone input's country selector over the countries its order list names first.
QCoro::Task<> openCountryPickerSample(core::Navigator* navigator) {
    const QStringList sampleCodes{"CN", "HK", "TW", "JP", "US", "KR", "GB", "AU", "CA"};
    QList<account::PhoneCountry> countries;
    for (const QString& code : sampleCodes) {
        // A code that phoneCountry does not know is left out, so the picker may get fewer than the
        // nine codes above. Those that remain keep the order of the list.
        if (auto country = account::phoneCountry(code)) countries.append(*country);
    }
    // The first code, "CN", is passed as the third argument. It is taken from the code list and
    // not from the countries, which have been moved away in the same call.
    auto shown = account::pickPhoneCountry(*navigator, std::move(countries), sampleCodes.first());
    const std::optional<QString> picked = co_await shown;
    Q_UNUSED(picked);
}

QCoro::Task<> openAccountRequiredSample(core::Navigator* navigator) {
    // accountPromptShown in picture_flags.cpp searches for this same class, so it answers true
    // while this sample is visible under the root it is given.
    auto shown = ui_kit::DialogOverlay::present(*navigator, new account::AccountRequiredDialog);
    const std::optional<QVariant> answer = co_await shown;
    Q_UNUSED(answer);
}

// Shared by the guest entries of the list. The caller builds the dialog and this coroutine
// presents it and waits. Pass a newly made widget for each opening, not one kept from an earlier
// call.
QCoro::Task<> openGuestDialogSample(core::Navigator* navigator, QWidget* dialog) {
    auto shown = ui_kit::DialogOverlay::present(*navigator, dialog);
    const std::optional<QVariant> answer = co_await shown;
    Q_UNUSED(answer);
}

// The state lives in the coroutine's frame for as long as the notice is open.
QCoro::Task<> openHomeNoticeSample(core::Navigator* navigator) {
    // The dialog gets a pointer to this state. Locals are destroyed in reverse order, so declaring
    // it before the task means that the task goes first and the state after it.
    engagement::HomeNoticeState state(nullptr);
    engagement::HomeNotice notice;
    notice.text = QStringLiteral("<p>%1</p>").arg(sampleText(kSampleMessageKey));
    // The link points back to this machine, so opening it from the sample does not lead to an
    // outside site.
    notice.link = QStringLiteral("https://127.0.0.1/notice");
    notice.canOpen = true;
    auto shown = ui_kit::DialogOverlay::present(*navigator,
                                                new engagement::HomeNoticeDialog(notice, &state));
    const std::optional<QVariant> answer = co_await shown;
    Q_UNUSED(answer);
}

// Offered from a category, with its "don't show again" box.
QCoro::Task<> openParentalLockOfferSample(core::Navigator* navigator) {
    // Only the click outside is turned off; the back action keeps the default of
    // DialogPresentation. The empty handler ignores what the dialog reports to it, so the sample
    // stores no choice.
    auto shown = ui_kit::DialogOverlay::present(
        *navigator, new engagement::ParentalLockOfferDialog(true, [](bool) {}),
        {.barrierDismissible = false});
    const std::optional<QVariant> answer = co_await shown;
    Q_UNUSED(answer);
}

// Without a user model: no account line, and a confirm only shows the wrong-password text.
QCoro::Task<> openParentalLockDisableSample(core::Navigator* navigator) {
    // This dialog is wrapped by dialogFrame before it is presented, whereas the other widgets
    // given to DialogOverlay in these samples are passed as they are.
    auto shown = ui_kit::DialogOverlay::present(
        *navigator, ui_kit::dialogFrame(new ui_kit::ParentalLockDisableDialog(nullptr, nullptr)));
    const std::optional<QVariant> answer = co_await shown;
    Q_UNUSED(answer);
}

QCoro::Task<> openSignedOutSample(core::Navigator* navigator) {
    // The options come ready-made from the account code, so a change to signedOutDialog shows up
    // in this sample without any edit here.
    return awaitBoolDialog(ui_kit::showAppDialog(*navigator, account::signedOutDialog()));
}

QCoro::Task<> openLoginFailedSample(core::Navigator* navigator) {
    // loginErrorDialog is given the translated message, not the key, so the lookup has to happen
    // before the call.
    return awaitBoolDialog(ui_kit::showAppDialog(
        *navigator,
        account::loginErrorDialog(sampleText(QStringLiteral("login_credential_invalid")))));
}

// A text ad in the dialog layout, still counting down, on a route of its own.
QCoro::Task<> openFullScreenAdSample(core::Navigator* navigator) {
    // The ad is described as JSON and read by adRecordFromItem, so the sample depends on the field
    // names that function reads. Texts pass through core::toStd because the JSON value does not
    // take a QString directly.
    const auto record = engagement::adRecordFromItem(core::Json{
        {"title", core::toStd(sampleText(kSampleTitleKey))},
        {"body", core::toStd(QStringLiteral("<h3>%1</h3><p>%2</p>")
                                 .arg(sampleText(kSampleTitleKey), sampleText(kSampleMessageKey)))},
        {"field_type", "text"},
        {"field_region", "gallery"},
        {"field_target", "free"},
        {"field_display_time", 5}});
    // Without a record there is nothing to show: the task finishes at once, no route is pushed,
    // and whoever awaits it sees the same end as after a closed ad.
    if (!record) co_return;
    // The page is put together completely before it is pushed. The entry is handed the page and
    // the view is handed the entry; neither is kept or deleted by this function, so the page is
    // the only thing passed to the navigator.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("fullScreenAdSample"));
    auto* entry = new engagement::AdOverlayEntry(page);
    new engagement::AdView(
        {QStringLiteral("gallery"), std::make_shared<engagement::AdRecord>(*record)}, entry, {},
        entry);
    // Pushed as an overlay route, unlike showSamplePage, which pushes a page route. The result is
    // taken from the route after the push, since the route exists only from then on.
    core::Route* route = navigator->push(page, core::Route::Kind::Overlay);
    const auto closed = route->result();
    const std::optional<QVariant> answer = co_await closed;
    Q_UNUSED(answer);
}

// The add dialog of a bookmark row that lives in the coroutine's frame, unshown.
QCoro::Task<> openAddBookmarkSample(core::Navigator* navigator) {
    // The section holds a pointer to the store, so the store is declared first and is destroyed
    // last. Swapping the two lines would not compile, and giving the section a shorter-lived store
    // would leave it with a dangling pointer.
    engagement::BookmarkStore store;
    engagement::BookmarksSection section(&store);
    auto shown = section.showAddBookmarkDialog(navigator);
    co_await shown;
}

// The installer popup of an update whose download fails at once (nothing listens there).
QCoro::Task<> openUpdatePopupSample(core::Navigator* navigator) {
    auto* popup = new core::UpdatePopup(
        sampleText(QStringLiteral("update_title")),
        QStringLiteral("https://127.0.0.1:1/kestro_mac.pkg?v=9.9.9"), std::chrono::seconds(30));
    // With both ways of dismissing turned off, the popup stays up after its failed download, and
    // the task waits until something else closes it.
    auto shown = ui_kit::DialogOverlay::present(*navigator, popup,
                                                {.barrierDismissible = false, .backCloses = false});
    const std::optional<QVariant> answer = co_await shown;
    Q_UNUSED(answer);
}

// Pushes `page` as a page route and waits until it is popped.
QCoro::Task<> showSamplePage(core::Navigator* navigator, QWidget* page) {
    // The navigator gets the page and gives back its route, whose result completes when the route
    // is popped. Callers hand over a page they have finished building and do not use it after this
    // task ends.
    core::Route* route = navigator->push(page, core::Route::Kind::Page);
    const auto closed = route->result();
    const std::optional<QVariant> answer = co_await closed;
    Q_UNUSED(answer);
}

// The administrators' diagnostics panel as the version page shows it, scrolled to its top.
QCoro::Task<> openBrainPanelSample(core::Navigator* navigator) {
    const core::SharedModels& models = core::sharedModels();
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("brainPanelSample"));
    // Lets the panel follow the width of the scroll area instead of keeping its own size.
    // setWidget below makes the scroll area the owner of the panel, so the two go away together.
    scroll->setWidgetResizable(true);
    // The panel is given the app's shared models and no sample data, so what it shows depends on
    // the state those models are in when the sample is opened.
    scroll->setWidget(new service::BrainPanel({models.user, models.access, models.nodes}));
    return showSamplePage(navigator, scroll);
}

// The chat's texts in the current language over the English ones.
QCoro::Task<support_chat::ChatStrings> sampleChatStrings() {
    // The two loads run one after the other, English first. If a load fails, an empty ChatStrings
    // takes its place, so the samples still open with whatever the other load gave. When the
    // current language is English, the same texts are laid over themselves.
    auto english = support_chat::loadChatStrings(QStringLiteral("en"));
    auto base = co_await english;
    auto chosen = support_chat::loadChatStrings(core::Translator::instance().language());
    auto current = co_await chosen;
    co_return support_chat::overlayChatStrings(
        base ? base.value() : support_chat::ChatStrings{},
        current ? current.value() : support_chat::ChatStrings{});
}

// A chat scope page with a message text, for the chat's overlays to lie over.
support_chat::ChatScope* sampleChatPage(const support_chat::ChatStrings& strings,
                                        const char* name) {
    // Returned without a parent and not yet shown; the caller passes it on to showSamplePage. The
    // object name differs for each sample, so the pages can be told apart in a widget search.
    auto* page = new support_chat::ChatScope(support_chat::buildChatTheme(), strings);
    page->setObjectName(QString::fromLatin1(name));
    // Makes the page paint its palette's background, so that the screen beneath it does not show
    // through around the text.
    page->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(page);
    auto* text = new QLabel(sampleText(kSampleMessageKey), page);
    text->setWordWrap(true);
    column->addWidget(text);
    // The stretch takes up the height that is left, which keeps the text at the top of the page.
    column->addStretch(1);
    return page;
}

QCoro::Task<> openMessageMenuSample(core::Navigator* navigator) {
    auto loading = sampleChatStrings();
    // The strings are needed to build the page, so they are awaited before anything is pushed.
    // Until they are loaded, the screen stays as it was.
    const support_chat::ChatStrings strings = co_await loading;
    // The page is also the context object of the timer below: if it is destroyed before the timer
    // fires, the lambda is not run and its pointer is not used. The strings are captured by copy,
    // so the lambda does not refer to this coroutine's frame.
    auto* page = sampleChatPage(strings, "messageMenuSample");
    // Over the page once it has its size.
    QTimer::singleShot(0, page, [page, strings] {
        const auto nothing = [] {};
        auto items = support_chat::messageMenuItems(
            strings, sampleText(kSampleTitleKey), [](QString) {}, nothing, nothing, nothing);
        // The menu is placed a quarter across the page and a third down: on a page of 1200 by 900
        // that is the point (300, 300), then mapped to global coordinates. Before the page has its
        // size, this would give a point near its corner.
        auto* menu = new support_chat::MessageMenuOverlay(
            page, page->mapToGlobal(QPoint(page->width() / 4, page->height() / 3)),
            std::move(items), nothing);
        menu->show();
    });
    // A QCoro task runs at once up to its first suspension, so this call already pushes the page.
    // The timer set above fires later, from the event loop, and finds the page in place.
    auto shown = showSamplePage(navigator, page);
    co_await shown;
}

QCoro::Task<> openAttachmentSheetSample(core::Navigator* navigator) {
    auto loading = sampleChatStrings();
    const support_chat::ChatStrings strings = co_await loading;
    auto* page = sampleChatPage(strings, "attachmentSheetSample");
    // Deferred for the same reason as the message menu: the sheet is made once the page has been
    // pushed. A picked file is passed to a handler that ignores it.
    QTimer::singleShot(0, page, [page] {
        auto* sheet = new support_chat::AttachmentMenu(page, [](support_chat::PickedFile) {});
        sheet->show();
    });
    auto shown = showSamplePage(navigator, page);
    co_await shown;
}

QCoro::Task<> openImageViewerSample(core::Navigator* navigator) {
    // The picture comes from the bundled resources, and the viewer takes no chat strings, so there
    // is nothing to await first and the page can be shown directly.
    return showSamplePage(
        navigator, new support_chat::ImageViewer(QStringLiteral(":/assets/images/icon.png")));
}

// A video whose file is gone: the viewer's error state, with no player.
QCoro::Task<> openVideoViewerSample(core::Navigator* navigator) {
    // This viewer takes the chat's strings in its constructor, so they are loaded first, as for
    // the message menu.
    auto loading = sampleChatStrings();
    const support_chat::ChatStrings strings = co_await loading;
    auto shown = showSamplePage(navigator, new support_chat::VideoViewer(
                                               QStringLiteral("/nonexistent/sample.mp4"), strings));
    co_await shown;
}

QCoro::Task<> openOwnDialogSample(core::Navigator* navigator, QWidget* dialog) {
    auto shown = ui_kit::DialogOverlay::present(*navigator, dialog);
    const std::optional<QVariant> answer = co_await shown;
    Q_UNUSED(answer);
}

// Where a person meets each dialog: the screen that opens it and the state. Dialogs not
// named here open over the signed-in home screen.
struct DialogPlace {
    // Must equal the name in sampleDialogs exactly, including case. A row whose name matches no
    // sample has no effect and gives no warning.
    const char* dialog;
    const char* host;
    GalleryState state;
};
// When a sample is renamed, its row here has to be renamed too; otherwise the sample falls back to
// the default host and state of SampleDialog.
constexpr DialogPlace kDialogPlaces[] = {
    {"privacyConsentDialog", "init", GalleryState::SignedOut},
    {"accountRequiredDialog", "home", GalleryState::SignedOut},
    {"accountDeletionDialog", "accountManage", GalleryState::SignedIn},
    {"guestWelcomePanel", "home", GalleryState::SignedOut},
    {"guestStatusDialog", "home", GalleryState::SignedOut},
    {"guestFailedDialog", "home", GalleryState::SignedOut},
    {"guestSuccessDialog", "home", GalleryState::SignedOut},
    {"guestModeOffDialog", "home", GalleryState::SignedOut},
    {"deviceLoggedOutDialog", "home", GalleryState::SignedOut},
    {"loginFailedDialog", "login", GalleryState::SignedOut},
    {"countryPickerDialog", "code", GalleryState::SignedOut},
    {"qrApprovalDialog", "qrLoginDisplay", GalleryState::SignedIn},
    {"countrySheet", "country", GalleryState::SignedIn},
    {"addBookmarkDialog", "home", GalleryState::SignedIn},
    {"parentalLockOfferDialog", "topSites", GalleryState::SignedIn},
    {"parentalLockDisableDialog", "topSites", GalleryState::SignedIn},
    {"updatePopup", "about", GalleryState::SignedIn},
    {"brainPanel", "about", GalleryState::SignedIn},
    {"messageMenu", "liveChatInApp", GalleryState::SignedIn},
    {"attachmentSheet", "liveChatInApp", GalleryState::SignedIn},
    {"imageViewer", "liveChatInApp", GalleryState::SignedIn},
    {"videoViewer", "liveChatInApp", GalleryState::SignedIn},
    {"repairNetworkDialog", "menu", GalleryState::SignedIn},
    {"repairResultDialog", "menu", GalleryState::SignedIn},
    {"repairFailedDialog", "menu", GalleryState::SignedIn},
    {"noticesDialog", "menu", GalleryState::SignedIn},
    {"backupDomainDialog", "menu", GalleryState::SignedIn},
    {"regularVsVipPopup", "nodes", GalleryState::SignedIn},
    {"nodesCountryDialog", "nodes", GalleryState::SignedIn},
    {"routingModePopup", "routingMode", GalleryState::SignedIn},
    {"portCheckDialog", "checkIp", GalleryState::SignedIn},
};

// Takes the list by value, edits that copy and returns it. For "loginFailedDialog" it sets the
// host to "login" and the state to SignedOut. A sample without a row, such as "planExpiredPopup",
// passes through unchanged. The inner loop does not stop at a match, so if a name had two rows,
// the later one would win.
std::vector<SampleDialog> placed(std::vector<SampleDialog> dialogs) {
    for (SampleDialog& dialog : dialogs) {
        for (const DialogPlace& place : kDialogPlaces) {
            if (dialog.name != QLatin1String(place.dialog)) continue;
            dialog.host = QLatin1String(place.host);
            dialog.state = place.state;
        }
    }
    return dialogs;
}

}  // namespace

// Building the list opens nothing: each entry stores a function that takes the navigator and
// returns a task. Widgets are created inside those functions, so each opening gets a new one and
// an entry can be opened again. The names also serve as the lookup keys of kDialogPlaces, so keep
// them unique.
std::vector<SampleDialog> sampleDialogs() {
    return placed({
        {QStringLiteral("appDialog"), openMessageSample},
        {QStringLiteral("appDialogWithExtras"), openMessageWithExtrasSample},
        {QStringLiteral("confirmDialog"), openQuestionSample},
        {QStringLiteral("loadingDialog"),
         [](core::Navigator* navigator) { return openLoadingSample(navigator, false); }},
        {QStringLiteral("loadingDialogWithOption"),
         [](core::Navigator* navigator) { return openLoadingSample(navigator, true); }},
        {QStringLiteral("privacyConsentDialog"), openConsentSample},
        {QStringLiteral("accountRequiredDialog"), openAccountRequiredSample},
        {QStringLiteral("accountDeletionDialog"),
         [](core::Navigator*) -> QCoro::Task<> {
             // No calling page: a confirmation starts nothing here.
             auto asked = account::confirmDeleteAccount(nullptr);
             // The navigator is not used in this entry, because confirmDeleteAccount takes only
             // the calling page. The task is awaited here so that the entry ends when the question
             // is answered.
             const std::optional<bool> answer = co_await asked;
             Q_UNUSED(answer);
         }},
        {QStringLiteral("guestWelcomePanel"),
         [](core::Navigator* navigator) {
             return openGuestDialogSample(navigator, new account::GuestWelcomePanel);
         }},
        {QStringLiteral("guestStatusDialog"),
         [](core::Navigator* navigator) {
             return openGuestDialogSample(navigator, new account::GuestStatusDialog);
         }},
        {QStringLiteral("guestFailedDialog"),
         [](core::Navigator* navigator) {
             // The dialog takes its message as finished text, so the key is translated here, at
             // the moment of opening.
             return openGuestDialogSample(
                 navigator, new account::GuestFailedDialog(
                                sampleText(QStringLiteral("guest_mode_limit_reached"))));
         }},
        {QStringLiteral("guestSuccessDialog"),
         [](core::Navigator* navigator) {
             return openGuestDialogSample(navigator, new account::GuestSuccessDialog);
         }},
        {QStringLiteral("guestModeOffDialog"),
         [](core::Navigator* navigator) {
             return openGuestDialogSample(navigator, new account::GuestModeOffDialog);
         }},
        {QStringLiteral("deviceLoggedOutDialog"), openSignedOutSample},
        {QStringLiteral("loginFailedDialog"), openLoginFailedSample},
        {QStringLiteral("qrApprovalDialog"),
         [](core::Navigator* navigator) {
             // The approval question is given a made-up device as JSON, with the model and
             // platform fields filled in. The answer goes to awaitBoolDialog and is dropped, so no
             // device is approved by this code.
             return awaitBoolDialog(account::askQrDeviceApproval(
                 *navigator, core::Json{{"device_model", "MacBook Air"}, {"platform", "macos"}}));
         }},
        {QStringLiteral("planExpiredPopup"), openPlanExpiredSample},
        {QStringLiteral("checkInSuccessDialog"), openCheckInSuccessSample},
        {QStringLiteral("checkInFailureDialog"), openCheckInFailureSample},
        {QStringLiteral("checkInOffDialog"),
         [](core::Navigator* navigator) { return membership::showCheckInOff(*navigator); }},
        {QStringLiteral("countryPickerDialog"), openCountryPickerSample},
        {QStringLiteral("countrySheet"), openCountrySheetSample},
        {QStringLiteral("homeNoticeDialog"), openHomeNoticeSample},
        {QStringLiteral("addBookmarkDialog"), openAddBookmarkSample},
        {QStringLiteral("notificationPermissionDialog"),
         [](core::Navigator* navigator) {
             return engagement::showNotificationPermissionDialog(*navigator);
         }},
        {QStringLiteral("signOutFromLinkDialog"),
         [](core::Navigator* navigator) -> QCoro::Task<> {
             auto asking = engagement::askSignOutFromOutside(*navigator);
             // This question answers with a plain bool and not an optional, so awaitBoolDialog
             // does not fit and the entry awaits it itself.
             const bool answer = co_await asking;
             Q_UNUSED(answer);
         }},
        {QStringLiteral("parentalLockOfferDialog"), openParentalLockOfferSample},
        {QStringLiteral("parentalLockDisableDialog"), openParentalLockDisableSample},
        {QStringLiteral("fullScreenAd"), openFullScreenAdSample},
        {QStringLiteral("updatePopup"), openUpdatePopupSample},
        {QStringLiteral("brainPanel"), openBrainPanelSample},
        {QStringLiteral("messageMenu"), openMessageMenuSample},
        {QStringLiteral("attachmentSheet"), openAttachmentSheetSample},
        {QStringLiteral("imageViewer"), openImageViewerSample},
        {QStringLiteral("videoViewer"), openVideoViewerSample},
        {QStringLiteral("repairNetworkDialog"),
         [](core::Navigator* navigator) {
             return awaitBoolDialog(
                 ui_kit::showAppDialog(*navigator, connection::repairNetworkDialogOptions()));
         }},
        {QStringLiteral("repairResultDialog"),
         [](core::Navigator* navigator) {
             // This entry and the next call the same function with true and false, so that both
             // outcomes of a repair can be seen without running one.
             return connection::repairResultDialog(*navigator, true);
         }},
        {QStringLiteral("repairFailedDialog"),
         [](core::Navigator* navigator) {
             return connection::repairResultDialog(*navigator, false);
         }},
        {QStringLiteral("noticesDialog"),
         [](core::Navigator* navigator) {
             return openOwnDialogSample(navigator, new connection::NoticesDialog);
         }},
        {QStringLiteral("backupDomainDialog"),
         [](core::Navigator* navigator) {
             return openOwnDialogSample(navigator, new connection::BackupDomainDialog);
         }},
        {QStringLiteral("regularVsVipPopup"),
         [](core::Navigator* navigator) {
             return awaitBoolDialog(
                 ui_kit::showAppDialog(*navigator, connection::vipPopupOptions(nullptr)));
         }},
        {QStringLiteral("nodesCountryDialog"),
         [](core::Navigator* navigator) {
             return awaitBoolDialog(
                 ui_kit::showConfirmDialog(*navigator, connection::countryDialogOptions()));
         }},
        {QStringLiteral("routingModePopup"),
         [](core::Navigator* navigator) {
             return awaitBoolDialog(
                 ui_kit::showAppDialog(*navigator, connection::routingModePopupOptions(nullptr)));
         }},
        {QStringLiteral("portCheckDialog"),
         [](core::Navigator*) {
             // The text has one closed and one open port on separate lines, so both kinds of
             // result appear in a single sample. No ports are checked by this entry; the result is
             // passed in ready-made.
             return service::showPortCheckDialog(QStringLiteral("1234: closed\n9876: OPEN"),
                                                 nullptr);
         }},
    });
}

}  // namespace kestro::gallery
