/*
 * Builds a card for passing on a poster, with sections to save or share it, mail a code, and copy
 * or share a link or code. The constructor fills in the platform services, then stacks the
 * sections its inputs call for. A mail goes from sendEmail() through awaitEmail() to onEmailSent()
 * or onEmailFailed(), and sending_ blocks a second start meanwhile. The free functions at the end
 * write the poster to a PNG and save or share it. They hold widgets by QPointer, since a page may
 * close while a share is open, and check that the context is still visible before reporting a
 * result.
 */
#include "app/membership/pages/poster_actions.h"

#include "app/account/input_validators.h"
#include "app/account/user_model.h"
#include "app/account/widgets/email_field.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/engagement/link_opener.h"
#include "app/membership/poster_template.h"
#include "app/platform/clipboard.h"
#include "app/platform/downloads_folder.h"
#include "app/platform/share_panel.h"
#include "app/service/api_result.h"
#include "app/ui_kit/app_dialog.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/clipboard_copy.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/plain_text.h"
#include "app/ui_kit/snack_bar.h"
#include "app/ui_kit/view_image.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace kestro::membership {

namespace {

constexpr int kActionsMargin = 16;
constexpr int kActionsSpacing = 12;
constexpr int kActionsButtonHeight = 44;
constexpr int kActionsTextSize = 14;
constexpr uint kActionsSuccessIcon = ui_kit::icons::kCheckCircle;
constexpr int kActionsSuccessIconSize = 60;
constexpr auto kActionsSnackDuration = std::chrono::seconds(4);
constexpr int kActionsSavedSnackLines = 2;
constexpr int kActionsShareFailedSnackLines = 3;
const QString kActionsPngType = QStringLiteral("image/png");
// Goes into the share failure message as its detail, untranslated.
const QString kActionsRenderFailed = QStringLiteral("render returned null");

QString actionsText(const QString& key) { return core::Translator::instance().translate(key); }

// Keys in order of preference for translateFirstOf(), shared by the poster's and the link's share
// buttons so that both read the same.
QStringList actionsShareKeys() {
    return {QStringLiteral("share_action_btn"), QStringLiteral("share")};
}

QFrame* actionsDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QPushButton* actionsButton(const QString& text, const ui_kit::ButtonStyle& style,
                           const char* objectName, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(objectName));
    button->setAccessibleName(text);
    button->setFixedHeight(kActionsButtonHeight);
    ui_kit::applyButtonStyle(button, style);
    return button;
}

QLabel* actionsLabel(const QString& text, const char* objectName, QWidget* parent) {
    auto* label = ui_kit::plainLabel(text, parent);
    label->setObjectName(QLatin1String(objectName));
    label->setWordWrap(true);
    ui_kit::TextStyle{kActionsTextSize, QFont::Normal, ui_kit::currentTheme().textColor()}.applyTo(
        label);
    return label;
}

// False for a destroyed widget, since the QPointer is then null, and for one that is hidden itself
// or through a parent. Callers use it after work that may have outlasted the page.
bool actionsContextShown(const QPointer<QWidget>& context) {
    return context && context->isVisible();
}

// Text and anchor are taken by value because the coroutine can go on after the click handler has
// returned. The outcome is dropped, so a failed link share shows no message, unlike a failed
// picture share.
QCoro::Task<> actionsShareText(platform::ShareSheet* sheet, QString text, QRect anchor) {
    if (!sheet) co_return;
    auto sharing = sheet->shareText(std::move(text), anchor);
    const auto outcome = co_await sharing;
    Q_UNUSED(outcome);
}

// Waits for the dialog to close inside its own coroutine, so onEmailSent() can start it and
// return. How the dialog was closed makes no difference here.
QCoro::Task<> actionsShowSuccess(core::Navigator* navigator, ui_kit::AppDialogOptions options) {
    auto shown = ui_kit::showAppDialog(*navigator, std::move(options));
    const auto closed = co_await shown;
    Q_UNUSED(closed);
}

}  // namespace

