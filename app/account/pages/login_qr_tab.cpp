/*
 * Signs this device in by QR code, either by showing a code that is confirmed elsewhere or by
 * scanning a code shown elsewhere. Both paths put a token into the page's LoginQrState and start
 * the same poll timer, whose answers arrive in onLoginQrConfirmed or endLoginQr. render() is the
 * one place that copies the state to the widgets, so code here changes the state first and then
 * calls it. Tasks that wait for an answer check afterwards that the tab exists, the page is shown
 * and the generation is still theirs.
 */
#include "app/account/pages/login_qr_tab.h"

#include "app/account/account_timings.h"
#include "app/account/pages/login_page.h"
#include "app/account/pages/qr_page_parts.h"
#include "app/account/qr_sign_in.h"
#include "app/account/user_model.h"
#include "app/account/widgets/qr_code_view.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/open_route.h"
#include "app/core/routing/page_presence.h"
#include "app/core/routing/route_extra_codec.h"
#include "app/service/api_result.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace kestro::account {

namespace {

using core::Json;

constexpr int kLoginQrSubTabSize = 14;
constexpr int kLoginQrProgressHeight = 240;
constexpr int kLoginQrStepsSize = 16;
constexpr int kLoginQrInstructionSize = 13;
constexpr int kLoginQrMessageSize = 14;
constexpr int kLoginQrTextWidth = 280;
constexpr int kLoginQrScannerIconSize = 72;
constexpr double kLoginQrFaded = 0.7;
constexpr uint kLoginQrScannerIcon = ui_kit::icons::kQrCodeScanner;
// These are translation keys, not texts: endLoginQr may store one in scanMessage, and render()
// translates it.
const QString kLoginQrExpiredKey = QStringLiteral("qr_expired");
const QString kLoginQrDeclinedKey = QStringLiteral("qr_declined");

QPushButton* loginQrSubTab(const QString& label, const QString& name, QWidget* parent) {
    auto* tab = new QPushButton(label, parent);
    tab->setObjectName(name);
    tab->setFlat(true);
    tab->setCursor(Qt::PointingHandCursor);
    tab->setFocusPolicy(Qt::StrongFocus);
    return tab;
}

// The bottom border is 2px wide in both states and merely transparent when unselected, so a label
// does not jump when the selection moves. HexArgb keeps the alpha of the faded colour, which a
// plain colour name would drop.
void lookOfLoginQrSubTab(QPushButton* tab, bool selected) {
    const auto& theme = ui_kit::currentTheme();
    QColor text = selected ? theme.accentColor() : qrTextColor();
    if (!selected) text.setAlphaF(kLoginQrFaded);
    tab->setFont(ui_kit::appFont(kLoginQrSubTabSize, selected ? QFont::Bold : QFont::Medium));
    tab->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent;"
                       " border: none; border-bottom: 2px solid %2;"
                       " padding: 6px; }")
            .arg(text.name(QColor::HexArgb), selected ? theme.accentColor().name(QColor::HexArgb)
                                                      : QStringLiteral("transparent")));
}

// The devices page's continuation: the confirmed sign-in with the device to sign out.
QCoro::Task<> continueQrFromDevices(QPointer<LoginPage> page, std::optional<QString> tokenId) {
    // The login page can be destroyed while the devices page is open; the continuation then ends
    // without a sign-in.
    if (!page) co_return;
    auto signIn = page->signInWithConfirmedQr(std::move(tokenId));
    co_await signIn;
}

}  // namespace

