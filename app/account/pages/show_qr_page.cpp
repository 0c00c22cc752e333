/*
 * Shows a QR code for another device to scan and lets the user allow or refuse that device.
 * startShowQr() fetches a token and starts a timer, whose polls report a scan or an expiry; a scan
 * stops the polling and leads through askQrApproval() to sendQrDecision(). Several answers can be
 * under way at once, so generation_ numbers the codes and questions_ the approval questions, and
 * an answer that belongs to an earlier number is dropped. As on the scan page, state is changed
 * first and render() then shows it.
 */
#include "app/account/pages/show_qr_page.h"

#include "app/account/account_timings.h"
#include "app/account/constants.h"
#include "app/account/pages/qr_page_parts.h"
#include "app/account/pages/sign_in_errors.h"
#include "app/account/qr_answer.h"
#include "app/account/qr_sign_in.h"
#include "app/account/user_model.h"
#include "app/account/widgets/qr_code_view.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/page_presence.h"
#include "app/service/api_result.h"
#include "app/ui_kit/app_page.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/confirm_dialog.h"
#include "app/ui_kit/snack_bar.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kestro::account {

namespace {

using core::Json;

constexpr int kShowQrProgressHeight = 240;
constexpr int kShowQrStepsSize = 16;
constexpr int kShowQrInstructionSize = 14;
constexpr int kShowQrRefreshSize = 13;
constexpr int kShowQrTextWidth = 280;
constexpr int kShowQrMessageSize = 16;
constexpr double kShowQrFaded = 0.7;
constexpr QRgb kShowQrPanelLight = 0xFFF2F2F7;
constexpr QRgb kShowQrPanelDark = 0xFF122439;
const QString kShowQrApprove = QStringLiteral("approve");
const QString kShowQrReject = QStringLiteral("reject");

// An unnamed device still gets a full question: the translated word for an unknown device takes
// the place of its description.
QString showQrApprovalText(const Json& device) {
    auto& translator = core::Translator::instance();
    QString description = qrDeviceDescription(device);
    if (description.isEmpty()) description = translator.translate(QStringLiteral("unknown_device"));
    core::TranslateOptions options;
    options.values = core::Json{{"device", core::toStd(description)}};
    return translator.translate(QStringLiteral("qr_allow_message"), options);
}

}  // namespace

ShowQrPage::ShowQrPage(UserModel* model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("showQrPage"));
    const auto& theme = ui_kit::currentTheme();

    codePanel_ = new QWidget;
    codePanel_->setObjectName(QStringLiteral("showQrPanel"));
    codePanel_->setAttribute(Qt::WA_StyledBackground);
    codePanel_->setStyleSheet(
        QStringLiteral("#showQrPanel { background: %1; border: 1px solid %2; border-radius: 8px; }")
            .arg(QColor::fromRgba(theme.isDark() ? kShowQrPanelDark : kShowQrPanelLight)
                     .name(QColor::HexArgb),
                 theme.accentColor().name(QColor::HexArgb)));
    auto* panel = new QVBoxLayout(codePanel_);
    panel->setContentsMargins(16, 20, 16, 20);
    panel->setSpacing(12);
    codeArea_ = new QStackedWidget(codePanel_);
    // Has to be added before the card: render() selects the progress box as index 0 and the code
    // as index 1.
    codeArea_->addWidget(qrProgressBox(kShowQrProgressHeight, codeArea_));
    QPointer<ShowQrPage> self(this);
    // Shared by the code card and the button below it, so both ways to refresh run the same
    // restart.
    const auto refresh = [self] {
        if (self) core::spawnGuarded(self->startShowQr());
    };
    const QrCodeCard card = qrCodeCard(refresh, codeArea_);
    code_ = card.code;
    expiredCover_ = card.cover;
    codeArea_->addWidget(card.box);
    // One height for both pages of the stack keeps the texts below from jumping when the code
    // replaces the spinner.
    codeArea_->setFixedHeight(kShowQrProgressHeight);
    panel->addWidget(codeArea_, 0, Qt::AlignHCenter);
    panel->addWidget(qrLabel(qrText(QStringLiteral("qr_show_from_account_steps")), kShowQrStepsSize,
                             QFont::Bold, qrTextColor(), codePanel_));
    panel->addWidget(
        qrLabel(qrText(QStringLiteral("qr_show_instruction")), kShowQrInstructionSize,
                QFont::Normal, qrTextColor(), codePanel_, kShowQrFaded, kShowQrTextWidth),
        0, Qt::AlignHCenter);
    refresh_ = new QPushButton(qrText(QStringLiteral("qr_expired_refresh")), codePanel_);
    refresh_->setObjectName(QStringLiteral("qrRefreshButton"));
    refresh_->setFlat(true);
    refresh_->setFont(ui_kit::appFont(kShowQrRefreshSize));
    refresh_->setStyleSheet(
        QStringLiteral("color: %1; border: none;").arg(theme.accentColor().name(QColor::HexArgb)));
    connect(refresh_, &QPushButton::clicked, this, refresh);
    panel->addWidget(refresh_, 0, Qt::AlignHCenter);

    successView_ = qrSuccessView(
        qrText(QStringLiteral("qr_login_success_desc")),
        [self] {
            if (self) core::closePage(self);
        },
        nullptr);

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(24, 24, 24, 24);
    views_ = new QStackedWidget(body);
    views_->addWidget(codePanel_);
    views_->addWidget(successView_);
    column->addWidget(views_);
    column->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(body);

    ui_kit::AppPageOptions options;
    options.titleText = qrText(QStringLiteral("show_qr_code"));
    auto* page = new ui_kit::AppPage(scroll, options);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    render();
    // Once the page stands on its navigator.
    QTimer::singleShot(0, this, [this] { core::spawnGuarded(startShowQr()); });
}

