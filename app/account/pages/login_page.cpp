/*
 * Puts up the login page, with a password form and, when the remote config offers it, a QR tab
 * whose content and polling come from LoginQrHooks. A password login runs from submitPasswordLogin
 * through the device limit check to continueLoginOrUnbind, which stores the credentials and then
 * either signs in or first opens the devices page. Password and QR sign-ins both end in
 * finishSignIn, which refreshes config and plans and unwinds the navigator. The coroutines hold
 * the page through a QPointer and test it after waiting, since the page can be destroyed
 * meanwhile. busy_, loading_ and the pending credentials are the state these steps share.
 */
#include "app/account/pages/login_page.h"

#include "app/account/constants.h"
#include "app/account/input_validators.h"
#include "app/account/pages/page_heading.h"
#include "app/account/pages/sign_in_errors.h"
#include "app/account/sign_in.h"
#include "app/account/user_model.h"
#include "app/account/widgets/email_field.h"
#include "app/account/widgets/password_field.h"
#include "app/connection/node_controller.h"
#include "app/connection/node_list.h"
#include "app/core/base/analytics_service.h"
#include "app/core/base/app_log.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/secure_store.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/open_route.h"
#include "app/core/routing/page_presence.h"
#include "app/core/routing/route_extra_codec.h"
#include "app/engagement/launch_engagement.h"
#include "app/membership/access_model.h"
#include "app/membership/widgets/progress_button.h"
#include "app/service/api_result.h"
#include "app/ui_kit/app_dialog.h"
#include "app/ui_kit/app_page.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/brand_assets.h"
#include "app/ui_kit/future_asset_image.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/loading_guard.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/theme_images.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace kestro::account {

namespace {

using core::Json;
using namespace std::chrono_literals;

const core::Logger loginPageLog("LoginPage");
const core::ContextValue<LoginQrHooks> loginQrHookSlot;

const QString kStoredAccountEntry = QStringLiteral("username");
const QString kStoredPasswordEntry = QStringLiteral("password");
const QString kHomeNoticeCount = QStringLiteral("homeNoticePopupCount");
// Passed as maxAge by both config fetches, the one at page opening and the one after a sign-in, so
// the two agree on how old a config may be.
constexpr auto kLoginConfigMaxAge = 60s;
constexpr int kLoginLogoHeight = 145;
constexpr int kLoginTitleSize = 26;
constexpr int kLoginLabelSize = 18;
constexpr int kLoginLinkSize = 14;
constexpr int kLoginTabSize = 16;
constexpr uint kPasswordTabIcon = ui_kit::icons::kPersonOutline;
constexpr uint kQrTabIcon = ui_kit::icons::kQrCodeScanner;

core::Translator& loginTranslator() { return core::Translator::instance(); }

QString loginText(const QStringList& keys, const QString& fallback = {}) {
    core::TranslateOptions options;
    // Tests for null and not for empty: a caller that passes an empty but non-null string still
    // sets a fallback, while the default argument leaves the options untouched.
    if (!fallback.isNull()) options.fallback = fallback;
    return loginTranslator().translateFirstOf(keys, options);
}

// A config without the entry counts as offering QR login; only a value that is present and not
// truthy hides the tab.
bool loginQrOffered() {
    const auto value = core::RemoteConfig::current().value("qr_login_status");
    return !value || core::isTruthyConfigValue(value);
}

QPushButton* loginLink(const QString& text, const QString& name, QWidget* parent) {
    auto* link = new QPushButton(text, parent);
    link->setObjectName(name);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setFocusPolicy(Qt::StrongFocus);
    QFont font = ui_kit::appFont(kLoginLinkSize, QFont::Bold);
    font.setUnderline(true);
    link->setFont(font);
    link->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                       " padding: 2px; } QPushButton:focus { text-decoration: underline; }")
            .arg(ui_kit::currentTheme().accentColor().name(QColor::HexArgb)));
    return link;
}

// Works out the method name for analytics from the account name alone. The email test comes first,
// so a name that passes both tests is reported as "email", and a custom user name that passes
// neither as "unknown".
QString loginMethodOf(const UserAccount& user) {
    const auto name = user.name;
    if (isValidEmail(name)) return QStringLiteral("email");
    if (isValidPhone(name)) return QStringLiteral("phone");
    return QStringLiteral("unknown");
}

void logLoginEvent(const QString& method) {
    auto& registry = core::services();
    // The event is dropped when analytics is not ready yet, so that a sign-in does not wait for
    // the service.
    if (!registry.isReadyNow<core::AnalyticsService>()) return;
    registry.find<core::AnalyticsService>()->logAnalyticsEvent(
        QStringLiteral("login"), Json{{"method", core::toStd(method)}});
}

// Shows the loading overlay on the root navigator and stays suspended until it ends. The coroutine
// holds its own share of the guard, which keeps the guard alive during the wait even if the page
// is destroyed or loading_ moves on to another guard.
QCoro::Task<> showLoadingFor(std::shared_ptr<ui_kit::LoadingGuard> guard) {
    auto* router = core::AppRouter::current();
    if (!router) co_return;
    auto shown = ui_kit::showLoading(*guard, router->rootNavigator());
    const std::optional<bool> pressed = co_await shown;
    Q_UNUSED(pressed);
}

