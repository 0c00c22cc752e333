/*
 * Takes a phone number, email or username, requests a verification code for it and opens the next
 * page with the collected values. The constructor picks a first method from the arguments and the
 * current configuration; refreshRegisterMethods repeats that choice after a configuration fetch
 * and sets which other methods are offered. Handlers change the shared state (method_, isPhone_,
 * chosenUsername_, codeSentFor_, busy_) and render brings the widgets in line with it. A submit
 * runs through sendRegisterPageCode to onCodeSent or onCodeFailed, and the page is checked again
 * after a wait before it is used.
 */
#include "app/account/pages/register_page.h"

#include "app/account/input_validators.h"
#include "app/account/pages/account_key_patterns.h"
#include "app/account/pages/code_dialogs.h"
#include "app/account/pages/page_heading.h"
#include "app/account/user_model.h"
#include "app/account/verification_code.h"
#include "app/account/widgets/email_field.h"
#include "app/account/widgets/phone_number_field.h"
#include "app/account/widgets/username_field.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/core/routing/open_route.h"
#include "app/core/routing/page_presence.h"
#include "app/membership/widgets/progress_button.h"
#include "app/service/api_result.h"
#include "app/ui_kit/app_page.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/brand_assets.h"
#include "app/ui_kit/future_asset_image.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace kestro::account {

namespace {

using namespace std::chrono_literals;

const QString kRegisterOverLimit = QStringLiteral("over limit");
constexpr auto kRegisterConfigMaxAge = 60s;
constexpr int kRegisterAnimationMs = 1000;
constexpr int kRegisterLogoHeight = 153;
constexpr int kRegisterTitleSize = 26;
constexpr int kRegisterSubtitleSize = 18;
constexpr int kRegisterSuggestionSize = 14;
constexpr int kRegisterRuleSize = 12;
constexpr int kRegisterDividerSize = 16;
constexpr int kRegisterLinkSize = 14;
constexpr int kRegisterMethodWidth = 400;
constexpr int kRegisterMethodSpacing = 15;

// Reads the configuration in force at the time of the call, so the same switch can give another
// answer once the constructor's fetch has finished.
bool registerSwitchOn(const char* key) {
    return core::isTruthyConfigValue(core::RemoteConfig::current().value(key));
}

// Runs from 0 to 1 in one second and is owned by the parent. It is returned stopped; setBusy
// starts it and turns its direction.
QVariantAnimation* registerAnimation(QObject* parent) {
    auto* animation = new QVariantAnimation(parent);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(kRegisterAnimationMs);
    return animation;
}

// Drops one leading plus: "+15550100" becomes "15550100". An entry without a number gives an empty
// string.
QString numberWithoutPlus(const PhoneEntry& entry) {
    QString number = entry.number.value_or(QString());
    if (number.startsWith(QLatin1Char('+'))) number.remove(0, 1);
    return number;
}

}  // namespace