// Services the caller passed are kept and just the empty ones are filled. The clipboard is created
// here and shared through its pointer; the share sheet and downloads folder come from the registry
// as plain pointers that the card doesn't own.
PosterPlatform resolvePosterPlatform(PosterPlatform given) {
    auto& registry = core::services();
    if (!given.clipboard) given.clipboard = std::make_shared<platform::QtClipboard>();
    if (!given.shareSheet) {
        // Registers a default just when none is there, so a service registered earlier stays in
        // force.
        if (!registry.isRegistered<platform::ShareSheet>()) {
            registry.registerLazy<platform::ShareSheet>([] {
                return std::make_unique<platform::QtShareSheet>(
                    [] {
                        const auto& translator = core::Translator::instance();
                        return platform::SharePanelTexts{
                            translator.translate(QStringLiteral("share_panel_save_as")),
                            translator.translate(QStringLiteral("share_panel_copy_image")),
                            translator.translate(QStringLiteral("copy_to_clipboard")),
                            translator.translate(QStringLiteral("share_panel_open_link"))};
                    },
                    [] { return &engagement::urlLauncher(); });
            });
        }
        given.shareSheet = registry.find<platform::ShareSheet>();
    }
    if (!given.downloads) {
        if (!registry.isRegistered<platform::DownloadsFolder>()) {
            registry.registerLazy<platform::DownloadsFolder>(
                [] { return std::make_unique<platform::StandardDownloadsFolder>(); });
        }
        given.downloads = registry.find<platform::DownloadsFolder>();
    }
    return given;
}

PosterActions::PosterActions(PosterActionsInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    setObjectName(QStringLiteral("posterActions"));
    // Must come before the sections are used: the copy buttons dereference the clipboard without a
    // test and rely on this call to have set it.
    inputs_.platform = resolvePosterPlatform(inputs_.platform);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("posterActionsCard"));
    // The id selector keeps the background and rounded corners on the card; a bare rule would be
    // inherited by the widgets inside it.
    card->setStyleSheet(QStringLiteral("#posterActionsCard { background: %1; border-radius: 8px; }")
                            .arg(ui_kit::cssColor(ui_kit::currentTheme().cardColor())));
    outer->addWidget(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(kActionsMargin, kActionsMargin, kActionsMargin, kActionsMargin);
    column->setSpacing(kActionsSpacing);
    column->addWidget(buildSaveRow());
    // The code decides two sections, the mail form here and the code row at the end, with the link
    // between them. Inputs with a code but no link give save, mail and code, with a divider before
    // each of the last two.
    if (inputs_.code) {
        column->addWidget(actionsDivider(card));
        column->addWidget(buildEmailSection());
    }
    if (inputs_.link) {
        column->addWidget(actionsDivider(card));
        column->addWidget(buildLinkSection());
    }
    if (inputs_.code) {
        column->addWidget(actionsDivider(card));
        column->addWidget(buildCodeSection());
    }
}