// The continuation the devices page runs with the token id of the device it chose.
QCoro::Task<> continueFromDevices(QPointer<LoginPage> page, std::optional<QString> tokenId) {
    // The devices page may run this after the login page is gone; there is then no page left to
    // sign in from.
    if (!page) co_return;
    auto signIn = page->signInFromLoginPage(std::move(tokenId));
    co_await signIn;
}

// Route parameters for the "code" page in its password reset mode. An empty name is passed when
// the account text was neither an email nor a phone number.
QVariantMap passwordResetArguments(const QString& name) {
    return QVariantMap{{QStringLiteral("type"), QStringLiteral("pass_set")},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("prev"), QStringLiteral("login")}};
}

QCoro::Task<> awaitLoginDialog(QCoro::Task<std::optional<bool>> shown) {
    const std::optional<bool> closed = co_await shown;
    Q_UNUSED(closed);
}

// Tells whether a key press would type a visible character, which eventFilter uses to decide that
// a saved password is being replaced. For example Shift+A carries the text "A" and counts, while
// Ctrl+C and the left arrow do not.
bool isCharacterKey(const QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
        case Qt::Key_Escape:
            return false;
        default:
            break;
    }
    // Shift is left out of this mask on purpose of the result: capital letters and shifted symbols
    // still count as characters.
    if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier)) {
        return false;
    }
    // Keys such as arrows carry no text, so the emptiness test must come before at(0) is read.
    const QString text = event->text();
    return !text.isEmpty() && text.at(0).isPrint();
}

}  // namespace

// Hands out a mutable reference to the hooks held in the context slot, so the QR code can be
// plugged in from elsewhere. The page calls buildQrTab, startQrDisplay and qrStateChanged without
// testing them, so they have to be set before the QR tab is first selected.
LoginQrHooks& loginQrHooks() { return loginQrHookSlot.ref(); }

LoginPage::LoginPage(LoginPageModels models, const QVariantMap& arguments, QWidget* parent)
    : QWidget(parent), models_(models) {
    setObjectName(QStringLiteral("loginPage"));
    // Asking contains() keeps "not given" apart from "given but empty". An argument that was
    // given, even an empty one, later takes precedence over the stored value in
    // loadSavedCredentials.
    if (arguments.contains(QStringLiteral("name"))) {
        nameArgument_ = arguments.value(QStringLiteral("name")).toString();
    }
    if (arguments.contains(QStringLiteral("password"))) {
        passwordArgument_ = arguments.value(QStringLiteral("password")).toString();
    }
    // Names the route the user came from. openRegistration compares it with "code", and
    // finishSignIn pops the navigator down to and including the route of this name.
    prev_ = arguments.value(QStringLiteral("prev"), QStringLiteral("login")).toString();
    // Read once, before buildBody, which decides from it whether to build the tabs. The config
    // fetch started further down does not rebuild them.
    qrOffered_ = loginQrOffered();

    // Has to exist before buildBody runs, because buildPasswordForm hands it to the login button
    // as its controller. setBusy then plays it forwards or backwards.
    busyAnimation_ = new QVariantAnimation(this);
    busyAnimation_->setStartValue(0.0);
    busyAnimation_->setEndValue(1.0);
    busyAnimation_->setDuration(kBusyAnimationMs);

    ui_kit::AppPageOptions options;
    // Decides only whether the arrow is drawn, from the config at construction. Back requests that
    // arrive by other ways still reach onBackRequested, which reads the config again.
    options.showBack = !core::RemoteConfig::current().nodeRegionMasked;
    // The frame first and the body inside it: built in place, the body's style sheets are
    // worked out once.
    auto* page = new ui_kit::AppPage(nullptr, options, this);
    page->setBody(buildBody(page));
    page->setBackOverridden(true);
    connect(page, &ui_kit::AppPage::backRequested, this, &LoginPage::onBackRequested);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);

    // Once the page stands on its navigator: the fields are filled only on a shown page.
    QTimer::singleShot(0, this, [this] { core::spawnGuarded(loadSavedCredentials()); });
    core::FetchConfigOptions config;
    config.maxAge = kLoginConfigMaxAge;
    // The options travel as a parameter, not as a capture: a coroutine keeps its parameters in its
    // own frame, whereas captures would die with this temporary lambda at the first suspension. A
    // failed fetch is ignored, and the page goes on with the config it has.
    core::spawnGuarded([](core::FetchConfigOptions fetch) -> QCoro::Task<> {
        auto fetching = core::fetchRemoteConfig(std::move(fetch));
        const auto failure = co_await fetching;
        Q_UNUSED(failure);
    }(config));
}

// The overlay belongs to the root navigator and not to this widget, so it would stay on screen
// after the page if it were not hidden here.
LoginPage::~LoginPage() {
    if (qr_.pollTimer) qr_.pollTimer->stop();
    if (loading_) ui_kit::hideLoading(*loading_);
}

