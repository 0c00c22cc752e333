/*
 * Builds the rewards page's content from the page state, the user and the store, and replaces it
 * as a whole on a change. What must survive a rebuild, such as tabs, selections and the highlight
 * level, is therefore kept outside the cards. Redeeming and withdrawing share one path:
 * confirmRewardAction() checks and asks, then the action marks the page busy, shows the loading
 * dialog and starts the call. Callbacks may arrive after the page is gone, so they hold it through
 * a QPointer.
 */
#include "app/membership/pages/rewards_page.h"

#include "app/account/pages/account_prompt.h"
#include "app/account/user_model.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/open_route.h"
#include "app/core/routing/page_presence.h"
#include "app/engagement/launch_engagement.h"
#include "app/membership/agent_calls.h"
#include "app/membership/on_back_argument.h"
#include "app/membership/pages/link_qr_code.h"
#include "app/membership/pages/redeem_points_section.h"
#include "app/membership/pages/reward_text_block.h"
#include "app/membership/pages/rewards_page_state.h"
#include "app/membership/pages/withdraw_section.h"
#include "app/membership/plan.h"
#include "app/membership/points_redemption.h"
#include "app/membership/store_model.h"
#include "app/membership/withdrawals.h"
#include "app/service/api_result.h"
#include "app/ui_kit/app_page.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/confirm_dialog.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/loading_guard.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/plain_text.h"
#include "app/ui_kit/snack_bar.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEasingCurve>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace kestro::membership {

namespace {

using namespace std::chrono_literals;

constexpr int kRewardsQrSide = 160;
constexpr int kRewardsLargeSize = 28;
constexpr int kRewardsHeaderSize = 18;
constexpr int kRewardsBodySize = 16;
constexpr int kRewardsCardRadius = 12;
constexpr int kRewardsIconSize = 28;
constexpr int kRewardsDiscSize = 48;
// The times run one after the other: 400 ms of scrolling, then a highlight switched on for 1200
// ms. That span includes the 400 ms fade-in, so full strength lasts about 800 ms before the 400 ms
// fade-out.
constexpr auto kRewardsScrollDuration = 400ms;
constexpr auto kRewardsHighlightDuration = 1200ms;
constexpr auto kRewardsHighlightFade = 400ms;
constexpr auto kRewardsApplySnack = 4s;
constexpr uint kAgentActiveIcon = ui_kit::icons::kCheckCircle;
constexpr uint kAgentPendingIcon = ui_kit::icons::kHourglassEmpty;
constexpr uint kAgentInactiveIcon = ui_kit::icons::kPerson;
constexpr QRgb kAgentGreen700 = 0xFF388E3C;
constexpr QRgb kAgentGreen100 = 0xFFC8E6C9;
constexpr QRgb kAgentLightWarning = 0xFFEB363A;
constexpr QRgb kAgentDarkWarning = 0xFFF76525;
constexpr double kAgentDiscOpacity = 0.15;
constexpr double kAgentHighlightOpacity = 0.28;

QString rewardsText(const char* key) {
    return core::Translator::instance().translate(QString::fromLatin1(key));
}

// Text is centred by default; buildRulesCard() sets its own labels back to the left afterwards.
QLabel* rewardsLabel(const QString& text, int size, int weight, const char* name = nullptr) {
    auto* label = ui_kit::plainLabel(text);
    if (name) label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    ui_kit::TextStyle{size, weight, ui_kit::currentTheme().textColor()}.applyTo(label);
    return label;
}

// The style is bound to the card's object name. Without that selector the background and radius
// would also apply to the labels and buttons inside.
QFrame* rewardsCard(const char* name) {
    auto* card = new QFrame;
    card->setObjectName(QLatin1String(name));
    card->setStyleSheet(
        QStringLiteral("#%1 { background: %2; border-radius: %3px; }")
            .arg(QLatin1String(name), ui_kit::cssColor(ui_kit::currentTheme().cardColor()))
            .arg(kRewardsCardRadius));
    return card;
}

// The reseller block paints its own rounded background, so that the highlight can fade in and
// out without restyling the buttons and labels inside it.
class AgentBlockFrame : public QFrame {
public:
    void setBackground(const QColor& colour) {
        // The fade calls this for each animation step, and an unchanged colour needs no repaint.
        if (colour == background_) return;
        background_ = colour;
        update();
    }
    [[nodiscard]] QColor background() const { return background_; }

protected:
    // The base class isn't called, so nothing but the rounded rectangle is drawn behind the
    // children.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(background_);
        painter.drawRoundedRect(rect(), kRewardsCardRadius, kRewardsCardRadius);
    }

private:
    QColor background_;
};

QPushButton* rewardsButton(const QString& text, const char* name) {
    auto* button = new QPushButton(text);
    button->setObjectName(QLatin1String(name));
    button->setMinimumHeight(44);
    ui_kit::applyButtonStyle(button, ui_kit::fullWidthButtonStyle(ui_kit::currentTheme()));
    return button;
}

