/*
 * Builds two account pages: one with the greeting, plan tier, plans and an optional delete button,
 * the other with the forms for changing email, phone and password. Both create their widgets once
 * and then call checkDependencies, which runs again whenever the UserModel reports a change.
 * Without a valid login it queues the account prompt, and the queued call checks again before
 * showing it. A confirmed deletion sets deleted_, which holds the prompt back on the first page.
 */
#include "app/account/pages/account_page.h"

#include "app/account/input_validators.h"
#include "app/account/pages/account_deletion_dialog.h"
#include "app/account/pages/account_prompt.h"
#include "app/account/pages/change_email_page.h"
#include "app/account/pages/change_password_page.h"
#include "app/account/pages/change_phone_page.h"
#include "app/account/user_model.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/open_route.h"
#include "app/core/routing/page_presence.h"
#include "app/engagement/page_tour.h"
#include "app/membership/access_model.h"
#include "app/membership/pages/my_plans_page.h"
#include "app/membership/pages/plan_summary_card.h"
#include "app/ui_kit/app_page.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/plain_text.h"
#include "app/ui_kit/plan_badge.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace kestro::account {

namespace {

constexpr int kAccountGreetingSize = 20;
constexpr int kAccountEditSize = 16;
constexpr int kAccountEditIconSize = 18;
constexpr uint kAccountEditIcon = ui_kit::icons::kEditSquare;
constexpr int kAccountBadgeSize = 28;
constexpr int kAccountTierTextSize = 16;
constexpr int kAccountPlansGap = 40;
constexpr int kAccountDeleteHeight = 50;
constexpr int kAccountDeleteTextSize = 20;
constexpr int kAccountSectionGap = 30;
constexpr int kAccountPadding = 16;

QString accountPageText(const QString& key) { return core::Translator::instance().translate(key); }

QFont accountPageFont(int size, bool bold) {
    QFont font;
    font.setPixelSize(size);
    font.setBold(bold);
    return font;
}

QWidget* accountScrolling(QWidget* body) {
    auto* scroll = new QScrollArea;
    // Lets the body follow the width of the view; otherwise it would keep its own size and the
    // wrapped texts would not adapt. setWidget also makes the scroll area the owner of the body.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(body);
    return scroll;
}

// Queues the account prompt for the next turn of the event loop. The constructors get here before
// their page can be on screen, so asking at once would fail the pageShown check. `stillWanted` is
// evaluated when the timer fires, so a change in between can cancel the prompt. With `page` as its
// context, the timer is dropped if the page is destroyed.
void showAccountPromptLater(QWidget* page, std::function<bool()> stillWanted) {
    QPointer<QWidget> self(page);
    QTimer::singleShot(0, page, [self, stillWanted = std::move(stillWanted)] {
        if (!self || !core::pageShown(self) || !stillWanted()) return;
        core::spawnGuarded(showAccountRequired(self, true));
    });
}

// Puts `content` into a scrolling, titled page that fills `owner`. It installs the owner's layout,
// so it can be used once per owner, and only on one that has no layout yet.
QWidget* accountPageFrame(QWidget* owner, QWidget* content, const QString& titleKey) {
    ui_kit::AppPageOptions options;
    options.titleText = accountPageText(titleKey);
    auto* page = new ui_kit::AppPage(accountScrolling(content), options, owner);
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    return page;
}

}  // namespace

// A name that is a valid phone number is shown without its country code and separators: by the
// default rules "+86 138 0013" becomes "1380013". Other names stay as they are, and a missing one
// becomes empty.
QString AccountPage::displayNameOf(const std::optional<QString>& name) {
    const QString text = name.value_or(QString());
    return isValidPhone(text) ? cleanPhoneNumber(text) : text;
}