LoginQrTab::LoginQrTab(LoginPage& page, QWidget* parent) : QWidget(parent), page_(&page) {
    setObjectName(QStringLiteral("loginQrTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(12);

    auto* tabs = new QHBoxLayout;
    showTab_ =
        loginQrSubTab(qrText(QStringLiteral("show_qr_code")), QStringLiteral("qrShowTab"), this);
    scanTab_ =
        loginQrSubTab(qrText(QStringLiteral("scan_qr_code")), QStringLiteral("qrScanTab"), this);
    connect(showTab_, &QPushButton::clicked, this, &LoginQrTab::selectShowMode);
    connect(scanTab_, &QPushButton::clicked, this, &LoginQrTab::selectScanMode);
    tabs->addStretch(1);
    tabs->addWidget(showTab_);
    tabs->addSpacing(16);
    tabs->addWidget(scanTab_);
    tabs->addStretch(1);
    column->addLayout(tabs);

    views_ = new QStackedWidget(this);
    showView_ = buildShowView();
    scanView_ = buildScanView();
    views_->addWidget(showView_);
    views_->addWidget(scanView_);
    column->addWidget(views_);
    // Needs the widgets from both builders, so it comes last. It only shows the state as it
    // stands; no token is requested by building the tab.
    render();
}

// codeArea_ holds the spinner at index 0 and the code card at index 1. render() picks them by
// these numbers, so the order of the two addWidget calls matters.
QWidget* LoginQrTab::buildShowView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("qrShowView"));
    auto* column = new QVBoxLayout(view);
    column->setSpacing(10);
    codeArea_ = new QStackedWidget(view);
    codeArea_->addWidget(qrProgressBox(kLoginQrProgressHeight, codeArea_));
    QPointer<LoginQrTab> self(this);
    // Shared by the cover on the code and the button below it. The cover's click is connected
    // without the tab as context, so the lambda checks for itself that the tab still exists.
    const auto refresh = [self] {
        if (self) core::spawnGuarded(self->startQrDisplay());
    };
    const QrCodeCard card = qrCodeCard(refresh, codeArea_);
    codeBox_ = card.box;
    code_ = card.code;
    expiredCover_ = card.cover;
    codeArea_->addWidget(codeBox_);
    // The spinner box has this same height and the card is 224 high, so the text below stays put
    // when one replaces the other.
    codeArea_->setFixedHeight(kLoginQrProgressHeight);
    column->addWidget(codeArea_, 0, Qt::AlignHCenter);
    column->addWidget(qrLabel(qrText(QStringLiteral("qr_show_from_device_steps")),
                              kLoginQrStepsSize, QFont::Bold, qrTextColor(), view));
    column->addWidget(
        qrLabel(qrText(QStringLiteral("qr_show_instruction")), kLoginQrInstructionSize,
                QFont::Normal, qrTextColor(), view, kLoginQrFaded, kLoginQrTextWidth),
        0, Qt::AlignHCenter);
    refresh_ = new QPushButton(qrText(QStringLiteral("qr_expired_refresh")), view);
    refresh_->setObjectName(QStringLiteral("qrRefreshButton"));
    refresh_->setFlat(true);
    refresh_->setFont(ui_kit::appFont(kLoginQrInstructionSize));
    refresh_->setStyleSheet(QStringLiteral("color: %1; border: none;")
                                .arg(ui_kit::currentTheme().accentColor().name(QColor::HexArgb)));
    connect(refresh_, &QPushButton::clicked, this, refresh);
    column->addWidget(refresh_, 0, Qt::AlignHCenter);
    return view;
}

// Stacks a waiting box and an idle box in one column; render() shows exactly one of them,
// depending on `waiting`.
QWidget* LoginQrTab::buildScanView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("qrScanView"));
    auto* column = new QVBoxLayout(view);
    column->setSpacing(10);

    waitingBox_ = new QWidget(view);
    waitingBox_->setObjectName(QStringLiteral("qrScanWaiting"));
    auto* waiting = new QVBoxLayout(waitingBox_);
    waiting->addWidget(qrProgressBox(60, waitingBox_));
    waiting->addWidget(qrLabel(qrText(QStringLiteral("qr_scan_waiting")), kLoginQrMessageSize,
                               QFont::Normal, qrTextColor(), waitingBox_, 1.0, kLoginQrTextWidth),
                       0, Qt::AlignHCenter);
    column->addWidget(waitingBox_);

    idleBox_ = new QWidget(view);
    auto* idle = new QVBoxLayout(idleBox_);
    QColor iconColor = qrTextColor();
    iconColor.setAlphaF(kLoginQrFaded);
    idle->addWidget(ui_kit::MaterialIcons::label(kLoginQrScannerIcon, kLoginQrScannerIconSize,
                                                 iconColor, idleBox_),
                    0, Qt::AlignHCenter);
    scanMessage_ = qrLabel(QString(), kLoginQrMessageSize, QFont::Normal, qrTextColor(), idleBox_,
                           1.0, kLoginQrTextWidth);
    scanMessage_->setObjectName(QStringLiteral("qrScanMessage"));
    idle->addWidget(scanMessage_, 0, Qt::AlignHCenter);
    auto* scan = qrActionButton(qrText(QStringLiteral("scan_qr_code")),
                                QStringLiteral("qrScanButton"), idleBox_);
    // Scans again without touching scanMode, which is already set whenever this button is visible.
    connect(scan, &QPushButton::clicked, this, [this] { core::spawnGuarded(scanQrForLogin()); });
    idle->addWidget(scan, 0, Qt::AlignHCenter);
    column->addWidget(idleBox_);
    column->addStretch(1);
    return view;
}

// Dereferences page_ without a check, so callers test page_ or pageShown() first. The state
// belongs to the page; after a co_await, fetch it again rather than keep a reference.
LoginQrState& LoginQrTab::qr() { return page_->qrState(); }

bool LoginQrTab::pageShown() const { return page_ && core::pageShown(page_); }

