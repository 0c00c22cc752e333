/*
 * Runs the step where a user enters a verification code and a password to finish a registration or
 * a password reset. The constructor builds all the fields once; render then shows those that fit
 * method_, so state changes set members and call it again. Submitting goes from
 * submitVerificationCode through one of two request coroutines into finishSubmit, which reads an
 * outcome filled by callbacks and either shows an error or completes the setup and leaves the
 * flow. Resending a code runs beside that with its own countdown. Coroutines can outlive the page,
 * so they test a QPointer after waiting.
 */
#include "app/account/pages/verify_code_page.h"

#include "app/account/account_hooks.h"
#include "app/account/constants.h"
#include "app/account/input_validators.h"
#include "app/account/pages/account_key_patterns.h"
#include "app/account/pages/code_dialogs.h"
#include "app/account/pages/page_heading.h"
#include "app/account/sign_up.h"
#include "app/account/user_model.h"
#include "app/account/verification_code.h"
#include "app/account/verification_image.h"
#include "app/account/widgets/email_field.h"
#include "app/account/widgets/password_field.h"
#include "app/account/widgets/phone_number_field.h"
#include "app/account/widgets/username_field.h"
#include "app/connection/node_controller.h"
#include "app/connection/node_list.h"
#include "app/connection/node_selection.h"
#include "app/core/base/analytics_service.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/language_values.h"
#include "app/core/base/secure_store.h"
#include "app/core/base/service_registry.h"
#include "app/core/base/ticking_clock.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/page_presence.h"
#include "app/engagement/launch_engagement.h"
#include "app/membership/access_model.h"
#include "app/membership/widgets/progress_button.h"
#include "app/service/api_result.h"
#include "app/service/public_ip.h"
#include "app/ui_kit/app_dialog.h"
#include "app/ui_kit/app_page.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/brand_assets.h"
#include "app/ui_kit/circular_spinner.h"
#include "app/ui_kit/future_asset_image.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/plain_text.h"
#include "app/ui_kit/theme_images.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace kestro::account {

namespace {

using core::Json;
using namespace std::chrono_literals;

const QString kVerifyStoredAccount = QStringLiteral("username");
const QString kVerifyStoredPassword = QStringLiteral("password");
constexpr auto kVerifyConfigMaxAge = 60s;
constexpr auto kVerifyCaptchaDelay = 1s;
constexpr int kVerifyAnimationMs = 1000;
constexpr int kVerifyLogoHeight = 100;
constexpr int kVerifyTitleSize = 26;
constexpr int kVerifyLabelSize = 18;
constexpr int kVerifyHintSize = 14;
constexpr int kVerifyAgreementSize = 16;
constexpr int kVerifyTextPixels = 16;
constexpr uint kVerifyReloadIcon = ui_kit::icons::kRefresh;

QLineEdit* verifyLineEdit(const QString& name, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setFont(ui_kit::appFont(kVerifyTextPixels));
    return edit;
}

void logVerifyEvent(const QString& name, const QString& method) {
    auto& registry = core::services();
    // An event is dropped, not queued, while the analytics service is not ready.
    if (!registry.isReadyNow<core::AnalyticsService>()) return;
    registry.find<core::AnalyticsService>()->logAnalyticsEvent(
        name, Json{{"method", core::toStd(method)}});
}

// The email test comes first. The account text decides, not the page's method, because the email
// field of a reset can also hold a phone number or a username.
QString resetMethodOf(const QString& account) {
    if (isValidEmail(account)) return QStringLiteral("email - new pass");
    if (isValidPhone(account)) return QStringLiteral("phone - new pass");
    return QStringLiteral("unknown - new pass");
}

// Removes pages from the top until the first one or the page named `prev` is on top, then
// closes that one when it may be.
void returnToFlowStart(const QString& prev) {
    auto* router = core::AppRouter::current();
    core::Navigator* shell = router ? router->shellNavigator() : nullptr;
    if (!shell) return;
    // With the pages home, login, register, verify and `prev` "login", the loop closes verify and
    // register, and the last line closes login, which leaves home. If no page has that name, the
    // loop runs down to the page that cannot be popped and the last line does nothing.
    while (shell->canPop()) {
        const core::RouteEntry* entry = router->entryOf(shell->currentRoute());
        if (entry && entry->name == prev) break;
        shell->pop();
    }
    if (shell->canPop()) shell->pop();
}

// The parameter moves the task into this coroutine's own frame, so a task taken out of an optional
// stays alive for as long as it is awaited.
QCoro::Task<> awaitVerifyTask(QCoro::Task<> task) { co_await task; }

}  // namespace