RegisterPage::RegisterPage(UserModel* user, const QVariantMap& arguments, QWidget* parent)
    : QWidget(parent), user_(user), args_(codeRouteArgs(arguments)) {
    setObjectName(QStringLiteral("registerPage"));
    const bool registering = args_.type == QLatin1String("register");
    // Read once, here, unlike the phone and username switches, which are read again when
    // refreshRegisterMethods runs.
    usernameSuggestionEnabled_ = registering && registerSwitchOn("username_suggestion_status");
    // The animations and phone_ must be ready before buildBody, which hands them to the submit
    // button and the phone field.
    submitAnimation_ = registerAnimation(this);
    usernameAnimation_ = registerAnimation(this);
    methodAnimation_ = registerAnimation(this);

    // If the country check yields nothing, the number passed in is kept as it came.
    phone_ = args_.phone ? countryCheckedPhoneEntry(*args_.phone).value_or(*args_.phone)
                         : initialPhoneEntry();

    auto* page = new ui_kit::AppPage(buildBody());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);

    // When registering, a name that is a valid email goes to the email field and anything else to
    // the username field. For other types it goes to the email field whatever its form: "ann" is a
    // username for "register" but fills the email field for "pass_set".
    const bool nameIsEmail = isValidEmail(args_.name);
    usernameField_->setText(registering && !nameIsEmail ? args_.name : QString());
    emailField_->setText(!registering || nameIsEmail ? args_.name : QString());
    // Phone comes first only if neither text field was filled, and then needs either the
    // configured default or a number already present. One prefilled name is enough to rule it out.
    isPhone_ = phoneRegisterEnabled() && emailField_->text().isEmpty() &&
               usernameField_->text().isEmpty() &&
               (defaultRegisterMethod() == QLatin1String("phone") || phone_.number.has_value());
    if (isPhone_) {
        method_ = QStringLiteral("phone");
    } else if (!usernameRegisterEnabled()) {
        method_ = QStringLiteral("email");
    } else {
        method_ = methodFromTexts();
    }
    // Filling the fields above does not count as an edit by the user.
    accountEdited_ = false;
    render();

    QPointer<RegisterPage> self(this);
    // The page is a parameter and not a capture: parameters are copied into the coroutine's frame,
    // while captures live in the lambda object, which is gone once this statement ends and the
    // coroutine may still be waiting.
    core::spawnGuarded([](QPointer<RegisterPage> page) -> QCoro::Task<> {
        core::FetchConfigOptions config;
        config.maxAge = kRegisterConfigMaxAge;
        auto fetching = core::fetchRemoteConfig(std::move(config));
        const auto failure = co_await fetching;
        Q_UNUSED(failure);
        // Runs whether the fetch worked or failed; after a failure the methods follow from the
        // configuration that is in force.
        if (page) page->refreshRegisterMethods();
    }(self));
}

RegisterPage::~RegisterPage() = default;

// Limited to type "register": for others, such as "pass_set", the phone method is off whatever the
// configuration says.
bool RegisterPage::phoneRegisterEnabled() const {
    return args_.type == QLatin1String("register") && registerSwitchOn("phone_register_status");
}

bool RegisterPage::usernameRegisterEnabled() const {
    return args_.type == QLatin1String("register") && registerSwitchOn("username_register_status");
}

QString RegisterPage::defaultRegisterMethod() const {
    return core::RemoteConfig::current().text("default_register_method");
}

// Text already entered outranks the configured default, and a username outranks an email. With
// both fields empty, a default of "phone" ends as "email". Since "username" is a possible result,
// callers check usernameRegisterEnabled first.
QString RegisterPage::methodFromTexts() const {
    if (!usernameField_->text().isEmpty()) return QStringLiteral("username");
    if (!emailField_->text().isEmpty()) return QStringLiteral("email");
    if (defaultRegisterMethod() == QLatin1String("username")) return QStringLiteral("username");
    return QStringLiteral("email");
}

