/*
 * Lists the messages held by `MessageCenterState` as cards and opens the one that is clicked. The
 * state's `changed` signal leads to `render`, which throws away all rows and builds them anew, so
 * a card is never updated in place. A click runs `openMessage`, which pushes an
 * `InAppMessagePage`, waits until its route closes and only then reports the message back to the
 * state.
 */
#include "app/engagement/pages/message_center_page.h"

#include "app/account/user_model.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/engagement/in_app_message.h"
#include "app/engagement/in_app_messages.h"
#include "app/engagement/pages/in_app_message_page.h"
#include "app/ui_kit/app_page.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/line_elide.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/plain_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace kestro::engagement {

namespace {

using core::Json;

constexpr int kCentrePadding = 20;
constexpr int kCentreEntryGap = 5;
constexpr int kCentreDotSize = 8;
constexpr int kCentreTitleSize = 15;
constexpr int kCentreTitleGap = 8;
constexpr int kCentreDateSize = 12;
constexpr int kCentreChevronSize = 18;
constexpr int kCentrePreviewGap = 2;
constexpr int kCentrePreviewSize = 13;
constexpr int kCentreCardSide = 10;
constexpr int kCentreCardEdge = 4;
constexpr int kCentreUnreadWeight = 700;
constexpr int kCentreReadWeight = 600;
constexpr uint kCentreChevron = ui_kit::icons::kChevronRight;

QColor centreInk(double opacity = 1.0) {
    QColor ink = ui_kit::currentTheme().isDark() ? QColor(Qt::white) : QColor(Qt::black);
    ink.setAlphaF(opacity);
    return ink;
}

QLabel* centreLabel(const QString& text, int size, int weight, const QColor& color) {
    auto* label = ui_kit::plainLabel(text);
    // The label lets the mouse through, so that a click on it reaches the card underneath.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    ui_kit::TextStyle{size, weight, color}.applyTo(label);
    return label;
}

// A label that cuts its text with an ellipsis to the lines it may take.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(QString text, int lines) : full_(std::move(text)), lines_(lines) {
        setTextFormat(Qt::PlainText);
        setWordWrap(lines > 1);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // With the tiny minimum and the ignored width hint, the layout may make the label narrower
        // than its text. Otherwise a long title would widen the card instead of being cut.
        setMinimumWidth(1);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    void applyTextStyle(const ui_kit::TextStyle& style) {
        style.applyTo(this);
        // The height is fixed to the full number of lines even when the text needs fewer, so
        // previews take equal room: at a line spacing of 18 pixels, two lines give 36. It depends
        // on the font, so the style has to be applied first.
        setFixedHeight(fontMetrics().lineSpacing() * lines_);
        refit();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        // The cut depends on the width, so it is made again at each resize. The new text cannot
        // set off further resizing, as the height is fixed and the width hint is ignored.
        refit();
    }

private:
    // Starts from the full text each time and not from what is shown, so words come back when the
    // label grows. The width is held at 1 or more for a label that has not been laid out yet.
    void refit() { setText(ui_kit::elideToLines(full_, font(), std::max(1, width()), lines_)); }

    QString full_;
    int lines_;
};

}  // namespace