// The order matters: phone_ and submitAnimation_ must be set before buildBody, which hands them to
// the phone field and the submit button. The texts can be filled in only after it, since it
// creates the fields.
VerifyCodePage::VerifyCodePage(VerifyCodePageModels models, const QVariantMap& arguments,
                               QWidget* parent)
    : QWidget(parent), models_(std::move(models)), args_(accountRouteArgs(arguments)) {
    setObjectName(QStringLiteral("verifyCodePage"));
    // The countdown and the captcha delay both use the clock without a null check, so a missing
    // one is replaced here.
    if (!models_.clock) models_.clock = std::make_shared<core::EventLoopClock>();
    method_ = args_.accType;
    const bool registering = args_.type == QLatin1String("register");
    // Later config refreshes can only clear this flag, not set it: a phone registration has to be
    // allowed by the config known when the page opens.
    isPhone_ =
        registering &&
        core::isTruthyConfigValue(core::RemoteConfig::current().value("phone_register_status")) &&
        method_ == QLatin1String("phone");
    phone_ = args_.phone ? countryCheckedPhoneEntry(*args_.phone).value_or(*args_.phone)
                         : initialPhoneEntry();
    newsletterOptIn_ = args_.sub.value_or(true);
    submitAnimation_ = new QVariantAnimation(this);
    submitAnimation_->setStartValue(0.0);
    submitAnimation_->setEndValue(1.0);
    submitAnimation_->setDuration(kVerifyAnimationMs);

    auto* page = new ui_kit::AppPage(buildBody());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);

    usernameField_->setText(args_.username);
    emailField_->setText(args_.name);
    codeEdit_->setText(args_.code.value_or(QString()));
    referralEdit_->setText(args_.referral.value_or(QString()));
    newsletterBox_->setChecked(newsletterOptIn_);
    // Runs after the route's referral code has been filled in, so that a code from the launch
    // parameters only lands in a field that is still empty.
    if (registering) readLaunchChannel(accountHooks().launchParameters());
    render();

    QPointer<VerifyCodePage> self(this);
    // The page is passed as a parameter, not captured: parameters are copied into the coroutine's
    // frame, while the captures of this temporary lambda would be gone once the statement ends.
    core::spawnGuarded([](QPointer<VerifyCodePage> page) -> QCoro::Task<> {
        core::FetchConfigOptions config;
        config.maxAge = kVerifyConfigMaxAge;
        auto fetching = core::fetchRemoteConfig(std::move(config));
        const auto failure = co_await fetching;
        Q_UNUSED(failure);
        // Runs after a failed fetch too; the methods are then worked out again from whatever
        // config is current.
        if (page) page->refreshVerifyCodeMethods();
    }(self));
    if (registering) {
        auto lookup = service::PublicIpLookup::current();
        if (core::countryValues.get().detectedCountry.isEmpty() ||
            lookup->facts().publicIp.isEmpty()) {
            core::spawnGuarded(lookup->refreshPublicIp());
        }
    }
    // The clock is a parameter of its own, so the sleep does not depend on the page's member and
    // the page may go away in the meantime.
    core::spawnGuarded([](QPointer<VerifyCodePage> page,
                          std::shared_ptr<core::TickingClock> clock) -> QCoro::Task<> {
        co_await clock->sleep(kVerifyCaptchaDelay);
        if (!page || !core::pageShown(page)) co_return;
        page->captchaLoading_ = false;
        page->render();
    }(self, models_.clock));
}

// The tick captures a bare `this`, so the ticker must not outlast the page.
VerifyCodePage::~VerifyCodePage() { countdown_.reset(); }

// What is already known wins: a channel is kept once set, and "u" fills the referral field only
// when it is empty. With "A1" from the route and "B2" in the launch parameters, the field keeps
// "A1".
void VerifyCodePage::readLaunchChannel(const QMap<QString, QString>& parameters) {
    if (!signupChannel_ && parameters.contains(QStringLiteral("channel"))) {
        signupChannel_ = parameters.value(QStringLiteral("channel"));
    }
    const QString referral = parameters.value(QStringLiteral("u"));
    if (!referral.isEmpty() && referralEdit_->text().isEmpty()) referralEdit_->setText(referral);
}

