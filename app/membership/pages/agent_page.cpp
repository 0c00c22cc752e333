/*
 * Builds a form with a wallet address and an e-mail, fills it once from the user model, and sends
 * both fields on a save. The constructor lays out the widgets and then listens to the model, so
 * that a record arriving later can still fill the form. formFilled_ stops later model changes from
 * writing over the fields, and busy_ keeps a second save from starting while one runs.
 * Asynchronous work is spawned and not awaited, so its callbacks hold a QPointer to the page and
 * test it before touching a widget.
 */
#include "app/membership/pages/agent_page.h"

#include "app/account/user_model.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/navigator.h"
#include "app/core/routing/open_route.h"
#include "app/core/routing/page_presence.h"
#include "app/membership/agent_calls.h"
#include "app/membership/pages/reward_dialogs.h"
#include "app/membership/pages/reward_text_block.h"
#include "app/service/api_result.h"
#include "app/ui_kit/app_page.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/loading_guard.h"
#include "app/ui_kit/plain_text.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

namespace kestro::membership {

namespace {

using namespace std::chrono_literals;

constexpr auto kAgentPageStatusAge = 60s;
constexpr int kAgentButtonRowWidth = 350;
constexpr int kAgentMargin = 20;
constexpr int kAgentButtonHeight = 48;
constexpr int kAgentHeadingSize = 16;

QString agentText(const char* key) {
    return core::Translator::instance().translate(QString::fromLatin1(key));
}

QLabel* agentHeading(const QString& text) {
    auto* label = ui_kit::plainLabel(text);
    label->setWordWrap(true);
    ui_kit::TextStyle{kAgentHeadingSize, QFont::Bold, ui_kit::currentTheme().textColor()}.applyTo(
        label);
    return label;
}

QPushButton* agentButton(const QString& text, const char* name) {
    const auto& theme = ui_kit::currentTheme();
    auto* button = new QPushButton(text);
    button->setObjectName(QLatin1String(name));
    button->setMinimumHeight(kAgentButtonHeight);
    ui_kit::applyButtonStyle(button, ui_kit::fullWidthButtonStyle(theme));
    return button;
}

// The guard is taken by value so that the coroutine frame owns a share of it. The caller's scope
// ends long before the loading view closes, and the reference given to showLoading has to stay
// valid until then.
QCoro::Task<> showAgentLoading(std::shared_ptr<ui_kit::LoadingGuard> guard,
                               core::Navigator* navigator) {
    auto shown = ui_kit::showLoading(*guard, *navigator);
    const std::optional<bool> pressed = co_await shown;
    Q_UNUSED(pressed);
}

// The message is a copy because this coroutine outlives the callback that starts it, and with it
// the exception the text came from.
QCoro::Task<> showAgentSaveFailure(core::Navigator* navigator, QString message) {
    RewardErrorView view;
    view.title = core::Translator::instance().translateFirstOf(
        {QStringLiteral("agent_update_failed_title"), QStringLiteral("agent_apply_failed_title")});
    view.message = std::move(message);
    auto shown = showRewardError(*navigator, std::move(view));
    const bool pressed = co_await shown;
    Q_UNUSED(pressed);
}

}  // namespace

// Whether withdrawal is offered is read once, here. When it is not, withdraw_ stays null for the
// life of the page, and the code that places the buttons relies on that.
AgentPage::AgentPage(AgentPageContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), withdrawalOffered_(agentWithdrawEnabled()) {
    setObjectName(QStringLiteral("agentPage"));
    const auto& theme = ui_kit::currentTheme();
    const auto& translator = core::Translator::instance();
    // Created without a parent: the scroll area takes ownership in setWidget further down, and the
    // widgets added to the column become children of this one.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kAgentMargin, kAgentMargin, kAgentMargin, kAgentMargin);
    column->setSpacing(12);
    column->addWidget(rewardTextBlock(agentText("agent_desc"), true, theme.textColor()));

    column->addWidget(agentHeading(agentText("usdt_wallet_addr")));
    wallet_ = new QLineEdit;
    wallet_->setObjectName(QStringLiteral("agentWalletEdit"));
    wallet_->setAccessibleName(agentText("usdt_wallet_addr"));
    column->addWidget(ui_kit::decoratedField(
        wallet_, ui_kit::themedInputDecoration(theme, translator.translateOrEmpty(QStringLiteral(
                                                          "placeholder_usdt_wallet_addr")))));
    const QString emailHeading = translator.translateFirstOf(
        {QStringLiteral("agent_contact_email"), QStringLiteral("email")});
    column->addWidget(agentHeading(emailHeading));
    email_ = new QLineEdit;
    email_->setObjectName(QStringLiteral("agentEmailEdit"));
    email_->setAccessibleName(emailHeading);
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    core::TranslateOptions emptyFallback;
    emptyFallback.fallback = QString();
    column->addWidget(ui_kit::decoratedField(
        email_,
        ui_kit::themedInputDecoration(
            theme, translator.translateFirstOf({QStringLiteral("placeholder_agent_contact_email"),
                                                QStringLiteral("placeholder_email")},
                                               emptyFallback))));
    // Return in the wallet field only moves on to the e-mail; Return there saves, just like the
    // button.
    connect(wallet_, &QLineEdit::returnPressed, email_, [this] { email_->setFocus(); });
    connect(email_, &QLineEdit::returnPressed, this, &AgentPage::saveAgentDetails);

    auto* save = agentButton(agentText("save"), "agentSaveButton");
    connect(save, &QPushButton::clicked, this, &AgentPage::saveAgentDetails);
    column->addWidget(save);

    share_ = agentButton(agentText("go_to_share_btn"), "agentShareButton");
    connect(share_, &QPushButton::clicked, this, [this] {
        // The poster page takes this page's place; the pages below it stay.
        core::OpenRouteOptions options;
        options.pop = true;
        core::spawnGuarded(core::openRoute(QStringLiteral("sharePoster"), this, options));
    });
    if (withdrawalOffered_) {
        withdraw_ = agentButton(agentText("agent_withdraw_btn"), "agentWithdrawButton");
        connect(withdraw_, &QPushButton::clicked, this, &AgentPage::onWithdraw);
    }
    buttonRow_ = new QBoxLayout(QBoxLayout::LeftToRight);
    buttonRow_->setSpacing(12);
    buttonRow_->addWidget(share_, 1);
    if (withdraw_) buttonRow_->addWidget(withdraw_, 1);
    column->addLayout(buttonRow_);
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    ui_kit::AppPageOptions options;
    options.titleText = agentText("agent_page_title");
    auto* page = new ui_kit::AppPage(scroll, std::move(options), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);

    // The connection is made before the first fill, which may find neither a record nor a valid
    // user. In that case a later change signal tries again.
    if (context_.user) {
        connect(context_.user, &account::UserModel::changed, this, &AgentPage::fillAgentForm);
    }
    fillAgentForm();
}

// A navigator function from the context has the last word, even when it returns null; the root
// navigator is tried only when no function was given. Callers must be ready for null.
core::Navigator* AgentPage::navigator() const {
    if (context_.navigator) return context_.navigator();
    auto* router = core::AppRouter::current();
    return router ? &router->rootNavigator() : nullptr;
}

// Runs on each change of the user model, but does its work once. A stored record wins; without
// one, a valid user's e-mail is shown while the record is being loaded.
void AgentPage::fillAgentForm() {
    if (formFilled_ || !context_.user) return;
    auto& user = *context_.user;
    if (const auto& agent = user.agentInfo()) {
        wallet_->setText(agent->usdtWalletAddress);
        email_->setText(agent->email);
        formFilled_ = true;
        return;
    }
    // formFilled_ stays false here, so the form is still open to be filled after a sign-in.
    if (!user.isLoggedInAndValid()) return;
    email_->setText(user.user() ? user.user()->email.value_or(QString()) : QString());
    // Set before the load is spawned, so that a change signal raised while it runs returns at the
    // top and does not start a second load.
    formFilled_ = true;
    QPointer<AgentPage> self(this);
    core::spawnGuarded(loadAgentStatus(user, kAgentPageStatusAge,
                                       [self](const std::optional<account::AgentInfo>& record) {
                                           // The page may have been closed during the load, and a
                                           // load without a record leaves the e-mail set above in
                                           // place.
                                           if (!self || !record) return;
                                           self->wallet_->setText(record->usdtWalletAddress);
                                           self->email_->setText(record->email);
                                       }));
}

void AgentPage::saveAgentDetails() {
    if (busy_ || !context_.user) return;
    // From here until onFinally runs, further clicks and Return presses are ignored.
    busy_ = true;
    // The guard is shared between the loading coroutine and onFinally, so the one can wait on it
    // while the other closes it, whichever lives longer.
    auto guard = std::make_shared<ui_kit::LoadingGuard>();
    // Without a navigator the save still goes ahead, just with no loading view.
    if (core::Navigator* nav = navigator()) core::spawnGuarded(showAgentLoading(guard, nav));
    QPointer<AgentPage> self(this);
    AgentCallbacks callbacks;
    callbacks.onFinally = [self, guard] {
        // The loading view is closed before the page is tested, because it sits on the navigator
        // and has to go even when the page no longer exists.
        ui_kit::hideLoading(*guard);
        if (self) self->busy_ = false;
    };
    callbacks.onSuccess = [self](const std::optional<account::AgentInfo>&) {
        if (!self) return;
        core::Navigator* nav = self->navigator();
        if (!nav) return;
        core::spawnGuarded(showRewardSuccess(*nav, agentText("agent_save_success_title"),
                                             core::Translator::instance().translateOrEmpty(
                                                 QStringLiteral("agent_save_success_msg"))));
    };
    callbacks.onError = [self](const service::ApiException& error) {
        if (!self) return;
        if (core::Navigator* nav = self->navigator()) {
            core::spawnGuarded(showAgentSaveFailure(nav, error.message()));
        }
    };
    // The e-mail comes first and the wallet address second. Both are passed as text, so the
    // compiler would not notice a swap.
    auto saving =
        updateAgentInfo(*context_.user, email_->text(), wallet_->text(), std::move(callbacks));
    core::spawnGuarded(std::move(saving));
}

void AgentPage::onWithdraw() {
    if (context_.onBack) {
        // The call is made on a local copy, so it does not depend on context_ staying unchanged
        // while the callback runs.
        auto onBack = context_.onBack;
        onBack(QStringLiteral("withdraw"));
        core::closePage(this);
        return;
    }
    // With no callback there is no opener to scroll, so the "share" route is opened and told
    // through its "scrollTo" parameter which section to show.
    core::OpenRouteOptions options;
    options.parameters = QVariantMap{{QStringLiteral("scrollTo"), QStringLiteral("withdraw")}};
    core::spawnGuarded(core::openRoute(QStringLiteral("share"), this, options));
}

void AgentPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeButtons();
}

void AgentPage::placeButtons() {
    // Without a withdraw button the share button has the row to itself, and its direction does not
    // matter.
    if (!buttonRow_ || !withdraw_) return;
    // The row has the page's width less the column's margins.
    const int available = width() - 2 * kAgentMargin;
    // A page 390 wide leaves 390 - 2 * 20 = 350, which just keeps the buttons side by side; at 389
    // they are stacked.
    const auto direction =
        available >= kAgentButtonRowWidth ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // Resizing calls this again and again, so the layout is touched only when the width crosses
    // the limit.
    if (buttonRow_->direction() != direction) buttonRow_->setDirection(direction);
}

}  // namespace kestro::membership