// Builds the scrolling column of logo, title and login form. With QR login on offer the form
// becomes the first page of a stack under the tabs; the QR page is added later by ensureQrContent.
QWidget* LoginPage::buildBody(QWidget* page) {
    auto* scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    // Placed before it is filled: placed full, its whole size would be worked out here and
    // again once the page is in the window.
    scroll->setWidget(content);
    column->setContentsMargins(24, 0, 24, 24);
    column->setSpacing(12);

    addBrandLogo(column, content, kLoginLogoHeight, QStringLiteral("loginLogo"));

    auto* title =
        accountLabel(loginText({QStringLiteral("login_title")}), kLoginTitleSize, content);
    title->setObjectName(QStringLiteral("loginTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    column->addWidget(title);

    passwordForm_ = buildPasswordForm();
    // Without QR login the tabs and the stack stay null, and renderTabs and ensureQrContent return
    // early on that.
    if (qrOffered_) {
        column->addWidget(buildTabs());
        tabContent_ = new QStackedWidget(content);
        tabContent_->addWidget(passwordForm_);
        column->addWidget(tabContent_);
        // Comes after the stack is filled, since renderTabs also picks the page the stack shows.
        renderTabs();
    } else {
        column->addWidget(passwordForm_);
    }
    column->addStretch(1);
    return scroll;
}

QWidget* LoginPage::buildTabs() {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("loginTabs"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // Makes one tab button. It captures only row, which owns the buttons, and leaves colours and
    // underline to renderTabs.
    const auto tab = [row](uint icon, const QString& text, const QString& name) {
        auto* button = new QPushButton(row);
        button->setObjectName(name);
        button->setFlat(true);
        // The selection lives in qrTabSelected_ and is drawn by renderTabs, so the button keeps no
        // checked state of its own that could disagree with it.
        button->setCheckable(false);
        button->setFocusPolicy(Qt::StrongFocus);
        button->setCursor(Qt::PointingHandCursor);
        const auto glyph = ui_kit::MaterialIcons::glyph(icon);
        // Falls back to the bare text when the icon font has no glyph for the code.
        button->setText(glyph ? *glyph + QStringLiteral("  ") + text : text);
        // Without a name of its own the button would be announced by its text, icon character
        // included.
        button->setAccessibleName(text);
        return button;
    };
    passwordTab_ = tab(kPasswordTabIcon,
                       loginText({QStringLiteral("password_login"), QStringLiteral("password")},
                                 QStringLiteral("Password")),
                       QStringLiteral("password_tab"));
    qrTab_ =
        tab(kQrTabIcon, loginText({QStringLiteral("qr_code_login")}), QStringLiteral("qr_tab"));
    // The filter lets eventFilter redraw the underline when keyboard focus enters or leaves a tab.
    passwordTab_->installEventFilter(this);
    qrTab_->installEventFilter(this);
    connect(passwordTab_, &QPushButton::clicked, this, &LoginPage::selectPasswordTab);
    connect(qrTab_, &QPushButton::clicked, this, &LoginPage::selectQrTab);
    layout->addWidget(passwordTab_, 1);
    layout->addWidget(qrTab_, 1);
    return row;
}

// Builds the account row, password row, login button and registration link, and wires them to the
// page. The account field is made before the password field, so callbacks that cross between them
// look the member up when they run.
QWidget* LoginPage::buildPasswordForm() {
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("passwordForm"));
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* accountRow = new QHBoxLayout;
    auto* accountCaption =
        accountLabel(loginText({QStringLiteral("user_account"), QStringLiteral("username"),
                                QStringLiteral("email_or_phone"), QStringLiteral("email")}),
                     kLoginLabelSize, form, QFont::Bold, false);
    accountRow->addWidget(accountCaption, 1);
    auto* recoverAccount = loginLink(
        loginText({QStringLiteral("user_account_recovery"), QStringLiteral("user_recovery")}),
        QStringLiteral("user_recovery_button"), form);
    connect(recoverAccount, &QPushButton::clicked, this, &LoginPage::openAccountRecovery);
    accountRow->addWidget(recoverAccount);
    column->addLayout(accountRow);

    EmailFieldOptions accountOptions;
    accountOptions.hint = loginText(
        {QStringLiteral("placeholder_user_account"), QStringLiteral("placeholder_username"),
         QStringLiteral("placeholder_email_or_phone"), QStringLiteral("placeholder_email")},
        QString(""));
    // passwordField_ does not exist yet at this point; the lambda reads it when Enter is pressed,
    // and the null test covers the time before.
    accountOptions.onSubmitted = [this](const QString&) {
        if (passwordField_) passwordField_->edit()->setFocus(Qt::TabFocusReason);
    };
    accountField_ = emailField(std::move(accountOptions), form);
    column->addWidget(accountField_);

    auto* passwordRow = new QHBoxLayout;
    auto* passwordLabel = accountLabel(loginTranslator().translate(QStringLiteral("password")),
                                       kLoginLabelSize, form, QFont::Bold, false);
    // An ignored width lets the caption shrink below its text, so a long translation cannot push
    // the recovery link out of the row.
    passwordLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    passwordRow->addWidget(passwordLabel, 1);
    auto* recoverPassword = loginLink(loginTranslator().translate(QStringLiteral("pass_recovery")),
                                      QStringLiteral("forgot_password_button"), form);
    connect(recoverPassword, &QPushButton::clicked, this,
            [this] { core::spawnGuarded(openPasswordRecovery()); });
    passwordRow->addWidget(recoverPassword);
    column->addLayout(passwordRow);

    PasswordFieldOptions passwordOptions;
    passwordOptions.visible = passwordVisible_;
    // Enter and the login button share submitPasswordLogin, whose busy_ test turns down a second
    // submit while the first is running.
    passwordOptions.onSubmitted = [this](const QString&) { submitPasswordLogin(); };
    passwordOptions.onToggleVisibility = [this] { togglePasswordVisible(); };
    passwordField_ = passwordField(std::move(passwordOptions), form);
    passwordField_->edit()->installEventFilter(this);
    // textChanged also fires for changes made by code, unlike textEdited. Code that replaces a
    // prefilled password therefore clears the prefilled flag first, or onPasswordEdited would take
    // its text for a user's edit.
    connect(passwordField_->edit(), &QLineEdit::textChanged, this, &LoginPage::onPasswordEdited);
    column->addWidget(passwordField_);

    column->addSpacing(12);
    membership::ProgressButtonOptions button;
    button.label = loginTranslator().translate(QStringLiteral("login_button"));
    button.onPressed = [this] { submitPasswordLogin(); };
    button.controller = busyAnimation_;
    loginButton_ = new membership::ProgressButton(std::move(button), form);
    loginButton_->setObjectName(QStringLiteral("login_button"));
    column->addWidget(loginButton_, 0, Qt::AlignHCenter);

    auto* registerRow = new QHBoxLayout;
    registerRow->addStretch(1);
    auto* noAccount = accountLabel(loginTranslator().translate(QStringLiteral("have_no_account")),
                                   kLoginLinkSize, form, QFont::Bold, false);
    noAccount->setWordWrap(true);
    // Caps the wrapped text at two lines plus 4 pixels: a line spacing of 18 gives a maximum
    // height of 40.
    noAccount->setMaximumHeight(noAccount->fontMetrics().lineSpacing() * 2 + 4);
    registerRow->addWidget(noAccount);
    auto* registration = loginLink(loginTranslator().translate(QStringLiteral("login_register")),
                                   QStringLiteral("register_button"), form);
    connect(registration, &QPushButton::clicked, this, &LoginPage::openRegistration);
    registerRow->addWidget(registration);
    registerRow->addStretch(1);
    column->addLayout(registerRow);
    return form;
}

// Redraws both tabs from qrTabSelected_ and focus, and switches the stack to match. When the QR
// tab is selected, qrContent_ must already be built, which is why selectQrTab calls
// ensureQrContent first.
void LoginPage::renderTabs() {
    if (!passwordTab_ || !qrTab_) return;
    const auto& theme = ui_kit::currentTheme();
    const auto look = [&theme](QPushButton* tab, bool selected) {
        QFont font = ui_kit::appFont(kLoginTabSize, selected ? QFont::Bold : QFont::Normal);
        tab->setFont(font);
        QColor text = selected ? theme.accentColor() : theme.textColor();
        if (!selected) text.setAlphaF(0.6);
        // A focused tab gets the accent underline even when it is not selected, so that keyboard
        // users can see where they are; its faded text still tells it from the selected one.
        const QString underline = selected || tab->hasFocus()
                                      ? theme.accentColor().name(QColor::HexArgb)
                                      : QStringLiteral("transparent");
        tab->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent;"
                                          " border: none; border-bottom: 2px solid %2;"
                                          " padding: 8px; }")
                               .arg(text.name(QColor::HexArgb), underline));
    };
    look(passwordTab_, !qrTabSelected_);
    look(qrTab_, qrTabSelected_);
    if (tabContent_) tabContent_->setCurrentWidget(qrTabSelected_ ? qrContent_ : passwordForm_);
}