// Creates the fields for all methods at once; render later only shows or hides them, so text typed
// for one method survives a switch to another. It must run before the constructor fills the
// fields.
QWidget* RegisterPage::buildBody() {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 0, 24, 24);
    column->setSpacing(12);

    const PageHeading heading = addPageHeading(column, content,
                                               {QStringLiteral("register"), kRegisterLogoHeight,
                                                kRegisterTitleSize, kRegisterSubtitleSize});
    title_ = heading.title;
    subtitle_ = heading.subtitle;

    // The method is left empty because the hints are set once and do not follow a later switch;
    // they depend on the type only.
    const KeyPatternParts parts{args_.type, QString(), QString()};
    PhoneNumberFieldOptions phone;
    // Patterns run from specific to general; with type "register" the first one stands for
    // "placeholder_phone_register".
    phone.hint = firstTextOfPatterns(
        {QStringLiteral("placeholder_phone_{type}"), QStringLiteral("placeholder_phone")}, parts);
    phone.entry = phone_;
    phone.onChanged = [this](const PhoneEntry& entry) {
        // currentAccount and the next route read phone_, not the field, so the copy has to follow
        // each change.
        phone_ = entry;
        markEdited();
    };
    phone.onSubmitted = [this](const QString&) { submitRegisterPage(); };
    phoneField_ = new PhoneNumberField(std::move(phone), content);
    column->addWidget(phoneField_);

    EmailFieldOptions email;
    email.hint = firstTextOfPatterns(
        {QStringLiteral("placeholder_user_account_{type}"),
         QStringLiteral("placeholder_email_{type}"), QStringLiteral("placeholder_email{or}_{type}"),
         QStringLiteral("placeholder_email{or}"), QStringLiteral("placeholder_email")},
        parts);
    email.onChanged = [this](const QString&) { markEdited(); };
    email.onSubmitted = [this](const QString&) { submitRegisterPage(); };
    emailField_ = emailField(std::move(email), content);
    column->addWidget(emailField_);

    usernameBox_ = new QWidget(content);
    auto* usernameColumn = new QVBoxLayout(usernameBox_);
    usernameColumn->setContentsMargins(0, 0, 0, 0);
    suggestionBox_ = new QWidget(usernameBox_);
    suggestionBox_->setObjectName(QStringLiteral("username_suggestions"));
    // A layout constructed with a widget installs itself there, so no pointer is kept;
    // renderSuggestions gets it back through layout().
    new QVBoxLayout(suggestionBox_);
    suggestionBox_->layout()->setContentsMargins(0, 0, 0, 0);
    suggestionGroup_ = new QButtonGroup(this);
    usernameColumn->addWidget(suggestionBox_);
    UsernameFieldOptions username;
    username.hint = firstTextOfPatterns(
        {QStringLiteral("placeholder_username_{type}"), QStringLiteral("placeholder_username")},
        parts);
    username.onChanged = [this](const QString&) { markEdited(); };
    username.onSubmitted = [this](const QString&) { submitRegisterPage(); };
    usernameField_ = usernameField(std::move(username), usernameBox_);
    usernameColumn->addWidget(usernameField_);
    usernameRule_ = accountLabel(translated(QStringLiteral("valid_username_req_title")),
                                 kRegisterRuleSize, usernameBox_);
    usernameColumn->addWidget(usernameRule_);
    column->addWidget(usernameBox_);

    membership::ProgressButtonOptions submit;
    submit.label = translated(QStringLiteral("code_send"));
    submit.controller = submitAnimation_;
    submit.onPressed = [this] { submitRegisterPage(); };
    submitButton_ = new membership::ProgressButton(std::move(submit), content);
    submitButton_->setObjectName(QStringLiteral("verification_submit_button"));
    column->addWidget(submitButton_);

    divider_ = new QWidget(content);
    divider_->setObjectName(QStringLiteral("register_or_divider"));
    divider_->setMaximumWidth(kRegisterMethodWidth);
    auto* dividerRow = new QHBoxLayout(divider_);
    // Makes a new frame per call, as a widget can stand in only one place and the text needs a
    // line on each side.
    const auto line = [this] {
        auto* frame = new QFrame(divider_);
        frame->setFrameShape(QFrame::HLine);
        return frame;
    };
    dividerRow->addWidget(line(), 1);
    dividerRow->addWidget(accountLabel(translated(QStringLiteral("connect_or_label")),
                                       kRegisterDividerSize, divider_, QFont::Normal));
    dividerRow->addWidget(line(), 1);
    column->addWidget(divider_, 0, Qt::AlignHCenter);

    methodBox_ = new QWidget(content);
    methodBox_->setMaximumWidth(kRegisterMethodWidth);
    methodLayout_ = new QVBoxLayout(methodBox_);
    methodLayout_->setContentsMargins(0, 0, 0, 0);
    methodLayout_->setSpacing(kRegisterMethodSpacing);
    column->addWidget(methodBox_);

    auto* loginRow = new QHBoxLayout;
    loginRow->addStretch();
    loginRow->addWidget(
        accountLabel(translated(QStringLiteral("has_account")), kRegisterLinkSize, content));
    auto* login = new QPushButton(translated(QStringLiteral("login")), content);
    login->setObjectName(QStringLiteral("login_link"));
    login->setFlat(true);
    login->setCursor(Qt::PointingHandCursor);
    QFont linkFont = ui_kit::appFont(kRegisterLinkSize, QFont::Bold);
    linkFont.setUnderline(true);
    login->setFont(linkFont);
    connect(login, &QPushButton::clicked, this, [this] {
        // Coming from the login page, closing is enough to get back to it; opening the route would
        // put a second login page on top.
        if (args_.prev == QLatin1String("login")) {
            core::closePage(this);
            return;
        }
        core::spawnGuarded(core::openRoute(
            QStringLiteral("login"), this,
            {.parameters = QVariantMap{{QStringLiteral("prev"), QStringLiteral("code")}}}));
    });
    loginRow->addWidget(login);
    loginRow->addStretch();
    column->addLayout(loginRow);
    column->addStretch();

    scroll->setWidget(content);
    return scroll;
}