// One block of rules: a large bold header when there is one, and the body.
QWidget* rulesBlock(const QString& header, const QString& body) {
    auto* block = new QWidget;
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    if (!header.isEmpty()) column->addWidget(rewardsLabel(header, kRewardsHeaderSize, QFont::Bold));
    column->addWidget(rewardTextBlock(body, false, ui_kit::currentTheme().textColor()));
    return block;
}

// The coroutine's own copy of the guard keeps it alive while the loading dialog is open. The
// dialog is closed from outside, by hideLoading() in the onFinally callback of the call that is
// running.
QCoro::Task<> awaitRewardsLoading(std::shared_ptr<ui_kit::LoadingGuard> guard,
                                  core::Navigator* navigator) {
    auto shown = ui_kit::showLoading(*guard, *navigator);
    const std::optional<bool> pressed = co_await shown;
    Q_UNUSED(pressed);
}

// Used for views without an action, such as failed applications and redemptions, so the button
// press is dropped. rewardErrorDialog() is the variant that acts on it.
QCoro::Task<> awaitRewardsError(core::Navigator* navigator, RewardErrorView view) {
    auto shown = showRewardError(*navigator, std::move(view));
    const bool pressed = co_await shown;
    Q_UNUSED(pressed);
}

}  // namespace

// The signals are connected before the state is initialised, so a change made by initRewardsPage()
// isn't missed. render() is then called directly, which fills the page even if no signal came.
RewardsPage::RewardsPage(RewardsPageContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
    setObjectName(QStringLiteral("rewardsPage"));
    state_ = new RewardsPageState(context_.user, context_.store, this);
    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("rewardsScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    ui_kit::AppPageOptions options;
    options.titleText = rewardsText("share_title");
    auto* page = new ui_kit::AppPage(scroll_, std::move(options), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);

    highlightFade_ = new QVariantAnimation(this);
    highlightFade_->setDuration(int(kRewardsHighlightFade.count()));
    // The animation belongs to the page and not to the block, so a fade goes on across a rebuild:
    // the level is stored here and applied to whichever block exists now.
    connect(highlightFade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        highlightLevel_ = value.toDouble();
        // The static cast relies on buildAgentBlock() creating an AgentBlockFrame; it has to
        // change along with the type built there.
        if (auto* block = static_cast<AgentBlockFrame*>(agentBlock_.data())) {
            block->setBackground(agentBlockBackground());
            block->setProperty("highlightLevel", highlightLevel_);
        }
    });
    connect(state_, &RewardsPageState::changed, this, &RewardsPage::render);
    if (context_.user) {
        // A user change goes to the state and not straight to render(), so that the state can be
        // brought up to date before the cards read it.
        connect(context_.user, &account::UserModel::changed, state_,
                &RewardsPageState::initRewardsPage);
    }
    if (context_.store) connect(context_.store, &StoreModel::changed, this, &RewardsPage::render);
    connect(&core::Translator::instance(), &core::Translator::changed, this, &RewardsPage::render);
    state_->initRewardsPage();
    render();
    // The scroll waits for the event loop so that the page can be laid out and shown first. Before
    // that the section positions and the scroll range aren't settled.
    if (!context_.scrollTo.isEmpty()) {
        QPointer<RewardsPage> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self) self->scrollToSection(self->context_.scrollTo);
        });
    }
}

RewardsPage::~RewardsPage() = default;

// A navigator function in the context takes full precedence: even a null from it is returned,
// without trying the router. Callers must handle null, and they do so by showing no dialog.
core::Navigator* RewardsPage::navigator() const {
    if (context_.navigator) return context_.navigator();
    auto* router = core::AppRouter::current();
    return router ? &router->rootNavigator() : nullptr;
}

// Returns the popup window of a drop-down that is open now, or null. An open list sits in a
// top-level window of its own, which is why the page's own window is ruled out before visibility
// is checked.
QWidget* RewardsPage::openPickerList() const {
    if (!content_) return nullptr;
    for (auto* picker : content_->findChildren<QComboBox*>()) {
        QWidget* list = picker->view() ? picker->view()->window() : nullptr;
        if (list && list != window() && list->isVisible()) return list;
    }
    return nullptr;
}

// Catches up on the rebuild that render() put off while a list was open. The filter sits on that
// list's window and is removed on the first Hide, so one opening leads to one delayed rebuild.
bool RewardsPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide && renderDeferred_) {
        watched->removeEventFilter(this);
        renderDeferred_ = false;
        QPointer<RewardsPage> self(this);
        // The list is still handling its hide event here, and rebuilding replaces the drop-down it
        // belongs to. Waiting one turn also lets the choice made in the list arrive first.
        QTimer::singleShot(0, this, [self] {
            if (self) self->render();
        });
    }
    return QWidget::eventFilter(watched, event);
}