// Builds the QR page on first use and keeps it, so later visits to the tab find it in place. It
// then moves the new controls in the tab order to just behind the password form's.
void LoginPage::ensureQrContent() {
    if (qrContent_ || !tabContent_) return;
    qrContent_ = loginQrHooks().buildQrTab(*this);
    qrContent_->setObjectName(QStringLiteral("qrTabContent"));
    tabContent_->addWidget(qrContent_);
    // Built after the page stands in the window, its controls would come last in the tab
    // order; they follow the password form's, as they would had they been built with it.
    QWidget* previous = nullptr;
    // Walks the focus chain from the form until it leaves the form, remembering the last widget
    // that takes focus. The chain is a ring, so the ancestor test is what ends the loop.
    for (QWidget* next = passwordForm_->nextInFocusChain(); passwordForm_->isAncestorOf(next);
         next = next->nextInFocusChain()) {
        if (next->focusPolicy() != Qt::NoFocus) previous = next;
    }
    // The controls are collected first because setTabOrder rewires the very chain this loop
    // follows.
    QList<QWidget*> controls;
    for (QWidget* next = qrContent_->nextInFocusChain(); qrContent_->isAncestorOf(next);
         next = next->nextInFocusChain()) {
        if (next->focusPolicy() != Qt::NoFocus) controls.append(next);
    }
    // Links each control behind the one before it. With a login form ending in L and QR controls A
    // and B, the calls are (L, A) and (A, B), which gives L, A, B.
    for (QWidget* control : controls) {
        if (previous) QWidget::setTabOrder(previous, control);
        previous = control;
    }
}

// Resets the scan state, then builds, shows and starts the display in that order: renderTabs needs
// the built content, and startQrDisplay runs once the tab is showing. Choosing the tab that is
// already open does nothing, so the display is not restarted.
void LoginPage::selectQrTab() {
    if (qrTabSelected_ || !qrOffered_) return;
    qrTabSelected_ = true;
    qr_.scanMode = false;
    qr_.waiting = false;
    ensureQrContent();
    renderTabs();
    loginQrHooks().startQrDisplay(*this);
}