// Creates the fields of all methods, whichever is in use, because a config refresh can change
// method_ while the page is open. The handlers reach fields such as passwordField_ through `this`
// when they run, so they may name fields that are created further down.
QWidget* VerifyCodePage::buildBody() {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 0, 24, 24);
    column->setSpacing(10);
    const bool registering = args_.type == QLatin1String("register");
    const KeyPatternParts parts{args_.type, QString(), QString()};

    const PageHeading heading = addPageHeading(
        column, content,
        {QStringLiteral("verify"), kVerifyLogoHeight, kVerifyTitleSize, kVerifyLabelSize});
    title_ = heading.title;
    subtitle_ = heading.subtitle;

    PhoneNumberFieldOptions phone;
    phone.hint = firstTextOfPatterns(
        {QStringLiteral("placeholder_phone_{type}"), QStringLiteral("placeholder_phone")}, parts);
    phone.entry = phone_;
    // The phone, email and username fields take no typing: the account comes from the route
    // arguments, and this page only adds the password, the code and the extras of a registration.
    phone.enabled = false;
    phone.onChanged = [this](const PhoneEntry& entry) { phone_ = entry; };
    phone.onSubmitted = [this](const QString&) { passwordField_->edit()->setFocus(); };
    phoneField_ = new PhoneNumberField(std::move(phone), content);
    column->addWidget(phoneField_);

    EmailFieldOptions email;
    email.hint = firstTextOfPatterns(
        {QStringLiteral("placeholder_user_account_{type}"),
         QStringLiteral("placeholder_email_{type}"), QStringLiteral("placeholder_email{or}_{type}"),
         QStringLiteral("placeholder_email{or}"), QStringLiteral("placeholder_email")},
        parts);
    email.readOnly = true;
    email.onSubmitted = [this](const QString&) { passwordField_->edit()->setFocus(); };
    emailField_ = emailField(std::move(email), content);
    column->addWidget(emailField_);

    UsernameFieldOptions username;
    username.hint = firstTextOfPatterns(
        {QStringLiteral("placeholder_username_{type}"), QStringLiteral("placeholder_username")},
        parts);
    username.readOnly = true;
    username.onSubmitted = [this](const QString&) { submitVerificationCode(); };
    usernameField_ = usernameField(std::move(username), content);
    column->addWidget(usernameField_);

    column->addWidget(
        accountLabel(translated(QStringLiteral("password")), kVerifyLabelSize, content));
    PasswordFieldOptions password;
    password.onToggleVisibility = [this] {
        passwordVisible_ = !passwordVisible_;
        passwordField_->setPasswordVisible(passwordVisible_);
    };
    password.onSubmitted = [this](const QString&) { codeEdit_->setFocus(); };
    passwordField_ = passwordField(std::move(password), content);
    column->addWidget(passwordField_);

    column->addWidget(
        accountLabel(translated(QStringLiteral("verification_code")), kVerifyLabelSize, content));

    imageRow_ = new QWidget(content);
    auto* imageLine = new QHBoxLayout(imageRow_);
    imageLine->setContentsMargins(0, 0, 0, 0);
    imageBox_ = ui_kit::plainLabel(imageRow_);
    imageBox_->setObjectName(QStringLiteral("verification_image"));
    imageBox_->setFixedSize(kImageSide, kImageSide);
    imageBox_->setAlignment(Qt::AlignCenter);
    imageSpinner_ = new ui_kit::CircularSpinner(kImageSide / 3, 3,
                                                ui_kit::currentTheme().accentColor(), imageBox_);
    // Centres the spinner by hand, as it is a plain child of the box and in no layout. With a side
    // of 90 it would be 30 wide and sit at (90 - 30) / 2 = 30 from the left and the top.
    imageSpinner_->move((kImageSide - kImageSide / 3) / 2, (kImageSide - kImageSide / 3) / 2);
    imageLine->addWidget(imageBox_);
    reloadButton_ = new QToolButton(imageRow_);
    reloadButton_->setObjectName(QStringLiteral("verification_image_reload"));
    reloadButton_->setToolTip(QStringLiteral("Reload"));
    reloadButton_->setFont(ui_kit::MaterialIcons::font(24));
    reloadButton_->setText(ui_kit::MaterialIcons::glyph(kVerifyReloadIcon).value_or(QString()));
    connect(reloadButton_, &QToolButton::clicked, this,
            [this] { core::spawnGuarded(resendVerificationCode()); });
    imageLine->addWidget(reloadButton_);
    imageLine->addStretch();
    column->addWidget(imageRow_);

    codeEdit_ = verifyLineEdit(QStringLiteral("verification_code_field"), content);
    // The star also accepts an empty text, so the field can be cleared. The code stays text all
    // the way to the request, which keeps leading zeros: "0042" is sent as "0042".
    codeEdit_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), codeEdit_));
    codeEdit_->setInputMethodHints(Qt::ImhDigitsOnly);
    core::TranslateOptions emptyFallback;
    emptyFallback.fallback = QString();
    const QString codeHint = core::Translator::instance().translateFirstOf(
        {QStringLiteral("placeholder_verification_code")}, emptyFallback);
    codeEdit_->setPlaceholderText(codeHint);
    codeEdit_->setAccessibleName(codeHint);
    connect(codeEdit_, &QLineEdit::returnPressed, this, [this] {
        // A registration still has the referral field and the newsletter box to visit, so Return
        // moves on; for other types the code is the last entry and Return submits.
        if (args_.type == QLatin1String("register")) {
            referralEdit_->setFocus();
            return;
        }
        focusNextChild();
        submitVerificationCode();
    });
    column->addWidget(codeEdit_);

    resendBox_ = new QWidget(content);
    auto* resendColumn = new QVBoxLayout(resendBox_);
    resendColumn->setContentsMargins(0, 0, 0, 0);
    resendColumn->addWidget(accountLabel(translated(QStringLiteral("code_not_receive")),
                                         kVerifyHintSize, resendBox_, QFont::Normal));
    resendButton_ = new QPushButton(resendBox_);
    resendButton_->setObjectName(QStringLiteral("code_resend_button"));
    resendButton_->setCursor(Qt::PointingHandCursor);
    connect(resendButton_, &QPushButton::clicked, this,
            [this] { core::spawnGuarded(resendVerificationCode()); });
    resendColumn->addWidget(resendButton_, 0, Qt::AlignLeft);
    column->addWidget(resendBox_);

    referralBox_ = new QWidget(content);
    auto* referralColumn = new QVBoxLayout(referralBox_);
    referralColumn->setContentsMargins(0, 0, 0, 0);
    core::TranslateOptions optional;
    optional.values = Json{{"optional", core::toStd(translated(QStringLiteral("optional")))}};
    const QString referralLabel =
        core::Translator::instance().translate(QStringLiteral("referral_code_field"), optional);
    referralColumn->addWidget(accountLabel(referralLabel, kVerifyLabelSize, referralBox_));
    referralEdit_ = verifyLineEdit(QStringLiteral("referral_code_field"), referralBox_);
    referralEdit_->setAccessibleName(referralLabel);
    referralEdit_->setPlaceholderText(core::Translator::instance().translateFirstOf(
        {QStringLiteral("placeholder_referral_code")}, emptyFallback));
    referralColumn->addWidget(referralEdit_);
    auto* newsletterRow = new QHBoxLayout;
    newsletterBox_ = new QCheckBox(referralBox_);
    newsletterBox_->setObjectName(QStringLiteral("newsletter_checkbox"));
    // newsletterOptIn_ is what the request reads. The text beside the box is a flat button that
    // toggles the box, so a click on either one ends up in this handler.
    connect(newsletterBox_, &QCheckBox::toggled, this, [this](bool on) { newsletterOptIn_ = on; });
    connect(referralEdit_, &QLineEdit::returnPressed, newsletterBox_,
            [this] { newsletterBox_->setFocus(); });
    newsletterRow->addWidget(newsletterBox_);
    auto* agreement =
        new QPushButton(translated(QStringLiteral("signup_agreement_checkbox")), referralBox_);
    agreement->setObjectName(QStringLiteral("signup_agreement_text"));
    agreement->setFlat(true);
    newsletterBox_->setAccessibleName(agreement->text());
    agreement->setFont(ui_kit::appFont(kVerifyAgreementSize));
    agreement->setStyleSheet(
        QStringLiteral("QPushButton { text-align: left; border: none; background: transparent; }"));
    connect(agreement, &QPushButton::clicked, newsletterBox_, &QCheckBox::toggle);
    newsletterRow->addWidget(agreement, 1);
    referralColumn->addLayout(newsletterRow);
    // Set once, unlike the fields that render switches, because it depends on the page's type and
    // not on method_. It hides the newsletter row as well.
    referralBox_->setVisible(registering);
    column->addWidget(referralBox_);

    membership::ProgressButtonOptions submit;
    submit.label = translated(args_.type);
    submit.controller = submitAnimation_;
    submit.onPressed = [this] { submitVerificationCode(); };
    submitButton_ = new membership::ProgressButton(std::move(submit), content);
    submitButton_->setObjectName(QStringLiteral("register_submit_button"));
    column->addWidget(submitButton_);
    column->addStretch();

    scroll->setWidget(content);
    return scroll;
}