// Replaces the content in this order: pick a default plan, build the new cards, swap them in,
// restore the scroll position. The card pointers are set anew on the way, so pointers taken from
// an earlier content must not be kept across a call.
void RewardsPage::render() {
    // Setting the default plan below can emit the state's changed signal, which would call this
    // method again from within itself. The flag turns that inner call into a no-op; the running
    // pass reads the new value anyway.
    if (rendering_) return;
    // Rebuilding now would take the open list away from under the pointer.
    if (QWidget* list = openPickerList()) {
        // Further changes while the list is open end here too. They need no filter of their own,
        // because the single delayed rebuild reads whatever the state is by then.
        if (!renderDeferred_) list->installEventFilter(this);
        renderDeferred_ = true;
        return;
    }
    rendering_ = true;
    // The first plan is the choice until the user picks another.
    if (!state_->selectedPlanId() && context_.store && !context_.store->pointsPlans().empty()) {
        // A plan without an id is stored as an empty string, and confirmRedemption() compares ids
        // in the same way, so such a plan can still be found.
        state_->setSelectedPlanId(context_.store->pointsPlans().front().id.value_or(QString()));
    }
    // Read before the swap, since taking the widget out of the scroll area resets the range.
    // Restoring it later goes through setValue(), which limits it to the new content: 800 becomes
    // 500 if the new maximum is 500.
    const int position = scroll_->verticalScrollBar()->value();
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("rewardsContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    column->addWidget(rewardsLabel(rewardsText("share_header"), kRewardsHeaderSize, QFont::Bold,
                                   "rewardsHeader"));
    referralCard_ = buildReferralCard();
    column->addWidget(referralCard_);
    pointsCard_ = buildPointsCard();
    column->addWidget(pointsCard_);
    rulesCard_ = buildRulesCard();
    column->addWidget(rulesCard_);
    auto* history = rewardsButton(rewardsText("history_button"), "rewardsHistoryButton");
    connect(history, &QPushButton::clicked, this, [] {
        auto* router = core::AppRouter::current();
        if (!router) return;
        core::spawnGuarded(
            core::openRoute(QStringLiteral("shareHistory"), router->contextWidget()));
    });
    column->addWidget(history);
    agentBlock_ = buildAgentBlock();
    column->addWidget(agentBlock_);
    // Has to follow the assignment of agentBlock_, because starting the fade may report a value at
    // once, and that value should reach the new block.
    fadeAgentHighlight();
    column->addStretch(1);
    // The old content may be inside the signal that asked for this: it goes later.
    if (QWidget* previous = scroll_->takeWidget()) {
        previous->setParent(nullptr);
        previous->deleteLater();
    }
    scroll_->setWidget(content);
    content_ = content;
    scroll_->verticalScrollBar()->setValue(position);
    rendering_ = false;
}

// Without a referral code the card shrinks to the share button. With a code but no link, the QR
// code alone is left out.
QWidget* RewardsPage::buildReferralCard() {
    auto* card = rewardsCard("rewardsReferralCard");
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    const auto& code = state_->referralCode();
    if (code) {
        // The heading has no built-in text, so an empty one adds no label and leaves no gap.
        const QString heading = optionalRewardText("share_qr_code_header");
        if (!heading.isEmpty())
            column->addWidget(rewardsLabel(heading, kRewardsBodySize, QFont::Bold));
        const QString link = state_->referralLink();
        if (!link.isEmpty()) {
            auto* qr = new LinkQrCode(link, kRewardsQrSide);
            qr->setObjectName(QStringLiteral("rewardsReferralQr"));
            column->addWidget(qr, 0, Qt::AlignHCenter);
        }
        column->addWidget(rewardsLabel(rewardsText("share_code"), kRewardsBodySize, QFont::Normal));
        column->addWidget(
            rewardsLabel(*code, kRewardsLargeSize, QFont::Bold, "rewardsReferralCode"));
    }
    auto* share = rewardsButton(rewardsText("share_button"), "rewardsShareButton");
    connect(share, &QPushButton::clicked, this, [this] {
        // The code is read again at the click, so the poster gets the current one and not the one
        // shown when the card was built. If there is none, "uid" is passed as an invalid QVariant.
        const auto& code = state_->referralCode();
        core::OpenRouteOptions options;
        options.parameters =
            QVariantMap{{QStringLiteral("uid"), code ? QVariant(*code) : QVariant()},
                        {QStringLiteral("referral_link"), state_->referralLink()}};
        core::spawnGuarded(core::openRoute(QStringLiteral("sharePoster"), this, options));
    });
    column->addWidget(share);
    return card;
}