// Stops the timer but leaves the token, the generation and pollInFlight alone, so a status request
// already under way still runs to its end. deleteLater keeps the timer object alive until the
// event loop runs again, which matters when the stop comes from inside its own timeout.
void LoginQrTab::stopPoll() {
    if (!page_) return;
    if (qr().pollTimer) {
        qr().pollTimer->stop();
        qr().pollTimer->deleteLater();
    }
    qr().pollTimer = nullptr;
}

// Stopping first keeps a single timer alive at a time. The first poll comes one full interval
// after the start, not at once. The timer is a child of the tab, so it dies with it, and the
// QPointer in the page's state then becomes null.
void LoginQrTab::startPoll() {
    stopPoll();
    auto* timer = new QTimer(this);
    timer->setInterval(accountTimings().qrPoll);
    connect(timer, &QTimer::timeout, this, &LoginQrTab::pollLoginQrOnce);
    qr().pollTimer = timer;
    timer->start();
}

// Can be called at any time and as often as needed, since it derives every widget's look from the
// state alone. For example, generating = false with expired = true shows the code card under its
// cover, plus the refresh button.
void LoginQrTab::render() {
    if (!page_) return;
    const LoginQrState& state = qr();
    lookOfLoginQrSubTab(showTab_, !state.scanMode);
    lookOfLoginQrSubTab(scanTab_, state.scanMode);
    views_->setCurrentWidget(state.scanMode ? scanView_ : showView_);
    codeArea_->setCurrentIndex(state.generating ? 0 : 1);
    // In scan mode the token came from the other device's code, so it is not drawn as a code of
    // this one.
    code_->setText(state.scanMode ? QString() : state.token);
    expiredCover_->setVisible(state.expired);
    refresh_->setVisible(state.expired);
    waitingBox_->setVisible(state.waiting);
    idleBox_->setVisible(!state.waiting);
    scanMessage_->setVisible(state.scanMessage.has_value());
    scanMessage_->setText(state.scanMessage ? qrText(*state.scanMessage) : QString());
}

QCoro::Task<> LoginQrTab::startQrDisplay() {
    QPointer<LoginQrTab> self(this);
    if (!page_ || !page_->userModel()) co_return;
    // Makes earlier requests stale. If two refreshes follow each other and take generations 4 and
    // 5, the answer to the first finds 5 instead of 4 and is dropped, so only the second token is
    // shown and polled.
    const int generation = ++qr().generation;
    stopPoll();
    qr().token.clear();
    qr().generating = true;
    qr().expired = false;
    qr().scanMessage.reset();
    // Shows the spinner before the task suspends.
    render();
    auto creating = createQrToken(*page_->userModel(), false);
    const std::optional<QrIssuedToken> issued = co_await creating;
    // The order matters: pageShown() also proves that page_ is not null, which qr() needs for the
    // generation test.
    if (!self || !self->pageShown() || self->qr().generation != generation) co_return;
    self->qr().generating = false;
    if (issued && issued->token) {
        self->qr().token = *issued->token;
        self->startPoll();
    } else {
        // Getting no token is shown like an expired code, because that state offers the user the
        // refresh controls.
        self->qr().expired = true;
    }
    self->render();
}

// Ticks are skipped while an answer is outstanding, so a reply slower than the interval does not
// pile up requests. The flag is not tied to a generation: a poll still open for an earlier token
// also holds back the ticks of a new one.
void LoginQrTab::pollLoginQrOnce() {
    if (!page_ || qr().token.isEmpty() || !pageShown() || qr().pollInFlight) return;
    UserModel* model = page_->userModel();
    if (!model) return;
    qr().pollInFlight = true;
    // Taken at the tick and handed back by the callbacks, so an answer about a replaced token is
    // recognised as old.
    const int generation = qr().generation;
    QPointer<LoginQrTab> self(this);
    QrPollCallbacks callbacks;
    callbacks.onConfirmed = [self, generation](bool linkRequired, const Json& devices) {
        if (self) self->onLoginQrConfirmed(generation, linkRequired, devices);
    };
    callbacks.onExpired = [self, generation] {
        if (self) self->endLoginQr(kLoginQrExpiredKey, generation);
    };
    callbacks.onDeclined = [self, generation] {
        if (self) self->endLoginQr(kLoginQrDeclinedKey, generation);
    };
    // The lambda captures nothing and takes its data as parameters on purpose: parameters are
    // copied into the coroutine frame, while captures would die with the temporary lambda at the
    // end of this statement, before the task has finished.
    core::spawnGuarded([](QPointer<LoginQrTab> tab, QPointer<UserModel> user, QString token,
                          QrPollCallbacks poll) -> QCoro::Task<> {
        if (user) {
            auto polling = pollQrStatus(*user, std::move(token), std::move(poll));
            co_await polling;
        }
        if (tab && tab->page_) tab->qr().pollInFlight = false;
    }(self, model, qr().token, std::move(callbacks)));
}