ShowQrPage::~ShowQrPage() { stopPoll(); }

// Cover and button appear together whenever there is no valid code, be it that the code ran out or
// that none could be fetched. While a token is fetched token_ is empty, but the progress box hides
// the empty code.
void ShowQrPage::render() {
    views_->setCurrentWidget(completed_ ? successView_ : codePanel_);
    codeArea_->setCurrentIndex(generating_ ? 0 : 1);
    code_->setText(token_);
    expiredCover_->setVisible(expired_);
    refresh_->setVisible(expired_);
}

// May be called with no timer running. deleteLater() keeps the timer object valid until control is
// back in the event loop, which matters if the call comes from inside its own timeout.
void ShowQrPage::stopPoll() {
    if (pollTimer_) {
        pollTimer_->stop();
        pollTimer_->deleteLater();
    }
    pollTimer_ = nullptr;
}

// Stops an earlier timer first, so one page never polls with two. The first poll comes after a
// full interval, not at once.
void ShowQrPage::startPoll() {
    stopPoll();
    auto* timer = new QTimer(this);
    timer->setInterval(accountTimings().qrPoll);
    connect(timer, &QTimer::timeout, this, &ShowQrPage::pollShownQrOnce);
    pollTimer_ = timer;
    timer->start();
}

// Replaces the shown code by a new one and resets all state of the old. The new generation makes
// late answers recognisable: if a second refresh raises generation_ from 4 to 5 while the first
// still waits, the first resumes with 4, sees 5 and leaves without touching the page.
QCoro::Task<> ShowQrPage::startShowQr() {
    QPointer<ShowQrPage> self(this);
    if (!model_) co_return;
    const int generation = ++generation_;
    stopPoll();
    token_.clear();
    generating_ = true;
    expired_ = false;
    completed_ = false;
    asking_ = false;
    render();
    auto creating = createQrToken(*model_, true);
    const std::optional<QrIssuedToken> issued = co_await creating;
    if (!self || !core::pageShown(self) || self->generation_ != generation) co_return;
    self->generating_ = false;
    // A missing answer and an answer without a token end alike, as an expired code that the user
    // can refresh.
    if (issued && issued->token) {
        self->token_ = *issued->token;
        self->startPoll();
    } else {
        self->expired_ = true;
    }
    self->render();
}