// Shows the balance and, below the tabs, either the withdrawal or the redemption section. Choices
// made in a section go to the state, while requests to act go to the confirm methods.
QWidget* RewardsPage::buildPointsCard() {
    auto* card = rewardsCard("rewardsPointsCard");
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->addWidget(rewardsLabel(rewardsText("balance_point"), kRewardsBodySize, QFont::Normal));
    column->addWidget(rewardsLabel(QString::number(state_->pointsBalance()), kRewardsLargeSize,
                                   QFont::Bold, "rewardsBalance"));
    auto* tabs = new QTabBar;
    tabs->setObjectName(QStringLiteral("rewardsPointsTabs"));
    tabs->setExpanding(true);
    tabs->setElideMode(Qt::ElideRight);
    tabs->addTab(rewardsText("redeem_plan_label"));
    if (state_->withdrawalOffered()) tabs->addTab(rewardsText("withdraw_label"));
    // The stored tab may be 1 from a time when withdrawal was offered. With the redeem tab alone,
    // min(1, 1 - 1) gives 0, and the condition below falls back to the redemption section in the
    // same way.
    tabs->setCurrentIndex(std::min(state_->pointsTab(), tabs->count() - 1));
    column->addWidget(tabs);
    if (state_->withdrawalOffered() && state_->pointsTab() == 1) {
        // The static empty list stands in when there is no user, giving the expression an object
        // that lives as long as the program.
        static const std::vector<account::WithdrawalOption> kNoOptions;
        auto* user = context_.user.data();
        auto* section = new WithdrawSection(user ? user->agentInfo() : std::nullopt,
                                            user ? user->withdrawalOptions() : kNoOptions,
                                            state_->selectedOption());
        connect(
            section, &WithdrawSection::optionChosen, state_,
            [this](const account::WithdrawalOption& option) { state_->setSelectedOption(option); });
        connect(section, &WithdrawSection::withdrawRequested, this,
                &RewardsPage::confirmWithdrawal);
        column->addWidget(section);
    } else {
        static const std::vector<Plan> kNoPlans;
        const auto& plans = context_.store ? context_.store->pointsPlans() : kNoPlans;
        auto* section = new RedeemPointsSection(plans, state_->selectedPlanId());
        connect(section, &RedeemPointsSection::planChosen, state_,
                [this](const QString& id) { state_->setSelectedPlanId(id); });
        connect(section, &RedeemPointsSection::redeemRequested, this,
                [this] { confirmRedemption(kRedeemMethodPlan); });
        column->addWidget(section);
    }
    // Connected last: filling the bar must not count as a choice.
    connect(tabs, &QTabBar::currentChanged, state_, [this](int index) {
        // Changing the tab in the state can lead to a rebuild that replaces this very tab bar, so
        // it waits until the bar has finished its own signal.
        QTimer::singleShot(0, state_, [this, index] { state_->setPointsTab(index); });
    });
    return card;
}

// Picks one of three sources: the server's agent rules if they exist and their tab is chosen, else
// the server's normal rules, else the built-in texts.
QWidget* RewardsPage::buildRulesCard() {
    auto* card = rewardsCard("rewardsRulesCard");
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    const QString agentBody = optionalRewardText("rule_agent_body");
    // Stays false without an agent text, even if the stored tab is 1. The card then has no tabs
    // and shows the normal or built-in rules.
    bool agentRules = false;
    if (!agentBody.isEmpty()) {
        auto* tabs = new QTabBar;
        tabs->setObjectName(QStringLiteral("rewardsRulesTabs"));
        tabs->setExpanding(true);
        tabs->addTab(rewardsText("rule_normal_tab"));
        tabs->addTab(rewardsText("rule_agent_tab"));
        tabs->setCurrentIndex(state_->rulesTab());
        // Connected after the stored tab is restored, and delayed by a turn for the same reason as
        // the points tabs.
        connect(tabs, &QTabBar::currentChanged, state_, [this](int index) {
            QTimer::singleShot(0, state_, [this, index] { state_->setRulesTab(index); });
        });
        column->addWidget(tabs);
        agentRules = state_->rulesTab() == 1;
    }
    if (agentRules) {
        column->addWidget(rulesBlock(optionalRewardText("rule_agent_header"), agentBody));
        return card;
    }
    const QString normalBody = optionalRewardText("rule_normal_body");
    if (!normalBody.isEmpty()) {
        column->addWidget(rulesBlock(optionalRewardText("rule_normal_header"), normalBody));
        return card;
    }
    auto* builtIn = new QWidget;
    builtIn->setObjectName(QStringLiteral("rewardsBuiltInRules"));
    auto* rules = new QVBoxLayout(builtIn);
    rules->setContentsMargins(0, 0, 0, 0);
    rules->addWidget(rewardsLabel(rewardsText("referral_header"), kRewardsHeaderSize, QFont::Bold));
    const auto addPart = [&](const char* header, const char* body) {
        auto* title = rewardsLabel(rewardsText(header), kRewardsBodySize, QFont::Bold);
        title->setAlignment(Qt::AlignLeft);
        rules->addWidget(title);
        auto* text = rewardsLabel(rewardsText(body), kRewardsBodySize, QFont::Normal);
        text->setAlignment(Qt::AlignLeft);
        rules->addWidget(text);
    };
    addPart("share_method_header", "share_method_body");
    addPart("point_reward_header", "point_reward_body");
    const QString footnote = rewardsText("point_reward_footnote");
    if (!footnote.isEmpty()) {
        // The footnote is four steps smaller than the body, 16 - 4 = 12.
        auto* text = rewardsLabel(footnote, kRewardsBodySize - 4, QFont::Normal);
        text->setAlignment(Qt::AlignLeft);
        rules->addWidget(text);
    }
    column->addWidget(builtIn);
    return card;
}