void LoginQrTab::endLoginQr(const QString& key, int generation) {
    if (!page_ || qr().generation != generation) return;
    // Comes before the visibility test, so polling of a finished token ends even when the page is
    // not shown.
    stopPoll();
    if (!pageShown()) return;
    // `waiting` is set only after a scan, so it tells the two paths apart. A declined scan returns
    // to the idle box with its message; a declined shown code gets the expired cover, and the key
    // is not used.
    if (qr().waiting) {
        qr().waiting = false;
        qr().scanMessage = key;
    } else {
        qr().expired = true;
    }
    render();
}

void LoginQrTab::onLoginQrConfirmed(int generation, bool linkRequired, Json devices) {
    if (!page_ || qr().generation != generation) return;
    stopPoll();
    if (!pageShown()) return;
    QPointer<LoginPage> page = page_;
    // The devices page needs a list to choose from. With linkRequired true and two devices it
    // opens with both; with linkRequired true and an empty or non-array value the sign-in runs
    // directly.
    if (!linkRequired || !devices.is_array() || devices.empty()) {
        core::spawnGuarded(page->signInWithConfirmedQr(std::nullopt));
        return;
    }
    QVariantList tokens;
    for (const Json& entry : devices) tokens.append(core::jsonToVariant(entry));
    // Runs later, when the devices page calls it with the chosen token id. It holds the page, not
    // this tab, and only weakly.
    core::RouteLoginCallback login{[page](std::optional<QString> tokenId) {
        return continueQrFromDevices(page, std::move(tokenId));
    }};
    core::spawnGuarded(core::openRoute(
        QStringLiteral("unbind"), page,
        {.parameters = QVariantMap{{QStringLiteral("tokens"), tokens},
                                   {QStringLiteral("login"), QVariant::fromValue(login)}}}));
}

QCoro::Task<> LoginQrTab::scanQrForLogin() {
    QPointer<LoginQrTab> self(this);
    if (!page_) co_return;
    // Raised before the scanner opens, so a token request still pending from show mode can no
    // longer fill in its code.
    const int generation = ++qr().generation;
    stopPoll();
    auto* router = core::AppRouter::current();
    if (!router) co_return;
    core::Route* route = router->pushNamed(QStringLiteral("qrLoginScanner"),
                                           QVariantMap{{QStringLiteral("returnToken"), true}});
    std::optional<QVariant> result;
    if (route) {
        const auto closing = route->result();
        result = co_await closing;
    }
    if (!self || !self->pageShown() || self->qr().generation != generation) co_return;
    // No route, no result and an empty result all become an empty string here, and each counts as
    // a cancelled scan that returns to the idle box.
    const QString token = result ? result->toString() : QString();
    if (token.isEmpty()) {
        self->qr().waiting = false;
        self->render();
        co_return;
    }
    // Set before polling can start, because pollLoginQrOnce reads the token from the state and
    // does nothing while it is empty.
    self->qr().token = token;
    self->qr().waiting = true;
    self->qr().expired = false;
    self->qr().scanMessage.reset();
    self->render();
    UserModel* model = self->page_->userModel();
    if (!model) co_return;
    // Both callbacks repeat the full check, since the answer may come after the tab is gone or a
    // newer start has taken over.
    auto onError = [self, generation](const service::ApiException& error) {
        if (!self || !self->pageShown() || self->qr().generation != generation) return;
        self->qr().waiting = false;
        self->render();
        self->page_->showQrLoginError(error.message());
    };
    auto onSuccess = [self, generation] {
        if (!self || !self->pageShown() || self->qr().generation != generation) return;
        // Polling begins only once the request for this token has succeeded; until then the
        // waiting box is shown without a timer.
        self->startPoll();
    };
    auto requesting = requestQrLogin(*model, token, std::move(onError), std::move(onSuccess));
    co_await requesting;
}

void LoginQrTab::selectShowMode() {
    // A click on the sub-tab already selected is ignored, so it does not replace the code on
    // display.
    if (!page_ || !qr().scanMode) return;
    qr().scanMode = false;
    qr().waiting = false;
    render();
    core::spawnGuarded(startQrDisplay());
}

void LoginQrTab::selectScanMode() {
    // While a scanned token awaits confirmation, a click must not discard it. Otherwise, unlike in
    // selectShowMode, clicking the selected sub-tab works and opens the scanner again.
    if (!page_ || qr().waiting) return;
    stopPoll();
    qr().scanMode = true;
    qr().expired = false;
    render();
    core::spawnGuarded(scanQrForLogin());
}

}  // namespace kestro::account
