/*
 * Builds the page of one message from its JSON and opens the message's route on a tap. The
 * constructor reads the route first, because `buildContent` decides by it whether to add the
 * "more" button and to watch for taps. Taps arrive through an event filter on the content and its
 * descendants, which leaves out the button and HTML links, as these act by themselves. The button
 * and the filter both end in `openMessageRoute`.
 */
#include "app/engagement/pages/in_app_message_page.h"

#include "app/core/base/guarded_spawn.h"
#include "app/core/config/translator.h"
#include "app/core/routing/open_route.h"
#include "app/engagement/html_content.h"
#include "app/engagement/in_app_message.h"
#include "app/engagement/outside_route.h"
#include "app/ui_kit/app_page.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/html_paragraph.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/plain_text.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

namespace kestro::engagement {

namespace {

using core::Json;

constexpr int kMessagePagePadding = 20;
constexpr int kMessageTitleSize = 20;
constexpr double kMessageTitleLineHeight = 1.56;
constexpr int kMessageDateGap = 6;
constexpr int kMessageDateSize = 13;
constexpr int kMessageDividerHeight = 24;
constexpr int kMessageBodySize = 15;
constexpr double kMessageHtmlLineHeight = 1.8;
constexpr int kMessagePlainLineHeightPercent = 150;
constexpr int kMessageMoreGap = 20;
constexpr int kMessageMoreIconSize = 14;
constexpr int kMessageMoreTextSize = 12;
constexpr uint kMessageMoreIcon = ui_kit::icons::kArrowForward;

QColor messageInk(double opacity = 1.0) {
    QColor ink = ui_kit::currentTheme().isDark() ? QColor(Qt::white) : QColor(Qt::black);
    ink.setAlphaF(opacity);
    return ink;
}

// The body margin is cleared so that the spacing comes from the column's own margins alone.
ui_kit::HtmlStyleMap messageHtmlStyle(int pixels, double lineHeight) {
    ui_kit::HtmlStyle body;
    body.fontSize = ui_kit::HtmlFontSize{double(pixels), false};
    body.lineHeight = lineHeight;
    body.color = messageInk();
    body.margin = ui_kit::HtmlSides::all(0);
    return {{QStringLiteral("body"), body}};
}

QLabel* messageLabel(const QString& text, int size, int weight, const QColor& color) {
    auto* label = ui_kit::plainLabel(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ui_kit::TextStyle{size, weight, color}.applyTo(label);
    return label;
}

QWidget* messageDivider() {
    auto* holder = new QWidget;
    holder->setFixedHeight(kMessageDividerHeight);
    auto* line = new QFrame(holder);
    line->setObjectName(QStringLiteral("messageDivider"));
    line->setStyleSheet(QStringLiteral("#messageDivider { background: %1; }")
                            .arg(messageInk(0.2).name(QColor::HexArgb)));
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    // Equal stretches above and below centre the line: of the 24 pixels of the holder, 23 are left
    // to share.
    layout->addStretch(1);
    line->setFixedHeight(1);  // half a point does not exist on this screen
    layout->addWidget(line);
    layout->addStretch(1);
    return holder;
}

}  // namespace

QString inAppMessagePlainText(const QString& text) {
    QString plain = text;
    if (ui_kit::looksLikeHtml(plain)) {
        static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
        // Each tag becomes a space and not nothing, so that words parted only by tags stay apart:
        // "<p>One</p><p>Two</p>" turns into " One  Two ", which `simplified` makes "One Two".
        plain.replace(tag, QStringLiteral(" "));
    }
    return plain.simplified();
}

InAppMessagePage::InAppMessagePage(Json message, std::optional<QDateTime> accountStart,
                                   QWidget* parent)
    : QWidget(parent), message_(std::move(message)) {
    setObjectName(QStringLiteral("inAppMessagePage"));
    // A missing or null route leaves `route_` empty, which means no button, no tap watching and
    // nothing for `openMessageRoute` to do.
    if (message_.is_object() && message_.contains("route") && !message_["route"].is_null()) {
        route_ = core::jsonText(message_["route"]);
    }
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(buildContent(accountStart));
    ui_kit::AppPageOptions options;
    options.titleText =
        core::Translator::instance().translate(QStringLiteral("in_app_message_title"));
    auto* page = new ui_kit::AppPage(scroll, options, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
}

QWidget* InAppMessagePage::buildContent(const std::optional<QDateTime>& accountStart) {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("messageContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kMessagePagePadding, kMessagePagePadding, kMessagePagePadding,
                               kMessagePagePadding);
    column->setSpacing(0);

    const QString title = core::jsonString(message_, "title");
    if (ui_kit::looksLikeHtml(title)) {
        // The style map sets no font weight, so the wrapping element makes an HTML title as bold
        // as the plain label in the other branch.
        auto* view =
            new HtmlContent(QStringLiteral("<div style=\"font-weight:700\">%1</div>").arg(title),
                            messageHtmlStyle(kMessageTitleSize, kMessageTitleLineHeight), true);
        view->setObjectName(QStringLiteral("messageTitleHtml"));
        column->addWidget(view);
    } else {
        auto* label = messageLabel(title, kMessageTitleSize, QFont::Bold, messageInk());
        label->setObjectName(QStringLiteral("messageTitle"));
        column->addWidget(label);
    }
    column->addSpacing(kMessageDateGap);
    auto* date = messageLabel(inAppMessageDateText(message_, accountStart), kMessageDateSize,
                              QFont::Normal, messageInk(0.6));
    date->setObjectName(QStringLiteral("messageDate"));
    column->addWidget(date);
    column->addWidget(messageDivider());

    const QString text = core::jsonString(message_, "message");
    if (ui_kit::looksLikeHtml(text)) {
        auto* view =
            new HtmlContent(text, messageHtmlStyle(kMessageBodySize, kMessageHtmlLineHeight), true);
        view->setObjectName(QStringLiteral("messageBodyHtml"));
        column->addWidget(view);
    } else {
        auto* label = new QLabel;
        label->setObjectName(QStringLiteral("messageBody"));
        // Plain text is still shown as rich text, because the line height is given through the
        // style of a div.
        label->setTextFormat(Qt::RichText);
        label->setWordWrap(true);
        // Escaping has to come before the line breaks are put in, or the breaks would be escaped
        // as well: "a<b", a new line and "c" become "a&lt;b<br>c". The message is the last
        // argument filled in, so a "%1" inside it stays as written.
        label->setText(
            QStringLiteral("<div style=\"line-height:%1%\">%2</div>")
                .arg(kMessagePlainLineHeightPercent)
                .arg(text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))));
        ui_kit::TextStyle{kMessageBodySize, QFont::Normal, messageInk()}.applyTo(label);
        column->addWidget(label);
    }