// Starts with the look of a user who is no agent and overrides it for the other two cases. The
// button label chosen here has to agree with what onAgentButton() does for the same status.
QWidget* RewardsPage::buildAgentBlock() {
    const auto& theme = ui_kit::currentTheme();
    auto* block = new AgentBlockFrame;
    block->setObjectName(QStringLiteral("rewardsAgentBlock"));
    // A rebuild during a fade creates the block at the level reached so far, so the colour doesn't
    // jump.
    block->setBackground(agentBlockBackground());
    block->setProperty("highlighted", state_->agentHighlighted());
    block->setProperty("highlightLevel", highlightLevel_);
    const auto agent = context_.user ? context_.user->agentInfo() : std::nullopt;
    const QColor warning =
        QColor::fromRgba(theme.isDark() ? kAgentDarkWarning : kAgentLightWarning);
    uint icon = kAgentInactiveIcon;
    QColor iconColor = warning;
    QColor disc = warning;
    disc.setAlphaF(kAgentDiscOpacity);
    const char* title = "agent_inactive_title";
    const char* desc = "agent_inactive_desc";
    const char* button = "become_agent_btn";
    // Active is tested before in review, so it wins if both hold.
    if (isAgentActive(agent)) {
        icon = kAgentActiveIcon;
        iconColor = QColor::fromRgba(kAgentGreen700);
        disc = QColor::fromRgba(kAgentGreen100);
        title = "agent_active_title";
        desc = "agent_active_desc";
        button = "agent_page_btn";
    } else if (isAgentInReview(agent)) {
        icon = kAgentPendingIcon;
        title = "agent_pending_title";
        desc = "agent_pending_desc";
        button = "agent_page_btn";
    }
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(16, 16, 16, 16);
    auto* iconLabel = ui_kit::MaterialIcons::label(icon, kRewardsIconSize, iconColor);
    iconLabel->setObjectName(QStringLiteral("rewardsAgentIcon"));
    iconLabel->setFixedSize(kRewardsDiscSize, kRewardsDiscSize);
    iconLabel->setAlignment(Qt::AlignCenter);
    // Appended to the label's existing style sheet, since replacing it could drop what
    // MaterialIcons::label() set for the icon. A radius of 48 / 2 = 24 on the fixed 48 by 48 label
    // makes the background a circle.
    iconLabel->setStyleSheet(iconLabel->styleSheet() +
                             QStringLiteral(" background: %1; border-radius: %2px;")
                                 .arg(ui_kit::cssColor(disc))
                                 .arg(kRewardsDiscSize / 2));
    column->addWidget(iconLabel, 0, Qt::AlignHCenter);
    column->addWidget(
        rewardsLabel(rewardsText(title), kRewardsHeaderSize, QFont::Bold, "rewardsAgentTitle"));
    column->addWidget(rewardsLabel(rewardsText(desc), kRewardsBodySize - 2, QFont::Normal));
    auto* action = rewardsButton(rewardsText(button), "rewardsAgentButton");
    connect(action, &QPushButton::clicked, this, &RewardsPage::onAgentButton);
    column->addWidget(action);
    return block;
}

// Blends from the card colour at level 0 to the translucent accent at level 1, channel by channel
// and including alpha. With an opaque card and level 0.5 the alpha is 1 + 0.5 * (0.28 - 1) = 0.64.
QColor RewardsPage::agentBlockBackground() const {
    const auto& theme = ui_kit::currentTheme();
    QColor highlight = theme.accentColor();
    highlight.setAlphaF(kAgentHighlightOpacity);
    const QColor card = theme.cardColor();
    const double level = highlightLevel_;
    const auto mix = [level](float from, float to) { return from + float(level) * (to - from); };
    return QColor::fromRgbF(
        mix(card.redF(), highlight.redF()), mix(card.greenF(), highlight.greenF()),
        mix(card.blueF(), highlight.blueF()), mix(card.alphaF(), highlight.alphaF()));
}

// Moves the highlight towards the state's current wish and is called on each rebuild, so it must
// not restart a fade that is already on its way to the same goal. With no fade running and the
// level at the goal, nothing is started.
void RewardsPage::fadeAgentHighlight() {
    const double goal = state_->agentHighlighted() ? 1.0 : 0.0;
    if (highlightFade_->state() == QAbstractAnimation::Running) {
        if (highlightFade_->endValue().toDouble() == goal) return;
        highlightFade_->stop();
    } else if (highlightLevel_ == goal) {
        return;
    }
    // Starting from the level reached avoids a jump when the direction turns: a fade stopped at
    // 0.6 goes from 0.6 to 0, still over the full duration.
    highlightFade_->setStartValue(highlightLevel_);
    highlightFade_->setEndValue(goal);
    highlightFade_->start();
}

// Maps a section name to its card in the current content. "redeem" and "withdraw" share the points
// card and differ by tab; an unknown name gives null, and scrollToSection() then does not scroll.
QWidget* RewardsPage::anchorOf(const QString& target) const {
    if (target == QLatin1String("referral")) return referralCard_;
    if (target == QLatin1String("redeem") || target == QLatin1String("withdraw")) {
        return pointsCard_;
    }
    if (target == QLatin1String("rules")) return rulesCard_;
    if (target == QLatin1String("agent")) return agentBlock_;
    return nullptr;
}