// Asks once for the state of the shown code. The timer does not wait for earlier answers, so polls
// can overlap, and each remembers the code and the question count it began with.
void ShowQrPage::pollShownQrOnce() {
    if (token_.isEmpty() || !core::pageShown(this) || asking_ || completed_ || !model_) return;
    QPointer<ShowQrPage> self(this);
    // Answers about a code this page has replaced since are about nothing it shows.
    const int started = generation_;
    // asking_ alone would not do, as it is false again after a refusal. Say two polls start at
    // count 0 and the first reports the scan, raising it to 1: the second, arriving after the user
    // refused, still carries 0 and cannot ask again.
    const int asked = questions_;
    const auto current = [self, started, asked] {
        return self && self->generation_ == started && self->questions_ == asked;
    };
    QrPollCallbacks callbacks;
    callbacks.onScanned = [self, current](const Json& device) {
        if (!current() || self->asking_ || !core::pageShown(self)) return;
        self->asking_ = true;
        ++self->questions_;
        self->stopPoll();
        core::spawnGuarded(self->askQrApproval(device));
    };
    // An open question has raised questions_, so an expiry reported by an earlier poll does not
    // cover the code while the user decides.
    callbacks.onExpired = [self, current] {
        if (!current()) return;
        self->stopPoll();
        if (!core::pageShown(self)) return;
        self->expired_ = true;
        self->render();
    };
    // Nothing to do here: the page reaches its success view through its own decision, in
    // sendQrDecision().
    callbacks.onConfirmed = [](bool, const Json&) {};
    core::spawnGuarded(pollQrStatus(*model_, token_, std::move(callbacks), true));
}

// A click beside the dialog does not close it, so a stray click is not taken for a decision. The
// answer can still be empty, which the caller has to handle.
QCoro::Task<std::optional<bool>> askQrDeviceApproval(core::Navigator& navigator, Json device) {
    auto* message =
        qrLabel(showQrApprovalText(device), kShowQrMessageSize, QFont::Normal, Qt::black, nullptr);
    message->setObjectName(QStringLiteral("qrApprovalMessage"));
    ui_kit::ConfirmDialogOptions options;
    options.title = qrText(QStringLiteral("qr_allow_title"));
    options.content = {message};
    options.confirmColor = ui_kit::currentTheme().accentColor();
    auto asked =
        ui_kit::showConfirmDialog(navigator, std::move(options), {.barrierDismissible = false});
    const std::optional<bool> answer = co_await asked;
    co_return answer;
}

QCoro::Task<> ShowQrPage::askQrApproval(Json device) {
    QPointer<ShowQrPage> self(this);
    auto* router = core::AppRouter::current();
    if (!router) co_return;
    const int asked = generation_;
    auto asking = askQrDeviceApproval(router->rootNavigator(), std::move(device));
    const std::optional<bool> answer = co_await asking;
    // The decision is about the code the question was about, never one shown since.
    if (!self || self->generation_ != asked) co_return;
    // Only an explicit yes approves: true sends "approve", while false and an empty answer both
    // send "reject".
    auto sending = self->sendQrDecision(answer.value_or(false) ? kShowQrApprove : kShowQrReject);
    co_await sending;
}

// Sends the decision for the current token. Both callbacks check the generation again, since the
// user may refresh the code while the request runs. Either outcome clears asking_, without which
// pollShownQrOnce() would return at once.
QCoro::Task<> ShowQrPage::sendQrDecision(QString action) {
    QPointer<ShowQrPage> self(this);
    if (token_.isEmpty() || !model_) co_return;
    const int started = generation_;
    auto onSuccess = [self, action, started](const Json&) {
        if (!self || !core::pageShown(self) || self->generation_ != started) return;
        self->asking_ = false;
        if (action == kShowQrApprove) {
            self->completed_ = true;
        } else {
            // After a refusal the same code stays on show, so polling resumes and another scan can
            // bring up a new question.
            self->startPoll();
        }
        self->render();
    };
    auto onError = [self, started](const service::ApiException& error) {
        if (!self || !core::pageShown(self) || self->generation_ != started) return;
        self->asking_ = false;
        showSignInErrorSnack(self, signInErrorText(error));
        // The decision did not get through; polling again lets a further scan report repeat the
        // question.
        self->startPoll();
        self->render();
    };
    auto confirming = confirmQr(*model_, token_, std::move(onError), std::move(onSuccess), action);
    co_await confirming;
}

}  // namespace kestro::account
