/*
 * Lists the user's plans and switches between them, with the logic in MyPlansPageState and the
 * widgets in MyPlansPage. A change in the user or access model runs onDependenciesChanged, which
 * may start a reload and then emits changed; the page answers by rebuilding its rows. A click on
 * an enabled row goes through confirmSwitch to switchPlan, whose callbacks store the new current
 * plan and emit changed again. Work that outlives a wait holds the state through a QPointer,
 * because the page may close meanwhile.
 */
#include "app/membership/pages/my_plans_page.h"

#include "app/account/user_model.h"
#include "app/core/base/analytics_service.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/engagement/page_tour.h"
#include "app/membership/access_model.h"
#include "app/membership/membership_requests.h"
#include "app/membership/pages/plan_access_row.h"
#include "app/membership/plan_access.h"
#include "app/membership/plan_switch.h"
#include "app/service/api_client.h"
#include "app/service/api_result.h"
#include "app/service/freshness_marks.h"
#include "app/ui_kit/app_dialog.h"
#include "app/ui_kit/app_page.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/confirm_dialog.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/loading_guard.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/plain_text.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kestro::membership {

namespace {

constexpr int kPlansHeadingSize = 26;
constexpr int kPlansNoticeSize = 13;
constexpr int kPlansHeaderSize = 16;
constexpr int kPlansConfirmBodySize = 12;
constexpr int kPlansProgressHeight = 3;
constexpr int kPlansNoticeRadius = 12;
constexpr uint kPlansNoticeIcon = ui_kit::icons::kInfoOutline;
constexpr uint kPlansSuccessIcon = ui_kit::icons::kCheckCircle;
constexpr int kPlansSuccessIconSize = 60;
constexpr QRgb kPlansLightBlue = 0xFF0A8FAF;
constexpr QRgb kPlansDarkBlue = 0xFF0DCAF0;
constexpr QRgb kPlansRed = 0xFFF44336;
const QString kPlansPageId = QStringLiteral("myPlans");
const QString kSwitchPlanEvent = QStringLiteral("switch_plan");
const QString kUserStatusKey = QStringLiteral("user_status");

QString plansText(const char* key) {
    return core::Translator::instance().translate(QString::fromLatin1(key));
}

QLabel* plansLabel(const QString& text, int size, int weight, const QColor& color) {
    auto* label = ui_kit::plainLabel(text);
    label->setWordWrap(true);
    ui_kit::TextStyle{size, weight, color}.applyTo(label);
    return label;
}

QWidget* plansNotice(const ui_kit::AppTheme& theme) {
    QColor blue = QColor::fromRgba(theme.isDark() ? kPlansDarkBlue : kPlansLightBlue);
    QColor fill = blue;
    // The fill is the text's blue at a tenth of its opacity. It is written as HexArgb below
    // because the plain colour name would drop the alpha and give a solid box.
    fill.setAlphaF(0.1);
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("planStackNotice"));
    card->setStyleSheet(QStringLiteral("#planStackNotice { background: %1; border-radius: %2px; }")
                            .arg(fill.name(QColor::HexArgb))
                            .arg(kPlansNoticeRadius));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 10, 12, 10);
    row->addWidget(ui_kit::MaterialIcons::label(kPlansNoticeIcon, 20, blue), 0, Qt::AlignTop);
    row->addWidget(plansLabel(plansText("plan_stack_msg"), kPlansNoticeSize, QFont::Normal, blue),
                   1);
    return card;
}

QWidget* plansHeader(const ui_kit::AppTheme& theme) {
    const QColor color = QColor::fromRgba(theme.isDark() ? 0xFFFFFFFF : 0xFF000000);
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 0, 8, 0);
    auto* plan = plansLabel(plansText("plan"), kPlansHeaderSize, QFont::Bold, color);
    auto* payTime = plansLabel(plansText("pay_time"), kPlansHeaderSize, QFont::Bold, color);
    payTime->setAlignment(Qt::AlignRight);
    row->addWidget(plan, 1);
    row->addWidget(payTime, 1);
    return header;
}

// The switch request through the registry's API client.
QCoro::Task<account::UserAccount> switchThroughRegistry(QString token, QString oid) {
    auto client = core::services().share<service::ApiClient>();  // shared: used after waits
    // Thrown inside the coroutine, so it reaches whoever awaits the task and not the line that
    // creates it.
    if (!client) throw detail::errorWithoutMessage();
    auto request = switchPlanRequest(*client, std::move(token), std::move(oid));
    account::UserAccount record = co_await request;
    co_return record;
}

