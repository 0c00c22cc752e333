/*
 * Runs the deletion of an account as a chain of dialogs: a typed confirmation, a loading dialog,
 * then the outcome. confirmDeleteAccount builds the question and, on a yes, starts
 * runAccountDeletion without waiting for it. That one hands deleteAccount two callbacks, which
 * close the loading dialog and start the success or failure dialog. The calling page travels as a
 * QPointer because it can be destroyed while a dialog is open, and the outcome is shown only if
 * that page still is.
 */
#include "app/account/pages/account_deletion_dialog.h"

#include "app/account/account_deletion.h"
#include "app/account/account_hooks.h"
#include "app/account/constants.h"
#include "app/account/user_model.h"
#include "app/core/base/analytics_service.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/open_route.h"
#include "app/core/routing/page_presence.h"
#include "app/engagement/html_content.h"
#include "app/service/api_result.h"
#include "app/ui_kit/app_dialog.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/confirm_dialog.h"
#include "app/ui_kit/html_paragraph.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/loading_guard.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/plain_text.h"
#include "app/ui_kit/theme_images.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestro::account {

namespace {

constexpr QRgb kDeletionGrey = 0xFF9E9E9E;
constexpr QRgb kDeletionBlack = 0xFF000000;
constexpr uint kDeletionDoneIcon = ui_kit::icons::kCheckCircle;
constexpr int kDeletionDoneIconSize = 60;
constexpr int kDeletionMessageSize = 16;
constexpr int kDeletionInstructionSize = 14;
constexpr double kDeletionLineHeight = 1.15;

QString deletionText(const QString& key) { return core::Translator::instance().translate(key); }

// Makes one block of dialog text, as HTML when the translation looks like it and as a plain label
// otherwise. `bold` affects only the plain label; an HTML text sets its own weight. Both forms use
// fixed black, whatever the theme.
QWidget* deletionParagraph(const QString& text, int size, bool centred, bool bold,
                           QWidget* parent) {
    if (ui_kit::looksLikeHtml(text)) {
        ui_kit::HtmlStyle body;
        body.lineHeight = kDeletionLineHeight;
        body.fontSize = ui_kit::HtmlFontSize{static_cast<double>(size), false};
        body.color = QColor::fromRgba(kDeletionBlack);
        body.margin = ui_kit::HtmlSides::all(0);
        body.textAlign = centred ? ui_kit::HtmlTextAlign::Center : ui_kit::HtmlTextAlign::Left;
        auto* html = new engagement::HtmlContent(
            text, ui_kit::HtmlStyleMap{{QStringLiteral("body"), body}}, false, parent);
        html->setObjectName(QStringLiteral("deletionHtml"));
        return html;
    }
    auto* label = ui_kit::plainLabel(text, parent);
    label->setObjectName(QStringLiteral("deletionText"));
    label->setWordWrap(true);
    QFont font;
    font.setPixelSize(size);
    font.setBold(bold);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: #000000;"));
    label->setAlignment(centred ? Qt::AlignHCenter : Qt::AlignLeft);
    return label;
}

// The typed word and whether it matches, shared by the field and the confirm check.
struct DeletionWordState {
    bool matches = false;
};

// Colours the confirm button of the dialog around `field`. The content is built before the dialog
// exists, so the dialog is looked up through the parents at the time of typing, and the button by
// its object name; renaming that button would silently stop the colouring. Only the look changes
// here: the dialog's confirmCheck reads the shared state itself.
void paintDeletionConfirm(QWidget* field, bool matches) {
    QWidget* dialog = field;
    while (dialog && !qobject_cast<ui_kit::ConfirmDialog*>(dialog)) dialog = dialog->parentWidget();
    if (!dialog) return;
    auto* confirm = dialog->findChild<QPushButton*>(QStringLiteral("confirm_delete_button"));
    if (!confirm) return;
    const QColor color = QColor::fromRgba(matches ? kAccountErrorRed : kDeletionGrey);
    confirm->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                       " padding: 8px; }"
                       " QPushButton:focus { background: rgba(0,0,0,0.07); }")
            .arg(color.name(QColor::HexArgb)));
}