void LoginPage::selectPasswordTab() {
    if (!qrTabSelected_) return;
    // Leaving the tab moves the generation on, so a number taken by earlier QR work no longer
    // matches the current one. Stopping the timer alone would not reach a request already under
    // way.
    ++qr_.generation;
    if (qr_.pollTimer) qr_.pollTimer->stop();
    qrTabSelected_ = false;
    qr_.scanMode = false;
    qr_.waiting = false;
    // An empty token also makes signInWithConfirmedQr return at once, so a confirmation that comes
    // in after the tab was left starts no sign-in.
    qr_.token.clear();
    qr_.scanMessage.reset();
    renderTabs();
}

void LoginPage::showQrLoginError(const QString& message) {
    setBusy(false);
    showLoginError(message);
}

// Keeps busy_, which blocks a second password submit, in step with the button's animation.
// Repeating the current state changes nothing.
void LoginPage::setBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    busyAnimation_->setDirection(busy ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
    // Turning round a running animation continues from where it stands: stopped being busy at 0.4,
    // it runs from 0.4 back to 0. Only a finished one has to be started again, and backwards it
    // then begins at 1.
    if (busyAnimation_->state() != QAbstractAnimation::Running) busyAnimation_->start();
}

// Marks whether the field holds the saved password as opposed to typed text. While it does, the
// text is masked and the visibility toggle is taken away, so the stored password cannot be
// revealed on screen. Clearing the mark gives the toggle back but leaves the text masked until the
// user asks for it.
void LoginPage::setPrefilledPassword(bool prefilled) {
    prefilledPassword_ = prefilled;
    if (prefilled) setPasswordVisible(false);
    if (!passwordField_) return;
    if (prefilled) {
        passwordField_->setToggleVisibility({});
    } else {
        passwordField_->setToggleVisibility([this] { togglePasswordVisible(); });
    }
}

void LoginPage::setPasswordVisible(bool visible) {
    passwordVisible_ = visible;
    if (passwordField_) passwordField_->setPasswordVisible(visible);
}

void LoginPage::togglePasswordVisible() {
    // Holds the rule in the toggle itself too, whatever calls it while a saved password is in the
    // field.
    if (prefilledPassword_) return;
    setPasswordVisible(!passwordVisible_);
}

// Catches edits that eventFilter lets through, such as Backspace. With "abcd" saved, deleting one
// letter gives "abc", which differs, and the whole field is emptied. The flag is dropped before
// clear() because clear() emits textChanged and comes back here; the first test then ends that
// inner call.
void LoginPage::onPasswordEdited(const QString& text) {
    if (!prefilledPassword_ || text == savedPassword_) return;
    // Any change replaces the saved password as a whole.
    setPrefilledPassword(false);
    passwordField_->edit()->clear();
}

// Treats a prefilled password as one unit: focus selects it whole, and typing or pasting replaces
// it instead of editing it. For the tabs it only watches focus changes and lets the event go on to
// the button.
bool LoginPage::eventFilter(QObject* watched, QEvent* event) {
    if (passwordField_ && watched == passwordField_->edit()) {
        if (event->type() == QEvent::FocusIn && prefilledPassword_) {
            QPointer<QLineEdit> edit = passwordField_->edit();
            // Postponed to the next turn of the event loop, because the field's own focus and
            // mouse handling comes after this filter and could undo the selection.
            QTimer::singleShot(0, this, [edit] {
                if (edit) edit->selectAll();
            });
        }
        if (event->type() == QEvent::KeyPress && prefilledPassword_) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->matches(QKeySequence::Paste)) {
                // A paste replaces the saved password: the field lets it go, then pastes.
                setPrefilledPassword(false);
                passwordField_->edit()->clear();
                // The event goes on to the field, which does the actual paste into the text just
                // emptied.
                return QWidget::eventFilter(watched, event);
            }
            if (isCharacterKey(key)) {
                setPrefilledPassword(false);
                // The typed character becomes the whole content: with "abcd" saved, pressing x
                // leaves "x". The event is then consumed, since the field would otherwise insert
                // the same character a second time.
                passwordField_->edit()->setText(key->text());
                return true;
            }
        }
        if (event->type() == QEvent::ContextMenu && prefilledPassword_) {
            showSavedPasswordMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
            return true;
        }
    }
    if ((watched == passwordTab_ || watched == qrTab_) &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        renderTabs();
    }
    return QWidget::eventFilter(watched, event);
}

void LoginPage::showSavedPasswordMenu(const QPoint& at) {
    // The field's own menu, except that its paste replaces the saved password as the paste
    // key does, instead of being mixed into it and emptied with it.
    QPointer<QLineEdit> edit = passwordField_->edit();
    QMenu* menu = edit->createStandardContextMenu();
    // popup() returns at once, and the caller owns a menu made by createStandardContextMenu, so
    // the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (QAction* paste : menu->actions()) {
        // Named as the field names it, with its shortcut after a tab.
        if (paste->text().section(QLatin1Char('\t'), 0, 0) != QLineEdit::tr("&Paste")) continue;
        // Cuts the action from the field's own paste slot, so that only the handler connected
        // below pastes. If both stayed, the text would go in twice.
        QObject::disconnect(paste, &QAction::triggered, edit, nullptr);
        QPointer<LoginPage> self(this);
        connect(paste, &QAction::triggered, this, [self, edit] {
            if (!self || !edit) return;
            self->setPrefilledPassword(false);
            edit->clear();
            edit->paste();
        });
    }
    menu->popup(at);
}