// Takes the dialog's task by value, so it lives in this coroutine until the dialog closes, and
// drops the answer to give spawnGuarded a task without a result.
QCoro::Task<> awaitPlansDialog(QCoro::Task<std::optional<bool>> shown) {
    const std::optional<bool> closed = co_await shown;
    Q_UNUSED(closed);
}

// The guard is shared by value: it has to outlive showLoading, while switchPlan holds its own
// reference to hide the dialog.
QCoro::Task<> awaitPlansLoading(std::shared_ptr<ui_kit::LoadingGuard> guard,
                                core::Navigator* navigator) {
    auto shown = ui_kit::showLoading(*guard, *navigator);
    const std::optional<bool> pressed = co_await shown;
    Q_UNUSED(pressed);
}

void logSwitchPlan() {
    auto& registry = core::services();
    // If analytics is not ready at this moment, the event is dropped and not queued.
    if (!registry.isReadyNow<core::AnalyticsService>()) return;
    registry.find<core::AnalyticsService>()->logAnalyticsEvent(kSwitchPlanEvent);
}

}  // namespace

MyPlansPageState::MyPlansPageState(MyPlansPageContext context, QObject* parent)
    : QObject(parent), context_(std::move(context)) {
    // The page tour belongs to the light theme only. It is spawned, so the constructor does not
    // wait for it.
    if (!ui_kit::currentTheme().isDark())
        core::spawnGuarded(engagement::showPageTour(kPlansPageId, this));
}

core::Navigator* MyPlansPageState::navigator() const {
    // Once this function is set its answer is final: a null does not fall back to the root
    // navigator, and the callers then skip their dialogs.
    if (context_.navigator) return context_.navigator();
    auto* router = core::AppRouter::current();
    return router ? &router->rootNavigator() : nullptr;
}

void MyPlansPageState::setSelectedAccessId(std::optional<QString> oid) {
    selectedAccessId_ = std::move(oid);
    // Tells the page to redraw, which moves the mark to the chosen row.
    emit changed();
}

void MyPlansPageState::onDependenciesChanged() {
    account::UserModel* user = context_.user.data();
    AccessModel* access = context_.access.data();
    const bool valid = user && user->isLoggedInAndValid();
    // A reload falls due when the login turns valid, not on every call while it is valid. For
    // calls that see false, true, true, the second one sets the flag. It stays set until a load
    // really starts, so a call held back by a running load or a missing client is made up for at a
    // later change.
    needsReload_ = needsReload_ || (valid && !wasValid_);
    wasValid_ = valid;
    currentAccessId_ = user && user->user() ? user->user()->oid.value_or(QString()) : QString();

    auto client = core::services().share<service::ApiClient>();  // shared: used after waits
    service::RefreshOptions inFlight;
    inFlight.useServerMark = false;
    if (needsReload_ && user && access && client && !access->loading() &&
        service::needsRefresh(*client, kUserStatusKey, inFlight)) {
        // The refresh can finish after the page has closed; the callback then finds a null pointer
        // and does nothing.
        QPointer<MyPlansPageState> self(this);
        account::UserStatusOptions refresh;
        refresh.withDevices = true;
        refresh.onSuccess = [self](const account::UserAccount& record) {
            if (!self) return;
            // The number of tokens in the record counts as the number of signed-in devices: three
            // tokens give 3, and a value that is no array gives 0. confirmSwitch compares this
            // with the plan's link.
            self->signedInDevices_ = int(record.tokens.is_array() ? record.tokens.size() : 0);
            self->currentAccessId_ = record.oid.value_or(QString());
            emit self->changed();
        };
        // Copied before the refresh starts, so loadMyPlans does not depend on what the refresh
        // does to the record.
        const QString token = user->user() ? user->user()->token : QString();
        // Cleared before the two tasks are spawned. If either changes a model while it starts, the
        // signal leads back into this method, and a flag still set could begin a second load.
        needsReload_ = false;
        core::spawnGuarded(account::refreshUserStatus(*user, std::move(refresh)));
        core::spawnGuarded(loadMyPlans(token, *access));
    }
    // Emitted whether or not a load was started, because the current id may have changed and the
    // page relies on this signal for its first rows.
    emit changed();
}