// Sets texts and visibility from the state but leaves the suggestion radios alone. That lets
// chooseUsername call it from a radio's own toggled signal; new suggestions need renderSuggestions
// as well.
void RegisterPage::render() {
    const KeyPatternParts parts{args_.type, method_, QString()};
    title_->setText(firstTextOfPatterns(
        {QStringLiteral("code_{method}_{type}_title"), QStringLiteral("code_{type}_title"),
         QStringLiteral("{method}_{type}_title"), QStringLiteral("{type}_title")},
        parts));
    // Keys are added from specific to general. For "register" with a username and no suggestions
    // the list ends in "create_username_option" and "{method}"; if no key has a text, the bare
    // method name is shown.
    QStringList subtitle{QStringLiteral("code_user_account_{type}"),
                         QStringLiteral("user_account_{type}")};
    const bool username = method_ == QLatin1String("username");
    if (args_.type == QLatin1String("pass_set")) subtitle << QStringLiteral("{method}_or_phone");
    if (username && suggestions_.isEmpty()) subtitle << QStringLiteral("create_username_option");
    if (username && !suggestions_.isEmpty()) subtitle << QStringLiteral("username_title");
    if (isPhone_) subtitle << QStringLiteral("phone_number");
    subtitle << QStringLiteral("{method}");
    const QString subtitleText = firstTextOfPatterns(subtitle, parts);
    subtitle_->setText(subtitleText.isEmpty() ? method_ : subtitleText);

    phoneField_->setVisible(method_ == QLatin1String("phone"));
    emailField_->setVisible(method_ == QLatin1String("email"));
    usernameBox_->setVisible(username);
    suggestionBox_->setVisible(!suggestions_.isEmpty());
    // Picking a suggestion hides the free input and its rule; picking the row for an own name
    // empties chosenUsername_ and brings both back.
    usernameField_->setVisible(!chosenUsername_);
    usernameRule_->setVisible(!chosenUsername_);

    // Asked for the account as it stands now, so a code sent to one address does not give another
    // the "next_step" label. A username gets that label in either case.
    const bool sent = codeSentFor(currentAccount());
    submitButton_->setLabel(sent || username ? translated(QStringLiteral("next_step"))
                                             : translated(QStringLiteral("code_send")));
    // Two methods mean at least one that is not current, and so a button below the divider.
    divider_->setVisible(args_.type == QLatin1String("register") && registerMethods_.size() >= 2);
    renderMethodButtons();
}