// With the node region masked, the page can be left by going back only when a valid login already
// exists; otherwise the request is swallowed and the user stays here.
void LoginPage::onBackRequested() {
    if (core::RemoteConfig::current().nodeRegionMasked) {
        if (models_.user && models_.user->isLoggedInAndValid()) core::closePage(this);
        return;
    }
    core::closePage(this);
}

// Opens the account recovery page and gives it a callback for the name it finds. The callback
// reloads the fields with that name and an empty password, because the stored password need not
// belong to the recovered account.
void LoginPage::openAccountRecovery() {
    QPointer<LoginPage> self(this);
    core::RouteTextCallback recovered{[self](const QString& name) {
        if (self) core::spawnGuarded(self->loadSavedCredentials(name, QString()));
    }};
    core::spawnGuarded(core::openRoute(
        QStringLiteral("recoverUsername"), this,
        {.parameters =
             QVariantMap{{QStringLiteral("setRecoveredCred"), QVariant::fromValue(recovered)}}}));
}

// Goes straight to the reset page when the typed account is an email or phone number. For other
// text it first explains the matter in a dialog, and continues with an empty name only if the user
// agrees.
QCoro::Task<> LoginPage::openPasswordRecovery() {
    QPointer<LoginPage> self(this);
    const QString account = accountField_->text().trimmed();
    if (isValidEmail(account) || isValidPhone(account)) {
        auto opening = core::openRoute(QStringLiteral("code"), this,
                                       {.parameters = passwordResetArguments(account)});
        co_await opening;
        co_return;
    }
    auto* router = core::AppRouter::current();
    if (!router) co_return;
    ui_kit::AppDialogOptions options;
    options.title = loginTranslator().translate(QStringLiteral("pass_recovery"));
    options.titleColor = QColor::fromRgba(kAccountErrorRed);
    options.message =
        loginTranslator().translate(QStringLiteral("pass_recovery_custom_username_msg"));
    options.buttonLabel = loginTranslator().translate(QStringLiteral("continue_btn"));
    auto asked = ui_kit::showAppDialog(router->rootNavigator(), std::move(options));
    const std::optional<bool> answer = co_await asked;
    // A dialog closed without an answer yields no value and counts as a refusal.
    if (!self || !answer.value_or(false)) co_return;
    auto opening = core::openRoute(QStringLiteral("code"), self,
                                   {.parameters = passwordResetArguments(QString())});
    co_await opening;
}

void LoginPage::openRegistration() {
    // When the login page was itself opened from the "code" page, closing it leads back there
    // instead of stacking a second one on top.
    if (prev_ == QLatin1String("code")) {
        core::closePage(this);
        return;
    }
    core::spawnGuarded(core::openRoute(
        QStringLiteral("code"), this,
        {.parameters = QVariantMap{{QStringLiteral("type"), QStringLiteral("register")},
                                   {QStringLiteral("prev"), QStringLiteral("login")}}}));
}

void LoginPage::showLoginError(const QString& message) {
    auto* router = core::AppRouter::current();
    if (!router) return;
    core::spawnGuarded(awaitLoginDialog(
        ui_kit::showAppDialog(router->rootNavigator(), loginErrorDialog(message))));
}

// Starts a password login. The device limit check answers through callbacks: its device list goes
// to continueLoginOrUnbind, an error ends the busy state and is shown. The callbacks hold the page
// weakly, as the check can outlast it.
void LoginPage::submitPasswordLogin() {
    if (busy_ || !models_.user) return;
    setBusy(true);
    // The credentials are copied now, so the later steps, including one resumed from the devices
    // page, use what was submitted even if the fields change. The account is trimmed, while the
    // password is taken as typed because spaces may belong to it.
    pendingAccount_ = accountField_->text().trimmed();
    pendingPassword_ = passwordField_->text();
    QPointer<LoginPage> self(this);
    DeviceLimitCallbacks callbacks;
    callbacks.onSuccess = [self](const Json& devices) {
        if (self) core::spawnGuarded(self->continueLoginOrUnbind(devices));
    };
    callbacks.onError = [self](const service::ApiException& error) {
        if (!self) return;
        self->setBusy(false);
        self->showLoginError(error.message());
    };
    core::spawnGuarded(runDeviceLimitCheck(*models_.user, pendingAccount_, pendingPassword_,
                                           std::move(callbacks)));
}