QCoro::Task<> MyPlansPageState::confirmSwitch(std::shared_ptr<const PlanAccess> target) {
    QPointer<MyPlansPageState> self(this);
    core::Navigator* nav = navigator();
    if (!nav || !target) co_return;
    ui_kit::ConfirmDialogOptions options;
    options.title = plansText("plan_switch_title");
    // The extra text appears only if the plan's link is below the number of signed-in devices: 2
    // against 3 shows it, 3 against 3 does not. Before the first status refresh the number is 0.
    if (target->link < signedInDevices_) {
        auto* body = plansLabel(plansText("switch_plan_confirm_body"), kPlansConfirmBodySize,
                                QFont::Normal, QColor::fromRgba(0xFF000000));
        body->setObjectName(QStringLiteral("switchPlanConfirmBody"));
        options.content = {body};
    }
    auto shown = ui_kit::showConfirmDialog(*nav, std::move(options));
    const std::optional<bool> answer = co_await shown;
    // Only an explicit yes goes on. A dialog closed without an answer gives an empty optional,
    // which also differs from true.
    if (!self || answer != true) co_return;
    // Has to come before switchPlan, which takes the target from the selection and has no
    // parameter for it.
    self->setSelectedAccessId(target->oid.value_or(QString()));
    auto switching = self->switchPlan();
    co_await switching;
}

QCoro::Task<> MyPlansPageState::switchPlan() {
    // busy_ is set below before anything is awaited, so a second call made during the switch
    // returns here.
    if (busy_ || !context_.user) co_return;
    QPointer<MyPlansPageState> self(this);
    busy_ = true;
    emit changed();
    auto guard = std::make_shared<ui_kit::LoadingGuard>();
    // Spawned and not awaited, since the loading dialog stays open until finish() hides it;
    // waiting here would hold back the request. Without a navigator the switch runs with no
    // loading dialog.
    if (core::Navigator* nav = navigator()) core::spawnGuarded(awaitPlansLoading(guard, nav));

    // Copied now because finish() resets the selection, while the request below still needs the
    // id.
    const QString oid = selectedAccessId_.value_or(QString());
    // Shared ending for success, error and forced sign-out. The loading dialog is hidden even if
    // the page is gone; only the rest needs the state. Resetting the selection makes the mark fall
    // back to the current plan.
    const auto finish = [self, guard] {
        ui_kit::hideLoading(*guard);
        if (!self) return;
        self->busy_ = false;
        self->selectedAccessId_.reset();
        emit self->changed();
    };
    const auto onDone = [self, finish](const account::UserAccount& record) {
        // Runs first, so the loading dialog is hidden before the result dialog opens. Its signal
        // can run other code, hence the new check of self.
        finish();
        if (!self) return;
        self->signedInDevices_ = int(record.tokens.is_array() ? record.tokens.size() : 0);
        self->currentAccessId_ = record.oid.value_or(QString());
        // Emitted again because the signal in finish() came before these values were stored.
        emit self->changed();
        core::Navigator* nav = self->navigator();
        if (!nav) return;
        ui_kit::AppDialogOptions options;
        options.icon = ui_kit::MaterialIcons::label(kPlansSuccessIcon, kPlansSuccessIconSize,
                                                    ui_kit::currentTheme().accentColor());
        options.title = plansText("plan_switch_success_title");
        // Spawned, so the callback returns at once and does not hold up the update until the user
        // closes the dialog.
        core::spawnGuarded(awaitPlansDialog(ui_kit::showAppDialog(*nav, std::move(options))));
    };
    // Leaves currentAccessId_ and the device count as they are, so after finish() the mark is back
    // on the plan used before.
    const auto onError = [self, finish](const service::ApiException& error) {
        finish();
        if (!self) return;
        core::Navigator* nav = self->navigator();
        if (!nav) return;
        ui_kit::AppDialogOptions options;
        options.icon = ui_kit::currentTheme().errorImage(nullptr);
        options.title = plansText("plan_switch_failed_title");
        options.titleColor = QColor::fromRgba(kPlansRed);
        options.message = error.message();
        core::spawnGuarded(awaitPlansDialog(ui_kit::showAppDialog(*nav, std::move(options))));
    };
    // The token arrives as an argument when the request is run, while the id is fixed here by
    // value.
    account::UserUpdateRequest request = [oid](QString token) {
        return switchThroughRegistry(std::move(token), oid);
    };
    auto update = account::applyUserUpdate(*context_.user, std::move(request), onDone, onError);
    co_await update;
    // Reached after a success and after an error reported through onError alike, so the event
    // stands for a finished attempt and not for a successful switch.
    logSwitchPlan();
    // A forced sign-out takes over without either callback; the switch is over all the same.
    if (self && self->busy_) finish();
}