// Rebuilds one row per suggestion and a last one for an own name. suggestions_ and chosenUsername_
// must be set beforehand, as rows and check marks are taken from them.
void RegisterPage::renderSuggestions() {
    auto* column = static_cast<QVBoxLayout*>(suggestionBox_->layout());
    // buttons() returns a list of its own, so removing while looping is fine. Each radio leaves
    // the group at once because deleteLater keeps it alive until control is back in the event
    // loop.
    for (auto* button : suggestionGroup_->buttons()) {
        suggestionGroup_->removeButton(button);
        button->deleteLater();
    }
    const auto row = [this, column](const QString& label, std::optional<QString> value, bool bold) {
        auto* radio = new QRadioButton(label, suggestionBox_);
        radio->setObjectName(value ? QStringLiteral("username_suggestion")
                                   : QStringLiteral("username_own_option"));
        radio->setFont(
            ui_kit::appFont(kRegisterSuggestionSize, bold ? QFont::Bold : QFont::Normal));
        // Checked before the signal is connected, so building the rows does not call
        // chooseUsername and mark the account as edited. Two empty optionals compare equal, which
        // checks the own-name row when nothing is chosen.
        radio->setChecked(chosenUsername_ == value);
        suggestionGroup_->addButton(radio);
        connect(radio, &QRadioButton::toggled, this, [this, value](bool checked) {
            // toggled also fires for the radio that loses its mark; only the one gaining it
            // counts.
            if (checked) chooseUsername(value);
        });
        column->addWidget(radio);
    };
    for (const QString& name : suggestions_) row(name, name, true);
    row(translated(QStringLiteral("create_username_option")), std::nullopt, false);
}