// Derives texts and visibility from the members alone, so it can be called after any change and as
// often as needed. It needs the widgets of buildBody to exist.
void VerifyCodePage::render() {
    const KeyPatternParts parts{args_.type, method_, QString()};
    title_->setText(firstTextOfPatterns(
        {QStringLiteral("{method}_{type}_title"), QStringLiteral("{type}_title")}, parts));
    // The keys are tried in the order they are added. For a "pass_set" by phone that is
    // user_account_{type}, {method}_or_phone, phone_number and then {method}; if none has a text,
    // the bare method name is shown.
    QStringList subtitle{QStringLiteral("user_account_{type}")};
    if (args_.type == QLatin1String("pass_set")) subtitle << QStringLiteral("{method}_or_phone");
    if (method_ == QLatin1String("phone")) subtitle << QStringLiteral("phone_number");
    subtitle << QStringLiteral("{method}");
    const QString subtitleText = firstTextOfPatterns(subtitle, parts);
    subtitle_->setText(subtitleText.isEmpty() ? method_ : subtitleText);

    const bool username = method_ == QLatin1String("username");
    phoneField_->setVisible(method_ == QLatin1String("phone"));
    emailField_->setVisible(method_ == QLatin1String("email"));
    usernameField_->setVisible(username);
    imageRow_->setVisible(username);
    resendBox_->setVisible(!username);
    // At 5 the button reads "5" plus the unit and is disabled; at 0 it offers the resend again.
    if (codeCountdown_ < 1) {
        resendButton_->setText(translated(QStringLiteral("code_resend")));
        resendButton_->setEnabled(true);
    } else {
        resendButton_->setText(QString::number(codeCountdown_) +
                               translated(QStringLiteral("second_unit")));
        resendButton_->setEnabled(false);
    }
    renderImage();
}