MessageCenterPage::MessageCenterPage(account::UserModel* model, QWidget* parent)
    : QWidget(parent), state_(new MessageCenterState(model, this)) {
    setObjectName(QStringLiteral("messageCenterPage"));
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    list_ = new QWidget;
    rows_ = new QVBoxLayout(list_);
    rows_->setContentsMargins(kCentrePadding, 0, kCentrePadding, kCentrePadding);
    rows_->setSpacing(kCentreEntryGap);
    scroll->setWidget(list_);
    ui_kit::AppPageOptions options;
    options.titleText =
        core::Translator::instance().translate(QStringLiteral("in_app_message_title"));
    auto* page = new ui_kit::AppPage(scroll, options, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    connect(state_, &MessageCenterState::changed, this, &MessageCenterPage::render);
    // The signal reports only later changes, so the messages the state already holds need this
    // first call.
    render();
}

void MessageCenterPage::render() {
    // `takeAt` hands the item over to the caller, and deleting an item leaves its widget alive, so
    // both are released. Spacings and stretches have no widget. The widgets go through
    // `deleteLater`, because a render may come while one of them is still handling an event.
    while (auto* item = rows_->takeAt(0)) {
        if (auto* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    const Json& messages = state_->messages();
    if (messages.empty()) {
        auto* empty = centreLabel(
            core::Translator::instance().translate(QStringLiteral("in_app_message_no_msg_label")),
            kCentreTitleSize, QFont::Normal, centreInk());
        empty->setObjectName(QStringLiteral("noMessagesLabel"));
        empty->setWordWrap(true);
        empty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        empty->setContentsMargins(0, kCentrePadding, 0, kCentrePadding);
        rows_->addWidget(empty);
        rows_->addStretch(1);
        return;
    }
    rows_->addSpacing(kCentreEntryGap);
    for (int index = 0; index < int(messages.size()); ++index) {
        // A card remembers only its position in the list. That holds because each `changed` signal
        // replaces the cards, and `openMessage` checks the range again.
        rows_->addWidget(messageCard(index, messages[std::size_t(index)]));
    }
    rows_->addStretch(1);
}

QWidget* MessageCenterPage::messageCard(int index, const Json& message) {
    const QString id = inAppMessageId(message);
    const bool unread = state_->isUnread(id);
    const QString title = inAppMessagePlainText(core::jsonString(message, "title"));
    auto* card = new QPushButton;
    card->setObjectName(QStringLiteral("messageCard"));
    card->setProperty("messageId", id);
    card->setProperty("unread", unread);
    card->setAccessibleName(title);
    card->setFlat(true);
    card->setCursor(Qt::PointingHandCursor);
    card->setStyleSheet(
        QStringLiteral("#messageCard { background: %1; border-radius: 8px; text-align: left; }")
            .arg(ui_kit::currentTheme().cardColor().name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(kCentreCardSide, kCentreCardEdge, kCentreCardSide, kCentreCardEdge);
    row->setSpacing(kCentreTitleGap);

    auto* dot = new QWidget;
    dot->setObjectName(QStringLiteral("unreadDot"));
    dot->setFixedSize(kCentreDotSize, kCentreDotSize);
    dot->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The dot of a read message is transparent and not left out, so the titles of read and unread
    // messages start at the same place.
    const QColor dotColour =
        unread ? ui_kit::currentTheme().accentColor() : QColor(Qt::transparent);
    dot->setStyleSheet(QStringLiteral("#unreadDot { background: %1; border-radius: %2px; }")
                           .arg(dotColour.name(QColor::HexArgb))
                           .arg(kCentreDotSize / 2));
    row->addWidget(dot, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(kCentrePreviewGap);
    auto* first = new QHBoxLayout;
    first->setSpacing(kCentreTitleGap);
    auto* titleLabel = new ElidedLabel(title, 1);
    titleLabel->setObjectName(QStringLiteral("messageTitle"));
    titleLabel->applyTextStyle(ui_kit::TextStyle{
        kCentreTitleSize, unread ? kCentreUnreadWeight : kCentreReadWeight, centreInk()});
    first->addWidget(titleLabel, 1);
    // Stays empty when there is no model or no user; `inAppMessageDateText` is then called without
    // a start date.
    const std::optional<QDateTime> start =
        state_->model() && state_->model()->user() ? state_->model()->user()->init : std::nullopt;
    auto* date = centreLabel(inAppMessageDateText(message, start), kCentreDateSize, QFont::Normal,
                             centreInk());
    date->setObjectName(QStringLiteral("messageDate"));
    first->addWidget(date);
    auto* chevron =
        ui_kit::MaterialIcons::label(kCentreChevron, kCentreChevronSize, centreInk(0.6));
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    first->addWidget(chevron);
    column->addLayout(first);
    auto* preview = new ElidedLabel(inAppMessagePlainText(core::jsonString(message, "message")), 2);
    preview->setObjectName(QStringLiteral("messagePreview"));
    preview->applyTextStyle(ui_kit::TextStyle{kCentrePreviewSize, QFont::Normal, centreInk()});
    column->addWidget(preview);
    row->addLayout(column, 1);
    // The button's own size hint ignores the layout inside it, so the height is taken from the
    // layout. This has to follow the last `addLayout`, when the title and both preview lines are
    // counted in.
    card->setMinimumHeight(row->sizeHint().height());
    connect(card, &QPushButton::clicked, this,
            [this, index] { core::spawnGuarded(openMessage(index)); });
    return card;
}

QCoro::Task<> MessageCenterPage::openMessage(int index) {
    const Json& messages = state_->messages();
    if (index < 0 || index >= int(messages.size())) co_return;
    // A copy, since the state's list may change while the message is open, and the message is
    // needed again after the wait.
    const Json message = messages[std::size_t(index)];
    auto* router = core::AppRouter::current();
    if (!router) co_return;
    std::optional<QDateTime> start;
    if (state_->model() && state_->model()->user()) start = state_->model()->user()->init;
    QPointer<MessageCenterPage> self(this);
    core::Route* route =
        router->rootNavigator().push(new InAppMessagePage(message, start), core::Route::Kind::Page);
    // Without a route there is nothing to wait for, and the message is not reported as closed.
    if (!route) co_return;
    auto closing = route->result();
    const auto closed = co_await closing;
    Q_UNUSED(closed);
    // This page may have been destroyed while the message was open; no member may be touched
    // before this check.
    if (!self) co_return;
    // The router is fetched anew, as the pointer from before the wait may no longer be the current
    // one. A page that still exists but has no route any more does not report the message.
    router = core::AppRouter::current();
    if (!router || !router->routeOf(this)) co_return;
    state_->onMessageClosed(message);
}

}  // namespace kestro::engagement