// Stores the credentials that passed the device limit check, then signs in or lets the user pick a
// device to release.
QCoro::Task<> LoginPage::continueLoginOrUnbind(Json devices) {
    QPointer<LoginPage> self(this);
    // Local copies, so the stored values can still be written after the awaits below, even if the
    // page has been destroyed by then.
    const QString account = pendingAccount_;
    const QString password = pendingPassword_;
    auto reading = core::secureStoreRead(kStoredAccountEntry);
    const std::optional<QString> stored = co_await reading;
    // Logging in with a different account from the stored one starts the count of home notices at
    // zero again. This has to come before the write below, which overwrites the name it compares
    // with.
    if (self && core::pageShown(self) && stored.value_or(QString()) != account) {
        if (auto* preferences = core::readyPreferenceStore()) {
            auto reset = preferences->setPreferenceInt(kHomeNoticeCount, 0);
            co_await reset;
        }
    }
    const QString savedAccount = isValidPhone(account) ? cleanPhoneNumber(account) : account;
    // Both writes are under way before either is awaited, so they overlap instead of running one
    // after the other.
    auto savingAccount = core::secureStoreWrite(kStoredAccountEntry, savedAccount);
    auto savingPassword = core::secureStoreWrite(kStoredPasswordEntry, password);
    const bool accountSaved = co_await savingAccount;
    const bool passwordSaved = co_await savingPassword;
    // A failed save is only logged; it costs the user the prefilled form next time, not the login.
    if (!accountSaved || !passwordSaved) {
        loginPageLog.warning(QStringLiteral("the typed credentials were not saved"));
    }
    if (!self) co_return;
    if (devices.is_array() && !devices.empty() && core::pageShown(self)) {
        // The flow now waits for a choice on the devices page, so the button stops spinning. It
        // resumes through continueFromDevices with the chosen token id.
        self->setBusy(false);
        QVariantList tokens;
        for (const Json& entry : devices) tokens.append(core::jsonToVariant(entry));
        core::RouteLoginCallback login{[self](std::optional<QString> tokenId) {
            return continueFromDevices(self, std::move(tokenId));
        }};
        auto opening = core::openRoute(
            QStringLiteral("unbind"), self,
            {.parameters = QVariantMap{{QStringLiteral("tokens"), tokens},
                                       {QStringLiteral("login"), QVariant::fromValue(login)}}});
        co_await opening;
        co_return;
    }
    auto signIn = self->signInFromLoginPage(std::nullopt);
    co_await signIn;
}

void LoginPage::endSignInSilently(const std::shared_ptr<ui_kit::LoadingGuard>& guard) {
    if (guard) ui_kit::hideLoading(*guard);
    setBusy(false);
}

// Runs the password sign-in with the pending credentials. A token id means the call comes from the
// devices page, which covers the login button, so an overlay shows the progress; without one the
// button is already spinning from submitPasswordLogin.
QCoro::Task<> LoginPage::signInFromLoginPage(std::optional<QString> tokenId) {
    QPointer<LoginPage> self(this);
    if (!models_.user) co_return;
    auto guard = std::make_shared<ui_kit::LoadingGuard>();
    // Also kept on the page, so that finishSignIn and the destructor can hide the overlay.
    loading_ = guard;
    if (tokenId) core::spawnGuarded(showLoadingFor(guard));
    std::optional<UserAccount> signedIn;
    std::optional<QString> failure;
    AccountCallbacks callbacks;
    // The callbacks write into locals by reference. That holds because this coroutine's frame
    // stays alive while it awaits login, so they must not be called once that task has finished.
    callbacks.onSuccess = [&signedIn](const UserAccount& user) { signedIn = user; };
    callbacks.onError = [&failure](const service::ApiException& error) {
        failure = error.message();
    };
    auto login = loginWithPassword(*models_.user, pendingAccount_, pendingPassword_,
                                   std::move(tokenId), std::move(callbacks));
    co_await login;
    // On success the overlay is left up on purpose of the flow: finishSignIn hides it after config
    // and plans are loaded.
    if (signedIn && self) {
        auto success = self->onLoginSuccess(*signedIn);
        co_await success;
        co_return;
    }
    // Comes before the page test, so the overlay goes away even when the page no longer exists.
    ui_kit::hideLoading(*guard);
    if (!self) co_return;
    if (failure && core::pageShown(self)) {
        self->setBusy(false);
        self->showLoginError(*failure);
        co_return;
    }
    // Dropped by the user-status guard, or taken over by a forced sign-out.
    self->endSignInSilently(guard);
}

QCoro::Task<> LoginPage::onLoginSuccess(UserAccount user) {
    auto finish = finishSignIn(user, loginMethodOf(user));
    co_await finish;
}

// Passes "qr" outright, because the account name alone would make loginMethodOf report an email or
// phone login.
QCoro::Task<> LoginPage::onQrLoginSuccess(UserAccount user) {
    auto finish = finishSignIn(std::move(user), QStringLiteral("qr"));
    co_await finish;
}