QWidget* PosterActions::buildSaveRow() {
    const auto& theme = ui_kit::currentTheme();
    auto* section = new QWidget(this);
    section->setObjectName(QStringLiteral("posterSaveSection"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    auto* heading = ui_kit::plainLabel(actionsText(QStringLiteral("poster_label")), section);
    heading->setObjectName(QStringLiteral("posterActionsHeading"));
    ui_kit::headingTextStyle(theme).applyTo(heading);
    column->addWidget(heading);
    auto* row = new QHBoxLayout;
    auto* save = actionsButton(actionsText(QStringLiteral("save")),
                               ui_kit::fullWidthButtonStyle(theme), "posterSaveButton", section);
    auto* share = actionsButton(core::Translator::instance().translateFirstOf(actionsShareKeys()),
                                ui_kit::panelButtonStyle(theme), "posterShareButton", section);
    connect(save, &QPushButton::clicked, this, [this] {
        // Tested at the click because calling an empty std::function throws; with no action set
        // the button does nothing.
        if (inputs_.saveAction) inputs_.saveAction();
    });
    connect(share, &QPushButton::clicked, this, [this] {
        if (inputs_.shareAction) inputs_.shareAction();
    });
    row->addWidget(save, 1);
    row->addWidget(share, 1);
    column->addLayout(row);
    return section;
}

// Creates email_, emailError_, progress_ and emailButton_. Since the constructor calls this just
// when there is a code, setSending(), showError() and the start of sendEmail() test these pointers
// before use.
QWidget* PosterActions::buildEmailSection() {
    const auto& theme = ui_kit::currentTheme();
    auto* section = new QWidget(this);
    section->setObjectName(QStringLiteral("posterEmailSection"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(
        actionsLabel(actionsText(QStringLiteral("code_email_title")), "posterEmailTitle", section));
    account::EmailFieldOptions options;
    options.hint = core::Translator::instance().translateOrEmpty(QStringLiteral("code_email_hint"));
    options.onChanged = [this](const QString&) {
        // The first edit after a failed attempt removes the error; later edits find errorText_
        // empty and leave the label alone.
        if (errorText_) showError(std::nullopt);
    };
    // No submit action: Enter only completes the address.
    email_ = account::emailField(std::move(options), section);
    column->addWidget(email_);
    emailError_ = actionsLabel(QString(), "posterEmailError", section);
    emailError_->setStyleSheet(QStringLiteral("color: %1;").arg(ui_kit::cssColor(QColor(Qt::red))));
    emailError_->hide();
    column->addWidget(emailError_);
    progress_ = new QProgressBar(section);
    progress_->setObjectName(QStringLiteral("posterEmailProgress"));
    // A range of 0 to 0 shows a busy animation, as the send reports no progress.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(4);
    progress_->hide();
    column->addWidget(progress_);
    emailButton_ = actionsButton(actionsText(QStringLiteral("code_email_btn")),
                                 ui_kit::fullWidthButtonStyle(theme), "posterEmailButton", section);
    connect(emailButton_, &QPushButton::clicked, this, &PosterActions::sendEmail);
    column->addWidget(emailButton_);
    return section;
}

// Needs inputs_.link to be set, which the constructor checks. The click handlers read it again
// later, so it must stay set for the life of the card.
QWidget* PosterActions::buildLinkSection() {
    const auto& theme = ui_kit::currentTheme();
    auto* section = new QWidget(this);
    section->setObjectName(QStringLiteral("posterLinkSection"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(actionsLabel(inputs_.linkLabel, "posterLinkLabel", section));
    auto* link = actionsLabel(*inputs_.link, "posterLinkText", section);
    link->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(link);
    auto* row = new QHBoxLayout;
    auto* copy = actionsButton(actionsText(QStringLiteral("copy_to_clipboard")),
                               ui_kit::panelButtonStyle(theme), "posterCopyLinkButton", section);
    auto* share = actionsButton(core::Translator::instance().translateFirstOf(actionsShareKeys()),
                                ui_kit::panelButtonStyle(theme), "posterShareLinkButton", section);
    connect(copy, &QPushButton::clicked, this, [this] {
        core::spawnGuarded(ui_kit::copyToClipboard(*inputs_.platform.clipboard, this, *inputs_.link,
                                                   *inputs_.link));
    });
    connect(share, &QPushButton::clicked, this, &PosterActions::shareLink);
    row->addWidget(copy, 1);
    row->addWidget(share, 1);
    column->addLayout(row);
    return section;
}

// Needs inputs_.code to be set, for the label here and again when the copy button is clicked.
QWidget* PosterActions::buildCodeSection() {
    const auto& theme = ui_kit::currentTheme();
    auto* section = new QWidget(this);
    section->setObjectName(QStringLiteral("posterCodeSection"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(actionsLabel(inputs_.codeLabel, "posterCodeLabel", section));
    auto* row = new QHBoxLayout;
    row->addWidget(actionsLabel(*inputs_.code, "posterCodeText", section), 1);
    auto* copy = actionsButton(actionsText(QStringLiteral("copy_to_clipboard")),
                               ui_kit::panelButtonStyle(theme), "posterCopyCodeButton", section);
    connect(copy, &QPushButton::clicked, this, [this] {
        core::spawnGuarded(ui_kit::copyToClipboard(*inputs_.platform.clipboard, this, *inputs_.code,
                                                   *inputs_.code));
    });
    row->addWidget(copy);
    column->addLayout(row);
    return section;
}

// The anchor is worked out at the click, when the card has its final place on screen, and passed
// on as a plain rectangle so that the share doesn't depend on the card living on.
void PosterActions::shareLink() {
    core::spawnGuarded(
        actionsShareText(inputs_.platform.shareSheet, *inputs_.link, shareAnchorRect(this)));
}

// Validates the address, locks the form, gathers the mail and starts the send. A click during a
// running send is ignored, and spaces around the address are trimmed before the check so they
// can't make it fail.
void PosterActions::sendEmail() {
    if (sending_ || !email_) return;
    const QString address = email_->text().trimmed();
    if (!account::isValidEmail(address)) {
        showError(actionsText(QStringLiteral("email_invalid")));
        return;
    }
    // Comes before anything that can end the send, because both result handlers switch this state
    // off again.
    setSending(true);
    PosterEmail email;
    // Message and signature are functions asked at the moment of sending, so the mail carries
    // their current text; an unset function gives an empty string.
    email.message = inputs_.message ? inputs_.message() : QString();
    email.kind = inputs_.kind;
    email.link = inputs_.link;
    email.code = inputs_.code;
    email.signature = inputs_.signature ? inputs_.signature() : QString();
    email.address = address;
    // The callbacks can arrive after the card is destroyed, so they hold a QPointer and do nothing
    // once it is null.
    QPointer<PosterActions> self(this);
    PosterEmailCallbacks callbacks;
    callbacks.onError = [self](const service::ApiException& error) {
        if (self) self->onEmailFailed(error);
    };
    callbacks.onSuccess = [self, address] {
        if (self) self->onEmailSent(address);
    };
    // Without a user there is nobody to send as. The attempt ends through the normal failure path,
    // which unlocks the form, and awaitEmail() can rely on a user when it dereferences one.
    if (!inputs_.user) {
        onEmailFailed(service::ApiException(std::nullopt, QString(), std::nullopt));
        return;
    }
    core::spawnGuarded(awaitEmail(std::move(email), std::move(callbacks)));
}

QCoro::Task<> PosterActions::awaitEmail(PosterEmail email, PosterEmailCallbacks callbacks) {
    // Taken before the wait because the card may be gone when the coroutine resumes. After
    // co_await, members may be reached only through self; inputs_ is read before it.
    QPointer<PosterActions> self(this);
    auto sending =
        sendPosterEmail(*inputs_.user, std::move(email), std::move(callbacks), inputs_.limits);
    co_await sending;
    // A forced sign-out calls neither callback; the send has ended all the same.
    if (self && self->sending_) self->setSending(false);
}

// Keeps the flag, the busy bar and the button in step. Changing sending_ alone could leave the
// button disabled after a send has ended.
void PosterActions::setSending(bool sending) {
    sending_ = sending;
    if (progress_) progress_->setVisible(sending);
    if (emailButton_) emailButton_->setEnabled(!sending);
}

// Sets or, with nullopt, clears the error. errorText_ is updated together with the label because
// the edit handler uses it to tell whether an error is showing.
void PosterActions::showError(std::optional<QString> text) {
    errorText_ = std::move(text);
    if (!emailError_) return;
    emailError_->setText(errorText_.value_or(QString()));
    emailError_->setVisible(errorText_.has_value());
}

void PosterActions::onEmailSent(const QString& address) {
    // Done before the visibility check, so that a card covered by another page has its button back
    // when it is seen again.
    setSending(false);
    // No feedback for a page that has gone or is covered.
    if (!actionsContextShown(this)) return;
    showError(std::nullopt);
    email_->setText(QString());
    // Emitted before the navigator is looked up, so listeners hear of the mail even when no dialog
    // can be shown. A hidden card has returned above and emits nothing.
    emit emailSent(address);

    // The card's own navigator comes first, then the root navigator of the current router. With
    // neither, the success dialog is skipped.
    core::Navigator* navigator = inputs_.navigator ? inputs_.navigator() : nullptr;
    if (!navigator) {
        auto* router = core::AppRouter::current();
        navigator = router ? &router->rootNavigator() : nullptr;
    }
    if (!navigator) return;
    const auto& translator = core::Translator::instance();
    ui_kit::AppDialogOptions options;
    options.icon = ui_kit::MaterialIcons::label(kActionsSuccessIcon, kActionsSuccessIconSize,
                                                ui_kit::currentTheme().accentColor());
    if (options.icon) options.icon->setObjectName(QStringLiteral("posterEmailSuccessIcon"));
    // A text for this kind of poster is preferred over the general one: kind "gift" looks up
    // "gift_code_email_success_title" first, then "code_email_success_title". The message below
    // follows the same pattern.
    options.title =
        translator.translateFirstOf({inputs_.kind + QStringLiteral("_code_email_success_title"),
                                     QStringLiteral("code_email_success_title")});
    core::TranslateOptions values;
    values.values["email"] = core::toStd(address);
    // With the address as fallback, the dialog still tells where the mail went if neither message
    // key has a translation.
    values.fallback = address;
    options.message =
        translator.translateFirstOf({inputs_.kind + QStringLiteral("_code_email_success_msg"),
                                     QStringLiteral("code_email_success_msg")},
                                    values);
    core::spawnGuarded(actionsShowSuccess(navigator, std::move(options)));
}

// Shows the error's own message, or the general "error_503" text when that is empty. The form is
// unlocked even on a hidden card, but the error text is then dropped.
void PosterActions::onEmailFailed(const service::ApiException& error) {
    QString text = error.message();
    if (text.isEmpty()) text = actionsText(QStringLiteral("error_503"));
    setSending(false);
    if (actionsContextShown(this)) showError(text);
}

// Returns the path of the written file, or nullopt for an empty directory. The file name is fixed,
// so callers should pass a directory of their own; savePoster() writes to a shared folder and uses
// the new-file variant instead.
std::optional<QString> renderPosterToPngFile(QWidget* poster, const QString& directory) {
    if (directory.isEmpty()) return std::nullopt;
    return ui_kit::writeViewImage(poster, directory, kPosterFileName);
}

QCoro::Task<> savePoster(QPointer<QWidget> context, QPointer<QWidget> poster,
                         std::function<QString(const QString& fileName)> savedMessage,
                         platform::DownloadsFolder* downloads) {
    // A missing folder service, a folder that can't be determined and an empty path all leave file
    // unset and lead to the failure text below.
    const auto directory = downloads ? downloads->directory() : std::nullopt;
    std::optional<QString> file;
    if (directory && !directory->isEmpty()) {
        // A folder others may put files in: never write through what is already there.
        file = ui_kit::writeViewImageAsNewFile(poster.data(), *directory, kPosterFileName);
    }
    // The picture has been written by now; a closed or hidden page just loses the message about
    // it.
    if (!actionsContextShown(context)) co_return;
    // The name comes from the returned path and not from kPosterFileName, so the message names the
    // file that was really written.
    const QString text = file && savedMessage ? savedMessage(QFileInfo(*file).fileName())
                                              : actionsText(QStringLiteral("image_save_fail_msg"));
    // A savedMessage that returns an empty string suppresses the snack bar.
    if (!text.isEmpty()) {
        ui_kit::SnackBar::show(context->window(), text, kActionsSnackDuration,
                               {.maxLines = kActionsSavedSnackLines});
    }
}

QCoro::Task<> sharePosterImage(QPointer<QWidget> context, QPointer<QWidget> poster,
                               platform::ShareSheet* sheet) {
    // Measured before the wait, while the context is most likely still there; a null context is
    // handled by shareAnchorRect().
    const QRect anchor = shareAnchorRect(context.data());
    // A private directory: only this user can read the picture, and no other program can
    // put a file of that name in its place.
    auto directory =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kestro-share-XXXXXX"));
    std::optional<QString> file;
    if (directory->isValid()) file = renderPosterToPngFile(poster.data(), directory->path());
    // The early return destroys the frame, and with it the directory and anything written into it.
    if (!file || !sheet) {
        if (actionsContextShown(context)) shareFailedSnack(context, kActionsRenderFailed);
        co_return;
    }
    auto sharing = sheet->shareFiles({platform::SharedFile{*file, kActionsPngType}}, anchor);
    const platform::ShareOutcome outcome = co_await sharing;
    // An outcome without a failure passes silently.
    if (outcome.failure && actionsContextShown(context))
        shareFailedSnack(context, *outcome.failure);
    // The directory and the picture in it go now that the share has returned.
    directory.reset();
}

// Finds a screen rectangle for the share panel to attach to: the widget itself, else its window,
// else a 1 by 1 rectangle at the origin. A 200 by 44 widget at screen point (300, 500) gives
// QRect(300, 500, 200, 44), while one not yet laid out, with width 0, falls through to its window.
// The result is thus never empty, even for a null context.
QRect shareAnchorRect(QWidget* context) {
    QWidget* window = context ? context->window() : nullptr;
    for (QWidget* candidate : {context, window}) {
        if (candidate && candidate->width() > 0 && candidate->height() > 0) {
            return QRect(candidate->mapToGlobal(QPoint(0, 0)), candidate->size());
        }
    }
    return QRect(0, 0, 1, 1);
}

// Puts the detail into the translated message under the name "detail". The bar is attached to the
// window, not the widget, so a small context doesn't limit it. Callers check visibility
// themselves; here just null is ruled out.
void shareFailedSnack(QWidget* context, const QString& detail) {
    if (!context) return;
    core::TranslateOptions values;
    values.values["detail"] = core::toStd(detail);
    const QString text =
        core::Translator::instance().translate(QStringLiteral("share_fail_msg"), values);
    ui_kit::SnackBar::show(context->window(), text, kActionsSnackDuration,
                           {.maxLines = kActionsShareFailedSnackLines});
}

}  // namespace kestro::membership