// Builds the dialog's body from top to bottom, leaving out a message or instruction whose
// translation is empty. The widgets have no parent yet, so the receiver of the list has to become
// their owner.
std::vector<QWidget*> deletionContent(std::shared_ptr<DeletionWordState> state) {
    std::vector<QWidget*> content;
    const QString message = deletionText(QStringLiteral("acc_deletion_msg"));
    if (!message.isEmpty()) {
        content.push_back(deletionParagraph(message, kDeletionMessageSize, true, true, nullptr));
    }
    const QString instruction = deletionText(QStringLiteral("confirm_delete_account_instruction"));
    if (!instruction.isEmpty()) {
        content.push_back(
            deletionParagraph(instruction, kDeletionInstructionSize, false, false, nullptr));
    }
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("delete_confirmation_field"));
    // A screen reader needs a name for the field even when there is no instruction text.
    field->setAccessibleName(instruction.isEmpty() ? deletionText(QStringLiteral("confirm"))
                                                   : instruction);
    field->setStyleSheet(
        QStringLiteral("QLineEdit { background: #FFFFFF; color: #000000;"
                       " border: 1px solid #000000; border-radius: 4px; }"));
    auto* error =
        ui_kit::plainLabel(deletionText(QStringLiteral("confirm_delete_account_error_msg")));
    error->setObjectName(QStringLiteral("deleteConfirmationError"));
    error->setWordWrap(true);
    error->setStyleSheet(QStringLiteral("color: #F44336;"));
    error->setVisible(false);
    // Read once and captured by value, so the expected word stays the one the dialog was opened
    // with.
    const QString word = deletionText(QStringLiteral("confirm_delete_account"));
    QObject::connect(field, &QLineEdit::textChanged, field,
                     [field, error, state, word](const QString& typed) {
                         // The state is set first, since the error line and the button colour both
                         // follow from it. The error stays hidden for an empty field, so clearing
                         // it does not complain. `error` is a bare pointer and has to live as long
                         // as the field, which holds while both sit in the same dialog.
                         state->matches = deletionWordMatches(typed, word);
                         error->setVisible(!typed.isEmpty() && !state->matches);
                         paintDeletionConfirm(field, state->matches);
                     });
    content.push_back(field);
    content.push_back(error);
    return content;
}

UserModel* deletionUserModel() { return accountHooks().viewUserModel(); }

void logDeletionAnswer(bool confirmed) {
    // Without a registered analytics service the answer goes unlogged and the flow carries on.
    if (auto* analytics = core::services().find<core::AnalyticsService>()) {
        analytics->logAnalyticsEvent(QStringLiteral("delete_acc"),
                                     core::Json{{"value", confirmed}});
    }
}

QCoro::Task<> goHomeAfterDeletion() {
    auto* router = core::AppRouter::current();
    if (!router) co_return;
    auto home = core::openRoute(QStringLiteral("home"), router->contextWidget(), {.replace = true});
    co_await home;
    // Comes after the await, so the update check resumes only when the opening of home has
    // finished.
    accountHooks().resumeUpdateCheck();
}

QCoro::Task<> showDeletionDone(QPointer<QWidget> context) {
    auto* router = core::AppRouter::current();
    if (!router) co_return;
    if (context && core::pageShown(context)) {
        ui_kit::AppDialogOptions options;
        options.icon = ui_kit::MaterialIcons::label(kDeletionDoneIcon, kDeletionDoneIconSize,
                                                    ui_kit::currentTheme().accentColor());
        options.title = deletionText(QStringLiteral("acc_deletion_success_title"));
        auto shown = ui_kit::showAppDialog(router->rootNavigator(), std::move(options));
        // The answer is not used: home opens however the success dialog was closed.
        const std::optional<bool> closed = co_await shown;
        Q_UNUSED(closed);
        auto home = goHomeAfterDeletion();
        co_await home;
    }
}

QCoro::Task<> showDeletionFailed(QPointer<QWidget> context) {
    auto* router = core::AppRouter::current();
    // Unlike the success path, nothing follows this dialog, so the user stays on the page the
    // deletion started from.
    if (!router || !context || !core::pageShown(context)) co_return;
    const auto& theme = ui_kit::currentTheme();
    ui_kit::AppDialogOptions options;
    options.icon = theme.isDark() ? ui_kit::themedErrorImage() : theme.errorImage(nullptr);
    options.title = deletionText(QStringLiteral("acc_deletion_error_title"));
    options.titleColor = QColor::fromRgba(kAccountErrorRed);
    options.message = deletionText(QStringLiteral("acc_deletion_error_msg"));
    auto shown = ui_kit::showAppDialog(router->rootNavigator(), std::move(options));
    const std::optional<bool> closed = co_await shown;
    Q_UNUSED(closed);
}

}  // namespace