    if (!route_.isEmpty()) {
        column->addSpacing(kMessageMoreGap);
        QColor accent = ui_kit::currentTheme().accentColor();
        accent.setAlphaF(0.7);
        auto* more = new QPushButton;
        more->setObjectName(QStringLiteral("messageMoreButton"));
        more->setFlat(true);
        more->setCursor(Qt::PointingHandCursor);
        const QString label = core::Translator::instance().translate(QStringLiteral("more_label"));
        more->setAccessibleName(label);
        auto* row = new QHBoxLayout(more);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        row->addStretch(1);
        auto* icon = ui_kit::MaterialIcons::label(kMessageMoreIcon, kMessageMoreIconSize, accent);
        // Icon and text let the mouse through, so the button receives the press and release
        // itself. That makes the click work, and it lets `eventFilter` recognise the button as the
        // watched object.
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(icon);
        auto* moreText = messageLabel(label, kMessageMoreTextSize, QFont::Normal, accent);
        moreText->setTextInteractionFlags(Qt::NoTextInteraction);
        moreText->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(moreText);
        row->addStretch(1);
        // A push button takes its size hint from its own text and icon, not from a layout placed
        // inside it, so it needs a height of its own here.
        more->setMinimumHeight(24);
        connect(more, &QPushButton::clicked, this, &InAppMessagePage::openMessageRoute);
        column->addWidget(more);
    }
    column->addStretch(1);
    // Must stay after the last widget is added: `watchTaps` reaches only the descendants that
    // exist when it runs, and a later one would not react to taps.
    if (!route_.isEmpty()) watchTaps(content);
    return content;
}

void InAppMessagePage::watchTaps(QWidget* root) {
    root->installEventFilter(this);
    // The search is recursive, so it also finds inner widgets such as the viewport of an HTML
    // text, where the releases on links arrive.
    for (auto* child : root->findChildren<QWidget*>()) child->installEventFilter(this);
}

// Opens the route once per left press and release. A press on a label clears `tapSeen_`; the
// release there sets it and opens the route; if the same release then reaches the parent, it finds
// the mark set and does nothing. In a double click the second press comes as another event type,
// so the second release opens nothing either. The event is always handed on, so text selection,
// links and the button keep working.
bool InAppMessagePage::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease) {
        return QWidget::eventFilter(watched, event);
    }
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return QWidget::eventFilter(watched, event);
    if (type == QEvent::MouseButtonPress) {
        // The exchange has to stay first in the condition: a release on the button or on a link
        // must also use up the press, or its copy at a parent widget would open the route.
        tapSeen_ = false;
    } else if (!std::exchange(tapSeen_, true) && !qobject_cast<QPushButton*>(watched) &&
               !onHtmlLink(watched, mouse->position().toPoint())) {
        // The "more" button opens the route itself, and a link opens only the link.
        openMessageRoute();
    }
    return QWidget::eventFilter(watched, event);
}

// Climbs from the watched widget to the HTML view around it, if there is one. The point is in the
// coordinates of `watched`, so an anchor is looked up only when that is the view's viewport; any
// other widget counts as no link.
bool InAppMessagePage::onHtmlLink(QObject* watched, QPoint at) {
    for (QObject* object = watched; object; object = object->parent()) {
        auto* html = qobject_cast<HtmlContent*>(object);
        if (!html) continue;
        if (watched != html->viewport()) return false;
        return !html->anchorAt(at).isEmpty();
    }
    return false;
}

void InAppMessagePage::openMessageRoute() {
    if (route_.isEmpty()) return;
    // This page is the context, so if it goes away while the sign-out question is open, the route
    // is not opened.
    core::spawnGuarded(openOutsideRoute(route_, this));
}

}  // namespace kestro::engagement