void RegisterPage::renderMethodButtons() {
    QStringList wanted;
    for (const QString& m : registerMethods_) {
        // The current method gets no button: with email, phone and username offered and email
        // current, phone and username remain.
        if (m != method_) wanted << m;
    }
    QStringList shown;
    for (auto* button : methodBox_->findChildren<membership::ProgressButton*>(
             QString(), Qt::FindDirectChildrenOnly)) {
        shown << button->property("method").toString();
    }
    // Most state changes leave the set as it is; keeping the buttons then avoids replacing them,
    // with any running animation, at each render.
    if (shown == wanted) return;
    while (auto* item = methodLayout_->takeAt(0)) {
        // A press on one of these buttons can lead here through switchMethod and render, so the
        // button must outlive its own handler; deleteLater allows that.
        if (auto* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    for (const QString& m : wanted) {
        membership::ProgressButtonOptions options;
        options.label = firstTextOfPatterns(
            {QStringLiteral("code_{m}_{type}_button"), QStringLiteral("{m}_{type}_button")},
            {args_.type, method_, m});
        // The username button has an animation of its own because switchMethod runs it while
        // suggestions load; the others must not move along with it.
        options.controller = m == QLatin1String("username") ? usernameAnimation_ : methodAnimation_;
        options.onPressed = [this, m] { switchMethod(m); };
        auto* button = new membership::ProgressButton(std::move(options), methodBox_);
        button->setObjectName(m + QStringLiteral("_register_button"));
        // Read back at the next call to find out which buttons are present.
        button->setProperty("method", m);
        methodLayout_->addWidget(button);
    }
}

void RegisterPage::refreshRegisterMethods() {
    const bool phoneEnabled = phoneRegisterEnabled();
    // A refresh can take the phone method away but does not switch to it: if phone has just become
    // available, it appears as a button and the user stays where they are.
    if (!phoneEnabled) isPhone_ = false;
    const bool usernames = usernameRegisterEnabled();
    if (isPhone_) {
        method_ = QStringLiteral("phone");
    } else if (usernames) {
        method_ = methodFromTexts();
    } else {
        method_ = QStringLiteral("email");
    }
    // When the refresh ends on email, text in the username field would drop out of sight, so it is
    // copied over, but only into an empty email field.
    if (!usernameField_->text().isEmpty() && method_ == QLatin1String("email") &&
        emailField_->text().isEmpty()) {
        emailField_->setText(usernameField_->text());
    }
    const QString phoneText = nationalNumber(phone_);
    // This type has no phone method, so a number passed in moves to the email field;
    // goToVerifyCodePage recognises it there as a phone number.
    if (args_.type == QLatin1String("pass_set") && emailField_->text().isEmpty() &&
        !phoneText.isEmpty()) {
        emailField_->setText(phoneText);
    }
    phoneField_->runCountryCheck();
    // Read back after the check, so that phone_ and the field hold the same entry.
    phone_ = phoneField_->entry();
    // Email is offered in every case. The order here is the order of the buttons.
    registerMethods_ = {QStringLiteral("email")};
    if (phoneEnabled) registerMethods_ << QStringLiteral("phone");
    if (usernames) registerMethods_ << QStringLiteral("username");
    render();
}

// This string is both what the code is requested for and the key into codeSentFor_, so trimming
// and dropping the plus must stay the same for both uses. A chosen suggestion wins over the
// username field, which may still hold hidden text.
QString RegisterPage::currentAccount() const {
    if (method_ == QLatin1String("phone")) return numberWithoutPlus(phone_);
    if (method_ == QLatin1String("username")) {
        return chosenUsername_ ? *chosenUsername_ : usernameField_->text().trimmed();
    }
    return emailField_->text().trimmed();
}

void RegisterPage::chooseUsername(const std::optional<QString>& name) {
    chosenUsername_ = name;
    // Counts as an edit, so the next submit requests a code and does not take the shortcut to the
    // next page.
    accountEdited_ = true;
    render();
}

// busy_ is one flag for the whole page, whichever animation is given, and blocks both sending and
// switching methods. A running animation only turns round and goes on from its present value; a
// stopped one is started, from the end if it runs backward.
void RegisterPage::setBusy(bool busy, QVariantAnimation* animation) {
    busy_ = busy;
    animation->setDirection(busy ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
    if (animation->state() != QAbstractAnimation::Running) animation->start();
}

void RegisterPage::submitRegisterPage() {
    // A code already sent for this unchanged account is not requested again; the submit goes
    // straight on. An edit since then leads to a new request, even if the text is the same again.
    if (codeSentFor(currentAccount()) && !accountEdited_) {
        goToVerifyCodePage();
        return;
    }
    if (busy_) return;
    core::spawnGuarded(sendRegisterPageCode());
}

QCoro::Task<> RegisterPage::sendRegisterPageCode() {
    if (!user_) co_return;
    QPointer<RegisterPage> self(this);
    setBusy(true, submitAnimation_);
    // Taken before the wait, so the result is recorded for the account the code was requested for,
    // even if the user types on meanwhile.
    const QString account = currentAccount();
    CodeRequest request;
    // Other types leave the kind at its initial value.
    if (args_.type == QLatin1String("register")) request.kind = method_;
    request.purpose = args_.type;
    request.account = account;
    std::optional<core::Json> sent;
    std::optional<QString> failure;
    CodeCallbacks callbacks;
    // The callbacks write to locals of this coroutine by reference; these live in its frame, so
    // the callbacks must have run by the time the awaited request ends.
    callbacks.onSuccess = [&sent](const core::Json& data) { sent = data; };
    callbacks.onError = [&failure](const service::ApiException& error) {
        failure = error.message();
    };
    auto requesting = requestVerificationCode(*user_, std::move(request), std::move(callbacks));
    co_await requesting;
    // The page may have been destroyed or left during the wait, so self is tested before any
    // member is touched.
    if (!self || !core::pageShown(self)) co_return;
    if (sent) {
        auto reacting = self->onCodeSent(*sent, account);
        co_await reacting;
        co_return;
    }
    auto reacting = self->onCodeFailed(failure.value_or(QString()), account);
    co_await reacting;
}

// Data and account are taken by value because the coroutine stops at the dialog and its frame
// needs copies of its own.
QCoro::Task<> RegisterPage::onCodeSent(core::Json data, QString account) {
    QPointer<RegisterPage> self(this);
    setBusy(false, submitAnimation_);
    codeSentFor_.insert(account, true);
    // Together with the mark above this opens the shortcut in submitRegisterPage: coming back and
    // pressing again does not send a second code.
    accountEdited_ = false;
    render();
    const CodeSentTexts texts = codeSentTexts(data, args_.type, method_, true);
    if (!texts.message.isEmpty()) {
        auto shown = showCodeSentDialog(texts);
        co_await shown;
    }
    // The page can go away while the dialog is open, hence the second check.
    if (self && core::pageShown(self)) self->goToVerifyCodePage();
}

QCoro::Task<> RegisterPage::onCodeFailed(QString message, QString account) {
    setBusy(false, submitAnimation_);
    // This answer leads on to the next page without a dialog and leaves codeSentFor_ as it was.
    // The text must match exactly; any other message marks the account as not sent, so the next
    // submit requests again.
    if (message == kRegisterOverLimit) {
        goToVerifyCodePage();
        co_return;
    }
    codeSentFor_.insert(account, false);
    render();
    auto shown = showCodeSendFailedDialog(args_.type, method_, message);
    co_await shown;
}

void RegisterPage::goToVerifyCodePage() {
    const QString email = emailField_->text().trimmed();
    // "name" is empty for a phone sign-up, whose entry travels under "phone". Otherwise it is the
    // email field's text, cleaned first if it is a phone number. The username goes along for any
    // method, so it may hold text typed before a switch.
    QVariantMap route{{QStringLiteral("type"), args_.type},
                      {QStringLiteral("name"), isPhone_              ? QString()
                                               : isValidPhone(email) ? cleanPhoneNumber(email)
                                                                     : email},
                      {QStringLiteral("username"),
                       chosenUsername_ ? *chosenUsername_ : usernameField_->text().trimmed()},
                      {QStringLiteral("prev"), args_.prev},
                      {QStringLiteral("accType"), method_}};
    if (isPhone_) route.insert(QStringLiteral("phone"), QVariant::fromValue(phone_));
    core::spawnGuarded(
        core::openRoute(QStringLiteral("register"), this, {.parameters = std::move(route)}));
}

void RegisterPage::switchMethod(const QString& method) {
    if (busy_) return;
    // The first switch to usernames waits for suggestions: the method changes when the answer
    // comes, and busy_ holds off other switches until then. After an error or an empty list
    // suggestions_ is still empty, so a later switch asks again; once filled, the switch is
    // immediate.
    if (method == QLatin1String("username") && suggestions_.isEmpty() &&
        usernameSuggestionEnabled_ && user_) {
        setBusy(true, usernameAnimation_);
        QPointer<RegisterPage> self(this);
        SuggestionCallbacks callbacks;
        callbacks.onSuccess = [self](const QStringList& names) {
            if (!self || !core::pageShown(self)) return;
            self->setBusy(false, self->usernameAnimation_);
            self->method_ = QStringLiteral("username");
            self->isPhone_ = false;
            self->suggestions_ = names;
            // The first suggestion is preselected; an empty list leaves no choice, and the free
            // input is shown. Both fields are set before renderSuggestions, which reads them.
            self->chosenUsername_ = names.isEmpty() ? std::nullopt : std::optional(names.first());
            self->renderSuggestions();
            self->render();
        };
        callbacks.onError = [self](const service::ApiException&) {
            if (!self || !core::pageShown(self)) return;
            self->setBusy(false, self->usernameAnimation_);
            self->method_ = QStringLiteral("username");
            self->isPhone_ = false;
            // The method still changes after an error, with the free input in place of
            // suggestions. The radios need no rebuild, as their box stays hidden while
            // suggestions_ is empty.
            self->chosenUsername_.reset();
            self->render();
        };
        core::spawnGuarded(loadUsernameSuggestions(*user_, std::move(callbacks)));
        return;
    }
    method_ = method;
    // isPhone_ has to change together with method_: the subtitle and the next route read the flag,
    // while the fields and the account follow the method.
    isPhone_ = method == QLatin1String("phone");
    render();
}

}  // namespace kestro::account