// The state is a child of the page and is deleted with it, so the raw pointer stays valid for the
// page's lifetime.
MyPlansPage::MyPlansPage(MyPlansPageContext context, QWidget* parent)
    : QWidget(parent), state_(new MyPlansPageState(std::move(context), this)) {
    setObjectName(QStringLiteral("myPlansPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Creates the progress bar and the row layout that renderRows uses, so it has to run before
    // any signal can reach that method.
    QWidget* body = buildBody();
    // In the dark theme buildBody puts the heading into the content; in the light theme the title
    // comes from the AppPage frame. An embedded light page has neither.
    if (ui_kit::currentTheme().isDark() || state_->context().embedded) {
        layout->addWidget(body);
    } else {
        layout->addWidget(new ui_kit::AppPage(body, {.titleText = plansText("my_plan")}));
    }

    const auto& ctx = state_->context();
    if (ctx.user) {
        connect(ctx.user, &account::UserModel::changed, state_,
                &MyPlansPageState::onDependenciesChanged);
    }
    if (ctx.access) {
        connect(ctx.access, &AccessModel::changed, state_,
                &MyPlansPageState::onDependenciesChanged);
    }
    // Connected before the call below, whose signal draws the first rows.
    connect(state_, &MyPlansPageState::changed, this, &MyPlansPage::renderRows);
    state_->onDependenciesChanged();
}

QWidget* MyPlansPage::buildBody() {
    const ui_kit::AppTheme& theme = ui_kit::currentTheme();
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("myPlansContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(12);
    if (theme.isDark()) {
        auto* heading = plansLabel(plansText("my_plan"), kPlansHeadingSize, QFont::Bold,
                                   QColor::fromRgba(0xFFFFFFFF));
        heading->setObjectName(QStringLiteral("myPlansHeading"));
        heading->setAlignment(Qt::AlignHCenter);
        column->addWidget(heading);
    }
    progress_ = new QProgressBar(content);
    progress_->setObjectName(QStringLiteral("myPlansProgress"));
    // An empty range makes Qt show a busy bar without a percentage.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(kPlansProgressHeight);
    // As high as the progress bar and shown whenever the bar is hidden, so the list does not jump
    // when loading starts or ends.
    progressGap_ = new QWidget(content);
    progressGap_->setFixedHeight(kPlansProgressHeight);
    column->addWidget(progress_);
    column->addWidget(progressGap_);
    column->addWidget(plansNotice(theme));
    column->addWidget(plansHeader(theme));
    rows_ = new QVBoxLayout;
    rows_->setSpacing(4);
    column->addLayout(rows_);
    column->addStretch();

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("myPlansScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    return scroll;
}

void MyPlansPage::renderRows() {
    const auto& ctx = state_->context();
    const bool loading = ctx.access && ctx.access->loading();
    progress_->setVisible(loading);
    progressGap_->setVisible(!loading);

    // Rebuilds the list from scratch. takeAt hands over only the layout item, so the widget needs
    // its own removal: hidden at once to leave the screen, deleted later because a signal from
    // that very row may still be running.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // Comes after the clearing, so a vanished access model leaves an empty list and not stale
    // rows.
    if (!ctx.access) return;
    const QString current = state_->currentAccessId();
    // The chosen plan carries the mark while a switch runs, otherwise the current one. With
    // current "a" and chosen "b", row "b" is marked although "a" is still of kind Current.
    const QString marked = state_->selectedAccessId().value_or(current);
    const auto addRows = [&](const AccessModel::AccessList& list, bool enabled) {
        for (const auto& access : list) {
            const QString oid = access->oid.value_or(QString());
            // Entries of the disabled list keep this kind even if their id equals the current one.
            PlanAccessRowKind kind = PlanAccessRowKind::Disabled;
            if (enabled) {
                kind = oid == current ? PlanAccessRowKind::Current : PlanAccessRowKind::Enabled;
            }
            auto* row = new PlanAccessRow(access, kind, oid == marked);
            if (kind == PlanAccessRowKind::Enabled) {
                // The lambda holds its own copy of the entry, so it stays usable if the model
                // replaces its list before the click. Rows of the other two kinds get no
                // connection and start no switch.
                connect(row, &QPushButton::clicked, state_,
                        [this, access] { core::spawnGuarded(state_->confirmSwitch(access)); });
            }
            rows_->addWidget(row);
            row->show();  // a widget put into a shown page waits for its queued show otherwise
        }
    };
    addRows(ctx.access->enabledAccesses(), true);
    addRows(ctx.access->disabledAccesses(), false);
}

}  // namespace kestro::membership