void RewardsPage::scrollToSection(const QString& target) {
    // Without an offered withdrawal the tab is left as it is, and the page still scrolls to the
    // points card.
    if (target == QLatin1String("withdraw") && state_->withdrawalOffered()) {
        state_->setPointsTab(1);
    } else if (target == QLatin1String("redeem")) {
        state_->setPointsTab(0);
    }
    QPointer<RewardsPage> self(this);
    // Setting the tab may have rebuilt the cards, so the anchor is looked up a turn later, when
    // the new ones are in place. The name is captured instead of a widget for that reason.
    QTimer::singleShot(0, this, [self, target] {
        if (!self) return;
        QWidget* anchor = self->anchorOf(target);
        if (!anchor || !self->content_) return;
        QScrollBar* bar = self->scroll_->verticalScrollBar();
        // The anchor's y within the content is the scroll value that brings it to the top. A
        // section near the end can't get there: y = 900 with a maximum of 700 scrolls to 700.
        const int goal = std::clamp(anchor->mapTo(self->content_, QPoint(0, 0)).y(), bar->minimum(),
                                    bar->maximum());
        auto* animation = new QPropertyAnimation(bar, "value", self);
        QEasingCurve curve(QEasingCurve::BezierSpline);
        // The curve starts and ends slowly; its last point has to be (1, 1) for the animation to
        // end exactly on the goal.
        curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
        animation->setEasingCurve(curve);
        animation->setDuration(int(kRewardsScrollDuration.count()));
        animation->setStartValue(bar->value());
        animation->setEndValue(goal);
        // The highlight begins once the scrolling is over, so that it isn't spent while the block
        // is still out of view. Other targets get none.
        connect(animation, &QPropertyAnimation::finished, self, [self, target] {
            if (!self || target != QLatin1String("agent")) return;
            self->state_->setAgentHighlighted(true);
            // Switching the highlight off goes through the state as well, so a rebuild in the
            // meantime still sees it as on.
            QTimer::singleShot(kRewardsHighlightDuration, self, [self] {
                if (self) self->state_->setAgentHighlighted(false);
            });
        });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

// Runs the steps common to redeeming and withdrawing: ad, sign-in check, preCheck, question,
// action. An empty string from preCheck means go on; another text is the reason shown to the user.
// The method takes over `content` and deletes it on each path that ends before the confirm dialog
// gets it. Arguments are taken by value because the coroutine outlives the caller's statement.
QCoro::Task<> RewardsPage::confirmRewardAction(QString adRegion, QWidget* content,
                                               QStringList titleKeys,
                                               std::function<QString()> preCheck,
                                               std::function<void()> action) {
    QPointer<RewardsPage> self(this);
    QPointer<QWidget> body(content);
    // The ad is requested before the checks, so it also appears for a user who is then refused or
    // asked for an account.
    if (context_.showInterstitialAd) {
        context_.showInterstitialAd(adRegion);
    } else {
        core::spawnGuarded(engagement::showInterstitialAd(adRegion));
    }
    // Comes before preCheck, so a signed-out user is asked for an account instead of being told
    // that points are missing.
    if (!state_->signedIn()) {
        delete body.data();
        askForAccount();
        co_return;
    }
    const QString reason = preCheck ? preCheck() : QString();
    if (!reason.isEmpty()) {
        delete body.data();
        auto shown = rewardErrorDialog(reason);
        co_await shown;
        co_return;
    }
    core::Navigator* nav = navigator();
    if (!nav) {
        delete body.data();
        co_return;
    }
    ui_kit::ConfirmDialogOptions options;
    options.title = core::Translator::instance().translateFirstOf(titleKeys);
    if (body) options.content.push_back(body);
    auto asked = ui_kit::showConfirmDialog(*nav, std::move(options));
    const std::optional<bool> answer = co_await asked;
    // The page may have been destroyed while the question was open, so the weak pointer is tested
    // before anything else. Closing the dialog without an answer counts as no.
    if (!self || !answer.value_or(false)) co_return;
    if (action) action();
}

// Shows the failure and, if its button was pressed, carries out the action that belongs to it.
QCoro::Task<> RewardsPage::rewardErrorDialog(QString reason) {
    QPointer<RewardsPage> self(this);
    core::Navigator* nav = navigator();
    if (!nav) co_return;
    RewardErrorView view = describeRewardError(reason);
    // Copied out first, because the view is moved into the dialog on the next line.
    const RewardErrorAction action = view.action;
    auto shown = showRewardError(*nav, std::move(view));
    const bool pressed = co_await shown;
    if (!self || !pressed) co_return;
    runErrorAction(action);
}

void RewardsPage::runErrorAction(RewardErrorAction action) {
    switch (action) {
        case RewardErrorAction::None:
            return;
        case RewardErrorAction::ScrollToAgent:
            scrollToSection(QStringLiteral("agent"));
            return;
        case RewardErrorAction::OpenAgentPage:
            openAgentPage();
            return;
        case RewardErrorAction::ViewRules:
            // The agent rules have a tab only if the server sent their text. Otherwise the stored
            // tab is left alone and the page scrolls to whichever rules are shown.
            if (!optionalRewardText("rule_agent_body").isEmpty()) state_->setRulesTab(1);
            scrollToSection(QStringLiteral("rules"));
            return;
    }
}

// Opens the agent page with a callback through which it can name a section to scroll to on return.
// The callback may outlive this page, hence the weak pointer.
void RewardsPage::openAgentPage() {
    QPointer<RewardsPage> self(this);
    core::RouteTextCallback onBack{[self](const QString& section) {
        if (self) self->scrollToSection(section);
    }};
    core::OpenRouteOptions options;
    options.parameters = QVariantMap{{kOnBackArgument, QVariant::fromValue(onBack)}};
    core::spawnGuarded(core::openRoute(QStringLiteral("agentPage"), this, options));
}

// A handler in the context replaces the standard prompt completely. Nothing is resumed afterwards:
// the user has to press the button again once signed in.
void RewardsPage::askForAccount() {
    if (context_.showAccountRequired) {
        context_.showAccountRequired(this);
        return;
    }
    core::spawnGuarded(account::showAccountRequired(this));
}

// Signing in is checked first; then an active or pending agent goes to the agent page, and anyone
// else starts an application. This is the same split that labels the button in buildAgentBlock().
void RewardsPage::onAgentButton() {
    if (!state_->signedIn()) {
        askForAccount();
        return;
    }
    const auto agent = context_.user ? context_.user->agentInfo() : std::nullopt;
    if (isAgentActive(agent) || isAgentInReview(agent)) {
        openAgentPage();
        return;
    }
    startAgentApplication();
}

// Sends the application and reports its outcome. The busy flag is shared with redeeming and
// withdrawing, so a second call can't start while one of the three is running.
void RewardsPage::startAgentApplication() {
    if (state_->busy() || !context_.user) return;
    state_->setBusy(true);
    // Shared by the loading coroutine and onFinally, so whichever finishes last releases it.
    auto guard = std::make_shared<ui_kit::LoadingGuard>();
    if (core::Navigator* nav = navigator()) core::spawnGuarded(awaitRewardsLoading(guard, nav));
    QPointer<RewardsPage> self(this);
    AgentCallbacks callbacks;
    // The loading dialog is closed even if the page is gone, since it is shown by the navigator
    // and not by the page. The state, in contrast, is touched only while the page exists.
    callbacks.onFinally = [self, guard] {
        ui_kit::hideLoading(*guard);
        if (self) self->state_->setBusy(false);
    };
    callbacks.onSuccess = [self](const std::optional<account::AgentInfo>&) {
        // If the user has moved on to another page, neither the message nor the agent page is
        // brought up over it.
        if (!self || !core::pageShown(self)) return;
        ui_kit::SnackBar::show(self->window(), rewardsText("agent_apply_success"),
                               kRewardsApplySnack);
        self->openAgentPage();
    };
    callbacks.onError = [self](const service::ApiException& error) {
        if (!self) return;
        if (core::Navigator* nav = self->navigator()) {
            core::spawnGuarded(awaitRewardsError(nav, describeAgentApplyFailure(error.message())));
        }
    };
    core::spawnGuarded(applyForAgent(*context_.user, std::move(callbacks)));
}

// Collects what the question needs from the selected plan, then hands the check and the redemption
// to confirmRewardAction(). The method name selects more specific texts: "abc" tries
// "redeem_abc_confirmation_title" before "redeem_confirmation_title".
void RewardsPage::confirmRedemption(const QString& method) {
    const auto& translator = core::Translator::instance();
    const Plan* plan = nullptr;
    if (context_.store && state_->selectedPlanId()) {
        for (const Plan& candidate : context_.store->pointsPlans()) {
            // Plans are the same entry when their ids are; the first of them counts.
            if (!plan && candidate.id.value_or(QString()) == *state_->selectedPlanId())
                plan = &candidate;
        }
    }
    const qint64 needed = plan ? planPointsNeeded(*plan) : 0;
    core::TranslateOptions options;
    // An empty fallback means a missing message leaves the body blank instead of showing a key.
    options.fallback = QString();
    options.values = core::Json{
        {"points", needed},
        {"plan", core::toStd(plan ? planDisplayName(plan->name) : QString())},
        {"devices", core::toStd(plan ? QString::number(plan->link) : QStringLiteral("0"))}};
    const QString prefix = QStringLiteral("redeem_") + method;
    auto* content = ui_kit::plainLabel(translator.translateFirstOf(
        {prefix + QStringLiteral("_confirmation_msg"), QStringLiteral("redeem_confirmation_msg")},
        options));
    content->setObjectName(QStringLiteral("redeemConfirmBody"));
    content->setWordWrap(true);
    content->setAlignment(Qt::AlignHCenter);
    content->setStyleSheet(QStringLiteral("color: #000000;"));
    // Fixed before the question is asked, so the plan redeemed is the one the dialog described,
    // even if the selection changes meanwhile. The plan pointer itself must not be captured, as
    // the store may replace its list.
    const QString pid = plan ? plan->pid.value_or(QString()) : QString();
    QPointer<RewardsPage> self(this);
    core::spawnGuarded(confirmRewardAction(
        QStringLiteral("redeem_point"), content,
        {prefix + QStringLiteral("_confirmation_title"),
         QStringLiteral("redeem_confirmation_title")},
        [self, needed]() -> QString {
            // The balance is read when the check runs, while the price was taken when the text was
            // built. A balance of 300 against 500 needed is refused; exactly 500 passes.
            if (self && self->state_->pointsBalance() < needed) return kNotEnoughScoreReason;
            return {};
        },
        [self, pid, method] {
            if (self) self->redeemSelectedPlan(pid, method);
        }));
}

// Runs after the user agreed. It tests busy and the user again, because both may have changed
// while the dialog was open.
void RewardsPage::redeemSelectedPlan(const QString& pid, const QString& method) {
    if (state_->busy() || !context_.user) return;
    state_->setBusy(true);
    auto guard = std::make_shared<ui_kit::LoadingGuard>();
    if (core::Navigator* nav = navigator()) core::spawnGuarded(awaitRewardsLoading(guard, nav));
    QPointer<RewardsPage> self(this);
    RewardCallbacks<core::Json> callbacks;
    // Clearing busy here covers success and failure alike; if it stayed set, later redemptions,
    // withdrawals and applications would return at once.
    callbacks.onFinally = [self, guard] {
        ui_kit::hideLoading(*guard);
        if (self) self->state_->setBusy(false);
    };
    callbacks.onSuccess = [self, method](const core::Json&) {
        if (!self) return;
        core::Navigator* nav = self->navigator();
        if (!nav) return;
        const auto& translator = core::Translator::instance();
        const QString prefix = QStringLiteral("redeem_") + method;
        // The title may fall back in the translator's usual way, but a missing message becomes
        // empty, leaving the title on its own.
        core::TranslateOptions emptyFallback;
        emptyFallback.fallback = QString();
        core::spawnGuarded(showRewardSuccess(
            *nav,
            translator.translateFirstOf(
                {prefix + QStringLiteral("_success"), QStringLiteral("redeem_success")}),
            translator.translateFirstOf(
                {prefix + QStringLiteral("_success_msg"), QStringLiteral("redeem_success_msg")},
                emptyFallback)));
    };
    callbacks.onError = [self](const service::ApiException& error) {
        if (!self) return;
        if (core::Navigator* nav = self->navigator()) {
            core::spawnGuarded(awaitRewardsError(nav, describeRedeemFailure(error.message())));
        }
    };
    core::spawnGuarded(redeemPoints(*context_.user, pid, method, std::move(callbacks)));
}

// The withdrawal counterpart of confirmRedemption(). Its check is withdrawalRefusal(), which
// weighs agent data, balance and the chosen option together and supplies the reason text.
void RewardsPage::confirmWithdrawal() {
    auto* content = ui_kit::plainLabel(
        core::Translator::instance().translateOrEmpty(QStringLiteral("withdraw_confirmation_msg")));
    content->setObjectName(QStringLiteral("withdrawConfirmBody"));
    content->setWordWrap(true);
    content->setAlignment(Qt::AlignHCenter);
    content->setStyleSheet(QStringLiteral("color: #000000;"));
    // The id is copied for the later call; without a chosen option it is empty, and the check gets
    // the missing option to judge.
    const QString optionId = state_->selectedOption() ? state_->selectedOption()->id : QString();
    QPointer<RewardsPage> self(this);
    core::spawnGuarded(confirmRewardAction(
        QStringLiteral("withdraw"), content, {QStringLiteral("withdraw_confirmation_title")},
        [self]() -> QString {
            if (!self || !self->context_.user) return {};
            return withdrawalRefusal(self->context_.user->agentInfo(),
                                     self->state_->pointsBalance(), self->state_->selectedOption());
        },
        [self, optionId] {
            if (self) self->withdrawSelectedOption(optionId);
        }));
}

// Follows the same busy, loading and callback order as redeemSelectedPlan().
void RewardsPage::withdrawSelectedOption(const QString& optionId) {
    if (state_->busy() || !context_.user) return;
    state_->setBusy(true);
    auto guard = std::make_shared<ui_kit::LoadingGuard>();
    if (core::Navigator* nav = navigator()) core::spawnGuarded(awaitRewardsLoading(guard, nav));
    QPointer<RewardsPage> self(this);
    RewardCallbacks<core::Json> callbacks;
    callbacks.onFinally = [self, guard] {
        ui_kit::hideLoading(*guard);
        if (self) self->state_->setBusy(false);
    };
    callbacks.onSuccess = [self](const core::Json&) {
        if (!self) return;
        if (core::Navigator* nav = self->navigator()) {
            core::spawnGuarded(showRewardSuccess(*nav, rewardsText("withdraw_success_title"),
                                                 rewardsText("withdraw_success_msg")));
        }
    };
    callbacks.onError = [self](const service::ApiException& error) {
        // Goes through rewardErrorDialog(), unlike a failed redemption, so a known reason can
        // offer a button that scrolls to the agent block, opens the agent page or shows the rules.
        if (self) core::spawnGuarded(self->rewardErrorDialog(error.message()));
    };
    core::spawnGuarded(withdrawPoints(*context_.user, optionId, std::move(callbacks)));
}

}  // namespace kestro::membership