bool deletionWordMatches(const QString& typed, const QString& word) {
    return typed.trimmed().toLower() == word.trimmed().toLower();
}

QCoro::Task<std::optional<bool>> confirmDeleteAccount(QWidget* context) {
    QPointer<QWidget> caller(context);
    auto* router = core::AppRouter::current();
    if (!router) co_return std::nullopt;
    // Shared by the field's handler and the confirm check, both of which live in the dialog, so it
    // must not depend on this coroutine's frame.
    auto state = std::make_shared<DeletionWordState>();
    ui_kit::ConfirmDialogOptions options;
    options.title = deletionText(QStringLiteral("acc_deletion_title"));
    options.content = deletionContent(state);
    options.confirmCheck = [state] { return state->matches; };
    options.confirmLabel = deletionText(QStringLiteral("delete"));
    // Starts grey because nothing has been typed yet; paintDeletionConfirm turns it red once the
    // word matches.
    options.confirmColor = QColor::fromRgba(kDeletionGrey);
    options.cancelLabel = deletionText(QStringLiteral("cancel"));
    auto asked = ui_kit::showConfirmDialog(router->rootNavigator(), std::move(options));
    const std::optional<bool> answer = co_await asked;
    // A dialog dismissed without an answer counts as a no, and is logged as false.
    const bool confirmed = answer.value_or(false);
    logDeletionAnswer(confirmed);
    // The page may have gone while the question was open. Then no deletion starts, although the
    // result is still true.
    if (confirmed && caller && core::pageShown(caller)) {
        core::spawnGuarded(runAccountDeletion(caller));
    }
    if (!confirmed) co_return std::nullopt;
    co_return true;
}

// Runs the deletion and keeps the loading dialog in step with it. The guard is reached through a
// QPointer from here on, because the router can take it down while the deletion is waiting. The
// model is passed on by reference and must outlive the deletion.
QCoro::Task<> runAccountDeletion(QWidget* context) {
    QPointer<QWidget> caller(context);
    auto* router = core::AppRouter::current();
    UserModel* model = deletionUserModel();
    if (!router || !model) co_return;
    auto* guard = new ui_kit::LoadingGuard(router);
    QPointer<ui_kit::LoadingGuard> loading(guard);
    // Spawned separately so that the deletion can start while the loading dialog is still up. The
    // lambda takes its pointers as parameters, not captures: the closure is gone after this
    // statement, while parameters are kept in the coroutine's frame until it ends.
    core::spawnGuarded([](QPointer<ui_kit::LoadingGuard> shownGuard,
                          QPointer<core::AppRouter> owner) -> QCoro::Task<> {
        if (!shownGuard || !owner) co_return;
        auto shown = ui_kit::showLoading(*shownGuard, owner->rootNavigator());
        const std::optional<bool> pressed = co_await shown;
        Q_UNUSED(pressed);
    }(loading, QPointer<core::AppRouter>(router)));
    // The dialogs follow at once; the local clean-up runs on behind them.
    auto deletion = deleteAccount(
        *model,
        [loading, caller](const service::ApiException&) {
            // The loading dialog is closed before the failure dialog starts, so the two do not
            // stack. The callback itself cannot wait, hence the spawn.
            if (loading) ui_kit::hideLoading(*loading);
            core::spawnGuarded(showDeletionFailed(caller));
        },
        [loading, caller](bool) {
            // Same order as on failure. The flag passed in is ignored, so the success dialog
            // appears for either value.
            if (loading) ui_kit::hideLoading(*loading);
            core::spawnGuarded(showDeletionDone(caller));
        });
    co_await deletion;
    // Also when the deletion ended without either answer.
    if (loading && !loading->closed()) ui_kit::hideLoading(*loading);
    // Its dialog closes once it is gone; the router would keep it until the end otherwise.
    if (loading) loading->deleteLater();
}

}  // namespace kestro::account