// The common end of password and QR sign-ins: loads fresh config and the user's plans, ends the
// busy display, then takes the login pages off the navigator.
QCoro::Task<> LoginPage::finishSignIn(UserAccount user, QString method) {
    QPointer<LoginPage> self(this);
    // Copied before the first await, so the overlay can be hidden even if the page is destroyed in
    // the meantime.
    const std::shared_ptr<ui_kit::LoadingGuard> guard = loading_;
    core::FetchConfigOptions config;
    config.maxAge = kLoginConfigMaxAge;
    auto fetching = core::fetchRemoteConfig(std::move(config));
    // Stays empty without an access model. Otherwise the plans load while the config fetch is
    // running, and both are awaited below.
    std::optional<QCoro::Task<>> plans;
    if (models_.access) plans = membership::loadMyPlans(user.token, *models_.access);
    logLoginEvent(method);
    const auto configFailure = co_await fetching;
    Q_UNUSED(configFailure);
    if (plans) co_await *plans;
    if (guard) ui_kit::hideLoading(*guard);
    if (!self) co_return;
    self->setBusy(false);
    core::spawnGuarded(engagement::showInterstitialAd(QStringLiteral("login")));
    // If another page has come up during the waits, the navigation is left as it is.
    if (!core::pageShown(self)) co_return;
    if (self->models_.nodes) core::spawnGuarded(connection::refreshNodeList(*self->models_.nodes));
    auto* router = core::AppRouter::current();
    core::Navigator* shell = router ? router->shellNavigator() : nullptr;
    if (!shell) co_return;
    // Pops down to the route named prev_, and the line after the loop removes that one too. With
    // home, code and login stacked and prev_ "code", login goes, the loop stops at code, then code
    // goes and home remains. If the name is not found, popping ends at the last route, where
    // canPop() is false. Routes without an entry are popped as well.
    while (shell->canPop()) {
        const core::RouteEntry* entry = router->entryOf(shell->currentRoute());
        if (entry && entry->name == self->prev_) break;
        shell->pop();
    }
    if (shell->canPop()) shell->pop();
}

// The QR counterpart of signInFromLoginPage. No earlier step has set the busy state here, so it
// does that itself when there is no token id to call for the overlay.
QCoro::Task<> LoginPage::signInWithConfirmedQr(std::optional<QString> tokenId) {
    QPointer<LoginPage> self(this);
    if (qr_.token.isEmpty() || !core::pageShown(this) || !models_.user) co_return;
    auto guard = std::make_shared<ui_kit::LoadingGuard>();
    loading_ = guard;
    if (tokenId) {
        core::spawnGuarded(showLoadingFor(guard));
    } else {
        setBusy(true);
    }
    std::optional<UserAccount> signedIn;
    std::optional<QString> failure;
    AccountCallbacks callbacks;
    callbacks.onSuccess = [&signedIn](const UserAccount& user) { signedIn = user; };
    callbacks.onError = [&failure](const service::ApiException& error) {
        failure = error.message();
    };
    auto login = loginWithQr(*models_.user, qr_.token, std::move(tokenId), std::move(callbacks));
    co_await login;
    if (signedIn && self) {
        auto success = self->onQrLoginSuccess(*signedIn);
        co_await success;
        co_return;
    }
    ui_kit::hideLoading(*guard);
    if (!self) co_return;
    if (failure && core::pageShown(self)) {
        // The waiting state is ended and the hooks are told before the error dialog opens, so the
        // tab behind the dialog no longer shows a pending login.
        self->qr_.waiting = false;
        loginQrHooks().qrStateChanged(*self);
        self->setBusy(false);
        self->showLoginError(*failure);
        co_return;
    }
    self->endSignInSilently(guard);
}

// Fills the form and places the focus. For the account, the parameter wins over the page argument,
// which wins over the store: with "ann" as page argument and "bob" stored the field shows "ann",
// and a recovered name replaces both. savedCredentialsRead_ is false during the run and becomes
// true again on each way out where the page still exists, errors included.
QCoro::Task<> LoginPage::loadSavedCredentials(std::optional<QString> account,
                                              std::optional<QString> password) {
    QPointer<LoginPage> self(this);
    savedCredentialsRead_ = false;
    try {
        auto startMark = core::logToFileAsync(QStringLiteral("lcs"));
        co_await startMark;
        // Both reads are started before the first is awaited, so they overlap.
        auto readingAccount = core::secureStoreRead(kStoredAccountEntry);
        auto readingPassword = core::secureStoreRead(kStoredPasswordEntry);
        const std::optional<QString> storedAccount = co_await readingAccount;
        const std::optional<QString> storedPassword = co_await readingPassword;
        auto endMark = core::logToFileAsync(QStringLiteral("lcc"));
        co_await endMark;
        if (!self) co_return;
        if (!core::pageShown(self)) {
            self->savedCredentialsRead_ = true;
            co_return;
        }
        self->savedPassword_ = self->passwordArgument_.value_or(storedPassword.value_or(QString()));
        const QString accountText =
            account.value_or(self->nameArgument_.value_or(storedAccount.value_or(QString())));
        self->accountField_->setText(accountText);
        // Dropped before the text is set: on a repeated load the flag may still be on, and
        // onPasswordEdited would empty the field if the new text differed from savedPassword_.
        self->setPrefilledPassword(false);
        self->passwordField_->setText(password.value_or(self->savedPassword_));
        if (!self->savedPassword_.isEmpty()) self->setPrefilledPassword(true);
        // Focus goes to the first thing still missing: the account, then the password, or the
        // login button when both are filled in.
        if (accountText.isEmpty()) {
            self->accountField_->edit()->setFocus(Qt::OtherFocusReason);
        } else if (!self->passwordField_->text().isEmpty()) {
            self->loginButton_->setFocus(Qt::OtherFocusReason);
        } else {
            self->passwordField_->edit()->setFocus(Qt::OtherFocusReason);
        }
    } catch (...) {
        // A failed read does not stop the page; the user can still type the credentials, and the
        // flag below is set as usual.
        loginPageLog.warning(QStringLiteral("the saved credentials were not read"));
    }
    if (self) self->savedCredentialsRead_ = true;
}

}  // namespace kestro::account