AccountPage::AccountPage(UserModel* model, membership::AccessModel* access, QWidget* parent)
    : QWidget(parent),
      model_(model),
      deletionOffered_(core::isRemoteFeatureEnabled("acc_deletion_status")) {
    setObjectName(QStringLiteral("accountPage"));
    const auto& theme = ui_kit::currentTheme();
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(kAccountPadding, kAccountPadding, kAccountPadding, kAccountPadding);

    greeting_ = ui_kit::plainLabel(body);
    greeting_->setObjectName(QStringLiteral("accountGreeting"));
    greeting_->setFont(accountPageFont(kAccountGreetingSize, true));
    greeting_->setWordWrap(true);
    column->addWidget(greeting_);

    auto* edit = new QPushButton(body);
    edit->setObjectName(QStringLiteral("accountEditButton"));
    // Without a glyph for the icon the button simply keeps its text.
    const QString glyph = ui_kit::MaterialIcons::glyph(kAccountEditIcon).value_or(QString());
    edit->setText(accountPageText(QStringLiteral("account_edit")));
    edit->setFont(accountPageFont(kAccountEditSize, true));
    if (!glyph.isEmpty()) {
        // The button needs a QIcon, but the glyph comes as a label, so the label is painted into a
        // pixmap. It was never shown or laid out, hence the explicit resize. DrawChildren leaves
        // out the window background, which keeps the pixmap transparent around the glyph. The
        // label has no further use and is deleted right after.
        auto* icon =
            ui_kit::MaterialIcons::label(kAccountEditIcon, kAccountEditIconSize, theme.textColor());
        QPixmap pixmap(kAccountEditIconSize, kAccountEditIconSize);
        pixmap.fill(Qt::transparent);
        icon->resize(kAccountEditIconSize, kAccountEditIconSize);
        icon->render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
        delete icon;
        edit->setIcon(QIcon(pixmap));
    }
    ui_kit::applyButtonStyle(edit, ui_kit::panelButtonStyle(theme));
    connect(edit, &QPushButton::clicked, this, [] {
        // Looked up at the click, not when the page is built, so the router in use at that moment
        // opens the route.
        auto* router = core::AppRouter::current();
        if (!router) return;
        core::spawnGuarded(
            core::openRoute(QStringLiteral("accountManage"), router->contextWidget()));
    });
    column->addWidget(edit, 0, Qt::AlignLeft);

    // Holds only the tier text for now; render puts the badge in front of it once the plan type is
    // known.
    tierRow_ = new QHBoxLayout;
    tierText_ = ui_kit::plainLabel(body);
    tierText_->setObjectName(QStringLiteral("accountTier"));
    tierText_->setFont(accountPageFont(kAccountTierTextSize, false));
    tierRow_->addWidget(tierText_, 1);
    column->addLayout(tierRow_);

    column->addWidget(new membership::PlanSummaryCard(model, body));
    column->addSpacing(kAccountPlansGap);
    column->addWidget(new membership::MyPlansPage(
        {.user = model, .access = access, .navigator = {}, .embedded = true}, body));

    // The remote switch was read when the page was constructed, so changing it does not add or
    // remove the button on an open page.
    if (deletionOffered_) {
        deleteButton_ = new QPushButton(accountPageText(QStringLiteral("delete_account")), body);
        deleteButton_->setObjectName(QStringLiteral("delete_account_button"));
        deleteButton_->setFixedHeight(kAccountDeleteHeight);
        deleteButton_->setFont(accountPageFont(kAccountDeleteTextSize, true));
        deleteButton_->setStyleSheet(QStringLiteral(
            "QPushButton { background: #F44336; color: #FFFFFF; border: none;"
            " border-radius: 8px; } QPushButton:focus { border: 2px solid #000000; }"));
        connect(deleteButton_, &QPushButton::clicked, this, &AccountPage::onDeletePressed);
        column->addWidget(deleteButton_);
    }
    column->addStretch(1);
    accountPageFrame(this, body, QStringLiteral("my_account_title"));

    if (model_) connect(model_, &UserModel::changed, this, &AccountPage::checkDependencies);
    // Has to come last, because it renders into the greeting, tier text and row created above. It
    // also covers a null model, which never signals a change.
    checkDependencies();
}

// Brings the page in line with the user model. A missing user or an empty type shows as "free"
// with an empty name, and the page is rendered in that state too, behind the prompt.
void AccountPage::checkDependencies() {
    const auto* user = model_ && model_->user() ? &*model_->user() : nullptr;
    type_ = user && !user->type.isEmpty() ? user->type : QStringLiteral("free");
    displayName_ = displayNameOf(user ? user->name : std::nullopt);
    render();
    if (model_ && model_->isLoggedInAndValid()) {
        // The model can report many changes while the page lives; the flag limits the tour to one
        // start per page.
        if (!tourShown_) {
            tourShown_ = true;
            core::spawnGuarded(engagement::showPageTour(QStringLiteral("account"), this));
        }
        return;
    }
    QPointer<AccountPage> self(this);
    // deleted_ is read when the timer fires, so a deletion confirmed after this point still
    // cancels the prompt.
    showAccountPromptLater(this, [self] { return self && !self->deleted_; });
}

void AccountPage::render() {
    const auto& translator = core::Translator::instance();
    greeting_->setText(
        translator.fillPlaceholders(translator.translate(QStringLiteral("user_greeting")),
                                    core::Json{{"username", core::toStd(displayName_)}}));
    // The type becomes part of the translation key: "free" looks up "free_user".
    tierText_->setText(accountPageText(type_ + QStringLiteral("_user")));
    // The badge is replaced only when the type differs, so other model changes leave it alone.
    // Deleting the old one also takes it out of the row, and on the first run there is nothing to
    // delete.
    if (!badge_ || badgeType_ != type_) {
        delete badge_;
        badge_ = new ui_kit::PlanBadge(type_, kAccountBadgeSize);
        badgeType_ = type_;
        tierRow_->insertWidget(0, badge_);
    }
}

void AccountPage::onDeletePressed() {
    QPointer<AccountPage> self(this);
    core::spawnGuarded([](QPointer<AccountPage> page) -> QCoro::Task<> {
        // confirmDeleteAccount returns without waiting for the deletion it starts, so the flag can
        // be set while that is still running. The page may be destroyed while the question is
        // open, hence the check afterwards.
        auto asked = confirmDeleteAccount(page);
        const std::optional<bool> answer = co_await asked;
        // The sign-out that follows a deletion must not raise the prompt over this page.
        if (page && answer.value_or(false)) page->deleted_ = true;
    }(self));
}

AccountManagePage::AccountManagePage(UserModel* model, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("accountManagePage"));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(kAccountPadding, kAccountPadding, kAccountPadding, kAccountPadding);
    column->addWidget(new ChangeEmailPage(model, body));
    column->addSpacing(kAccountSectionGap);
    column->addWidget(new ChangePhonePage(model, body));
    column->addSpacing(kAccountSectionGap);
    column->addWidget(new ChangePasswordPage(model, body));
    column->addStretch(1);
    accountPageFrame(this, body, QStringLiteral("account_manage_title"));
    if (model_) connect(model_, &UserModel::changed, this, &AccountManagePage::checkDependencies);
    checkDependencies();
}

// There is nothing to refresh here, since the forms receive the model themselves. The login is
// tested again when the timer fires, so a sign-in completed in between suppresses the prompt.
void AccountManagePage::checkDependencies() {
    if (model_ && model_->isLoggedInAndValid()) return;
    QPointer<AccountManagePage> self(this);
    showAccountPromptLater(
        this, [self] { return self && !(self->model_ && self->model_->isLoggedInAndValid()); });
}

}  // namespace kestro::account