void VerifyCodePage::renderImage() {
    imageSpinner_->setVisible(captchaLoading_);
    // Reloading is offered only when no image is being loaded and the countdown has run out, the
    // same wait that holds back the resend button of the other methods.
    reloadButton_->setVisible(!captchaLoading_ && codeCountdown_ <= 0);
    if (captchaLoading_) {
        imageBox_->clear();
        return;
    }
    // Looked up again at each render, so an image stored for this username since the last one
    // appears without further wiring. An entry that cannot be decoded, or none at all, gives the
    // placeholder.
    const auto image = decodeVerificationImage(verificationImages.get().value(args_.username));
    placeholderShown_ = !image;
    const QImage shown = image ? *image : placeholderVerificationImage(kImageSide);
    imageBox_->setPixmap(QPixmap::fromImage(
        shown.scaled(kImageSide, kImageSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

// The account as the server requests name it, used both for resending a code and for signing up,
// so that the two agree. A phone number loses its leading plus: "+441234" becomes "441234".
QString VerifyCodePage::currentAccountInput() const {
    if (method_ == QLatin1String("phone")) {
        QString number = phone_.number.value_or(QString());
        if (number.startsWith(QLatin1Char('+'))) number.remove(0, 1);
        return number;
    }
    if (method_ == QLatin1String("username")) return usernameField_->text().trimmed();
    return emailField_->text().trimmed();
}

void VerifyCodePage::stopCountdown() {
    // A ticker may be stopping itself from within its tick: let the tick return first.
    if (!countdown_) return;
    // The move empties countdown_ at once, while the ticker itself lives on in the queued call and
    // is destroyed when the event loop gets to it.
    QMetaObject::invokeMethod(
        this, [ticker = std::shared_ptr<core::Ticker>(std::move(countdown_))] {},
        Qt::QueuedConnection);
}

// Restarts the wait from its full length; images and sent codes have different lengths. Each start
// raises generation_, and a tick that carries an older number returns without touching the
// counter, so two countdowns cannot both lower it.
void VerifyCodePage::startCodeCountdown() {
    codeCountdown_ =
        method_ == QLatin1String("username") ? kImageCountdownSeconds : kCodeCountdownSeconds;
    countdown_.reset();
    const int generation = ++generation_;
    countdown_ = models_.clock->every(1s, [this, generation] {
        if (generation != generation_) return;
        // The zero is drawn by the tick that reaches it, and the next tick stops the ticker. From
        // 2, the ticks give 1, then 0 with the button enabled, and the third one stops.
        if (codeCountdown_ <= 0) {
            stopCountdown();
            return;
        }
        --codeCountdown_;
        render();
    });
    render();
}

// Moves method_ to one the current config allows, phone first and username second. If phone is
// off, usernames are on and the route gave a username, phone becomes "username"; otherwise it
// becomes "email". For types other than "register" both switches count as off, so phone and
// username both end as "email".
void VerifyCodePage::refreshVerifyCodeMethods() {
    const bool registering = args_.type == QLatin1String("register");
    const bool phoneEnabled =
        registering &&
        core::isTruthyConfigValue(core::RemoteConfig::current().value("phone_register_status"));
    if (!phoneEnabled) isPhone_ = false;
    const bool usernames =
        registering &&
        core::isTruthyConfigValue(core::RemoteConfig::current().value("username_register_status"));
    if (method_ == QLatin1String("phone") && !isPhone_) {
        method_ = usernames && !args_.username.isEmpty() ? QStringLiteral("username")
                                                         : QStringLiteral("email");
    }
    if (method_ == QLatin1String("username") && !usernames) method_ = QStringLiteral("email");
    // A reset that came in by phone or username now shows the email field, and submitPasswordReset
    // reads its account from there. An empty field therefore takes the national phone number or,
    // failing that, the username.
    if (args_.type == QLatin1String("pass_set") && emailField_->text().isEmpty()) {
        const QString phoneText = nationalNumber(phone_);
        emailField_->setText(phoneText.isEmpty() ? usernameField_->text() : phoneText);
    }
    phoneField_->runCountryCheck();
    // Read back from the field so that phone_ and the field agree after the check, before anything
    // is drawn or sent.
    phone_ = phoneField_->entry();
    render();
}

// Starts the countdown before the request, which keeps the button disabled while the request is
// under way. The result arrives through callbacks and is judged after the wait: success leaves the
// countdown running, and most failures cancel it.
QCoro::Task<> VerifyCodePage::resendVerificationCode() {
    if (!models_.user) co_return;
    QPointer<VerifyCodePage> self(this);
    startCodeCountdown();
    captchaLoading_ = true;
    render();
    CodeRequest request;
    if (args_.type == QLatin1String("register")) request.kind = method_;
    request.purpose = args_.type;
    request.account = currentAccountInput();
    request.resend = true;
    std::optional<Json> sent;
    std::optional<QString> failure;
    CodeCallbacks callbacks;
    // The callbacks write to locals of this coroutine by reference. That holds because its frame
    // stays alive while the request is awaited.
    callbacks.onSuccess = [&sent](const Json& data) { sent = data; };
    callbacks.onError = [&failure](const service::ApiException& error) {
        failure = error.message();
    };
    auto requesting =
        requestVerificationCode(*models_.user, std::move(request), std::move(callbacks));
    co_await requesting;
    if (!self || !core::pageShown(self)) co_return;
    if (sent) {
        self->onCodeResent(*sent);
        co_return;
    }
    QString message = failure.value_or(QString());
    // Over the limit, the countdown goes on, so the user has to wait before trying again. After
    // any other failure, or when neither callback ran, it is cleared and the button is free at
    // once; raising generation_ voids a tick that is still due.
    const bool overLimit = message == QLatin1String("over limit");
    if (overLimit) {
        message = translated(QStringLiteral("code_over_limit"));
    } else {
        ++self->generation_;
        self->countdown_.reset();
        self->codeCountdown_ = 0;
    }
    self->captchaLoading_ = false;
    self->render();
    core::spawnGuarded(showCodeSendFailedDialog(self->args_.type, self->method_, message));
}

void VerifyCodePage::onCodeResent(const Json& data) {
    captchaLoading_ = false;
    // Drawn before the dialog opens, so the spinner is already gone behind it. Data that yields no
    // message gives no dialog.
    render();
    const CodeSentTexts texts = codeSentTexts(data, args_.type, method_, false);
    if (!texts.message.isEmpty()) core::spawnGuarded(showCodeSentDialog(texts));
}

// Turning around in mid-run continues from the value reached: if the submit ends when the
// animation is at 0.4, it runs back from 0.4 to 0. Only an animation at rest has to be started.
void VerifyCodePage::setBusy(bool busy) {
    busy_ = busy;
    submitAnimation_->setDirection(busy ? QAbstractAnimation::Forward
                                        : QAbstractAnimation::Backward);
    if (submitAnimation_->state() != QAbstractAnimation::Running) submitAnimation_->start();
}

void VerifyCodePage::showSubmitFailure(const QString& title, const QString& message) {
    auto* router = core::AppRouter::current();
    if (!router) return;
    ui_kit::AppDialogOptions options;
    options.icon = ui_kit::themedErrorImage();
    options.title = title;
    options.titleColor = QColor::fromRgba(kAccountErrorRed);
    options.message = message;
    // The dialog is awaited in a coroutine of its own and its answer dropped, so the submit can
    // finish while the dialog is still open.
    core::spawnGuarded([](QCoro::Task<std::optional<bool>> shown) -> QCoro::Task<> {
        const std::optional<bool> closed = co_await shown;
        Q_UNUSED(closed);
    }(ui_kit::showAppDialog(router->rootNavigator(), std::move(options))));
}

// busy_ is set before any work starts, so a second click or Return during a submit is ignored. It
// is released by finishSubmit after a failure and by finishAccountSetup after a success; a new way
// out of a submit has to release it too.
void VerifyCodePage::submitVerificationCode() {
    if (busy_ || !models_.user) return;
    setBusy(true);
    if (args_.type == QLatin1String("register")) {
        core::spawnGuarded(submitRegistration());
    } else {
        core::spawnGuarded(submitPasswordReset());
    }
}

QCoro::Task<> VerifyCodePage::submitRegistration() {
    QPointer<VerifyCodePage> self(this);
    // Asks for the launch parameters again only if the constructor found no channel in them. This
    // wait comes before the form is read, so the request takes the entries as they are after it.
    if (!signupChannel_) {
        auto reading = accountHooks().readLaunchParameters();
        const QMap<QString, QString> parameters = co_await reading;
        if (!self) co_return;
        if (parameters.contains(QStringLiteral("channel"))) {
            self->signupChannel_ = parameters.value(QStringLiteral("channel"));
        }
    }
    SignUpRequest request;
    request.method = method_;
    request.launchChannel = signupChannel_;
    request.code = codeEdit_->text().trimmed();
    request.invitationCode = referralEdit_->text().trimmed();
    request.newsletter = newsletterOptIn_;
    request.password = passwordField_->text();
    request.name = currentAccountInput();
    auto outcome = std::make_shared<SubmitOutcome>();
    auto running = signUpAndRefresh(*models_.user, std::move(request), callbacksFilling(outcome));
    auto finishing = finishSubmit(std::move(running), outcome, SubmitKind::Registration);
    co_await finishing;
}

QCoro::Task<> VerifyCodePage::submitPasswordReset() {
    PasswordResetRequest request;
    // Read from the email field whatever method the user came by, as refreshVerifyCodeMethods puts
    // a phone number or username there when it is empty.
    request.name = emailField_->text().trimmed();
    request.code = codeEdit_->text().trimmed();
    request.password = passwordField_->text();
    auto outcome = std::make_shared<SubmitOutcome>();
    auto running =
        resetPasswordAndRefresh(*models_.user, std::move(request), callbacksFilling(outcome));
    auto finishing = finishSubmit(std::move(running), outcome, SubmitKind::PasswordReset);
    co_await finishing;
}

// The callbacks hold the shared outcome and not the page, so they can still be called after the
// page has been destroyed.
AccountCallbacks VerifyCodePage::callbacksFilling(std::shared_ptr<SubmitOutcome> outcome) {
    AccountCallbacks callbacks;
    callbacks.onSuccess = [outcome](const UserAccount& user) { outcome->signedIn = user; };
    callbacks.onError = [outcome](const service::ApiException& error) {
        outcome->failure = error.message();
    };
    return callbacks;
}

// Shared end of both submits. A sign-in is looked at before a failure, and with neither the page
// just stops being busy. The busy state ends even when the page is not shown; only the dialog
// needs it to be on screen.
QCoro::Task<> VerifyCodePage::finishSubmit(QCoro::Task<> running,
                                           std::shared_ptr<SubmitOutcome> outcome,
                                           SubmitKind kind) {
    QPointer<VerifyCodePage> self(this);
    co_await running;
    if (!self) co_return;
    if (outcome->signedIn) {
        if (kind == SubmitKind::Registration) {
            auto success = self->onRegistered(*outcome->signedIn);
            co_await success;
        } else {
            auto success = self->onPasswordReset(*outcome->signedIn);
            co_await success;
        }
        co_return;
    }
    // A failure shows its dialog; a submit dropped by the user-status guard ends quietly.
    self->setBusy(false);
    if (!outcome->failure || !core::pageShown(self)) co_return;
    const QString title = kind == SubmitKind::Registration
                              ? translated(QStringLiteral("register_failed"))
                              : translated(QStringLiteral("pass_set_failed"));
    self->showSubmitFailure(title, *outcome->failure);
}

QCoro::Task<> VerifyCodePage::onRegistered(UserAccount user) {
    QPointer<VerifyCodePage> self(this);
    // Copied before the first wait, because args_ goes with the page if it is destroyed while the
    // setup or the dialog is awaited.
    const QString prev = args_.prev;
    logVerifyEvent(QStringLiteral("sign_up"), method_);
    // The old selection is cleared before finishAccountSetup asks for the node list again.
    if (models_.nodes) core::spawnGuarded(connection::clearNodeSelection(*models_.nodes));
    auto finishing = finishAccountSetup(std::move(user));
    co_await finishing;
    if (self && core::pageShown(self)) {
        auto shown = showRegisterSuccessDialog();
        // Waiting for the dialog to close keeps the ad and the removal of the pages behind it
        // until the user has read it.
        co_await shown;
    }
    core::spawnGuarded(engagement::showInterstitialAd(QStringLiteral("signup")));
    returnToFlowStart(prev);
}

QCoro::Task<> VerifyCodePage::onPasswordReset(UserAccount user) {
    QPointer<VerifyCodePage> self(this);
    const QString prev = args_.prev;
    logVerifyEvent(QStringLiteral("login"), resetMethodOf(emailField_->text().trimmed()));
    auto finishing = finishAccountSetup(std::move(user));
    co_await finishing;
    if (self && core::pageShown(self)) {
        auto shown = showPasswordResetSuccessDialog();
        co_await shown;
    }
    returnToFlowStart(prev);
}

// QCoro tasks start when they are created, so the config fetch, the plans and both writes are
// under way together before the first wait. The fields are read in that same stretch, while the
// page is still there; after the waits, `self` must be tested first.
QCoro::Task<> VerifyCodePage::finishAccountSetup(UserAccount user) {
    QPointer<VerifyCodePage> self(this);
    core::FetchConfigOptions config;
    config.maxAge = kVerifyConfigMaxAge;
    auto fetching = core::fetchRemoteConfig(std::move(config));
    std::optional<QCoro::Task<>> plans;
    if (models_.access) plans = membership::loadMyPlans(user.token, *models_.access);
    QString account;
    if (method_ == QLatin1String("phone")) {
        // Differs from currentAccountInput on purpose of storage: the national number is kept
        // here, whereas the sign-up request sends the entry's full number without the plus.
        account = nationalNumber(phone_);
    } else if (method_ == QLatin1String("username")) {
        account = usernameField_->text().trimmed();
    } else {
        account = emailField_->text().trimmed();
    }
    auto savingAccount = core::secureStoreWrite(kVerifyStoredAccount, account);
    auto savingPassword = core::secureStoreWrite(kVerifyStoredPassword, passwordField_->text());
    // The results are waited for but not acted on: a failed write or config fetch does not hold up
    // the end of the sign-in.
    const bool accountSaved = co_await savingAccount;
    const bool passwordSaved = co_await savingPassword;
    Q_UNUSED(accountSaved);
    Q_UNUSED(passwordSaved);
    const auto configFailure = co_await fetching;
    Q_UNUSED(configFailure);
    if (plans) {
        auto loading = awaitVerifyTask(std::move(*plans));
        co_await loading;
    }
    if (!self) co_return;
    // Comes after all the waits, so the submit button shows progress, and further submits are
    // ignored, until the setup is complete.
    self->setBusy(false);
    if (core::pageShown(self) && self->models_.nodes) {
        core::spawnGuarded(connection::refreshNodeList(*self->models_.nodes));
    }
}

}  // namespace kestro::account
