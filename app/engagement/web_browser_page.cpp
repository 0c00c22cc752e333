/*
 * Lays out an address bar above an empty area and passes what is entered to the system's link
 * handling. Return and the go button both call openSearchInput, which resolves the text and gives
 * it to openAddress, where the scheme decides whether the address is handed on. The focus of the
 * address field decides which buttons show: the event filter notices a change and followFocus
 * applies it. Texts are set once at construction and again whenever the translator reports a
 * change.
 */
#include "app/engagement/web_browser_page.h"

#include "app/core/base/guarded_spawn.h"
#include "app/core/config/translator.h"
#include "app/engagement/link_opener.h"
#include "app/engagement/web_address.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestro::engagement {

namespace {

constexpr int kBrowserFieldPadding = 8;
constexpr int kBrowserButtonGlyph = 22;
constexpr uint kBrowserClearGlyph = ui_kit::icons::kClear;
constexpr uint kBrowserGoGlyph = ui_kit::icons::kArrowForward;
constexpr uint kBrowserReloadGlyph = ui_kit::icons::kRefresh;
constexpr uint kBrowserBackGlyph = ui_kit::icons::kArrowBack;
constexpr uint kBrowserForwardGlyph = ui_kit::icons::kArrowForward;

QToolButton* browserButton(uint codepoint, const char* name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoRaise(true);
    button->setFont(ui_kit::MaterialIcons::font(kBrowserButtonGlyph));
    // A code without a glyph leaves the button blank.
    button->setText(ui_kit::MaterialIcons::glyph(codepoint).value_or(QString()));
    return button;
}

// Made in a free function because the base constructor takes the body as an argument, before any
// member of the page is initialised.
QWidget* browserBody() {
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("webBrowserBody"));
    return body;
}

}  // namespace

WebBrowserPage::WebBrowserPage(QString initUrl, QWidget* parent)
    : AppPage(browserBody(), {}, parent) {
    setObjectName(QStringLiteral("webBrowserPage"));
    auto* column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QWidget(body());
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    field_ = new QLineEdit(kWebPageStartText, bar);
    field_->setObjectName(QStringLiteral("webAddressField"));
    field_->setFrame(false);
    field_->setStyleSheet(
        QStringLiteral("QLineEdit { background: white; color: black; border: none;"
                       " padding: %1px; }")
            .arg(kBrowserFieldPadding));
    row->addWidget(field_, 1);
    clear_ = browserButton(kBrowserClearGlyph, "webClearButton", bar);
    go_ = browserButton(kBrowserGoGlyph, "webGoButton", bar);
    reload_ = browserButton(kBrowserReloadGlyph, "webReloadButton", bar);
    back_ = browserButton(kBrowserBackGlyph, "webBackButton", bar);
    forward_ = browserButton(kBrowserForwardGlyph, "webForwardButton", bar);
    // Without a web view there is no history to move in.
    back_->setEnabled(false);
    forward_->setEnabled(false);
    for (auto* button : {clear_, go_, reload_, back_, forward_}) row->addWidget(button);
    column->addWidget(bar);
    divider_ = new QFrame(body());
    divider_->setObjectName(QStringLiteral("webAddressDivider"));
    divider_->setFixedHeight(1);
    column->addWidget(divider_);
    // The stretch takes the remaining height, which keeps the bar and the divider at the top.
    column->addStretch();

    connect(field_, &QLineEdit::returnPressed, this, [this] { openSearchInput(field_->text()); });
    connect(go_, &QToolButton::clicked, this, [this] { openSearchInput(field_->text()); });
    // Clicking a QToolButton does not take the keyboard focus by default, so the field stays
    // focused after a clear and typing can go on.
    connect(clear_, &QToolButton::clicked, field_, &QLineEdit::clear);
    // QLineEdit has no signal for gaining or losing focus, so the page watches the field's events.
    field_->installEventFilter(this);
    connect(&core::Translator::instance(), &core::Translator::changed, this,
            &WebBrowserPage::applyTexts);
    // Both calls set the first state, as no signal or focus event has come yet. They use the
    // field, all five buttons and the divider, so they must stay after the creation of these.
    applyTexts();
    followFocus();
    if (!initUrl.isEmpty()) openAddress(QUrl(initUrl));
}

void WebBrowserPage::applyTexts() {
    const auto& translator = core::Translator::instance();
    const QString hint = translator.translateFirstOf(
        {QStringLiteral("web_search_label"), QStringLiteral("search_label")});
    field_->setPlaceholderText(hint);
    field_->setAccessibleName(hint);
    const std::pair<QToolButton*, const char*> names[] = {{clear_, "web_clear"},
                                                          {go_, "web_go"},
                                                          {reload_, "web_reload"},
                                                          {back_, "web_back"},
                                                          {forward_, "web_forward"}};
    for (const auto& [button, key] : names) {
        const QString text = translator.translate(QString::fromLatin1(key));
        button->setToolTip(text);
        // The button's own text is an icon font character, which tells a screen reader nothing, so
        // the translated name is set as well.
        button->setAccessibleName(text);
    }
}

bool WebBrowserPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // Queued so that buttons are shown and hidden after Qt has finished moving the focus;
        // hiding a widget in the middle of that could move it again. followFocus reads the focus
        // when it runs, so several quick changes still end in the right state.
        QMetaObject::invokeMethod(this, &WebBrowserPage::followFocus, Qt::QueuedConnection);
    }
    // The event is passed on and not consumed, so the field still does its own focus handling.
    return AppPage::eventFilter(watched, event);
}

// Shows one of two button sets: clear and go while the field is being edited, reload, back and
// forward otherwise. The divider takes the accent colour during editing.
void WebBrowserPage::followFocus() {
    const bool focused = field_->hasFocus();
    clear_->setVisible(focused);
    go_->setVisible(focused);
    reload_->setVisible(!focused);
    back_->setVisible(!focused);
    forward_->setVisible(!focused);
    const QColor line = focused ? ui_kit::currentTheme().accentColor() : QColor(0xE0, 0xE0, 0xE0);
    // QColor::name() gives the "#rrggbb" form that style sheets accept, here "#e0e0e0" for the
    // unfocused grey.
    divider_->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(line.name()));
}

void WebBrowserPage::openSearchInput(const QString& text) {
    openAddress(resolveSearchInput(text));
    // Losing the focus also brings back the other button set, through eventFilter and followFocus.
    field_->clearFocus();
    // Another child of the page may hold the focus instead of the field; focusWidget() is null
    // when none does.
    if (QWidget* focused = focusWidget()) focused->clearFocus();
}

void WebBrowserPage::openAddress(const QUrl& address) {
    const QString scheme = address.scheme().toLower();
    // Non-web schemes such as "tel" pass the first test, and http and https, which isNonWebScheme
    // counts as web, are let through by name.
    const bool external = isNonWebScheme(address) || scheme == QLatin1String("http") ||
                          scheme == QLatin1String("https");
    // The other web schemes (file, data, javascript, about, chrome) would need the web view.
    if (!external) return;
    // Recorded before the opening starts, so the list shows what was attempted, whether or not it
    // succeeded.
    handedOn_.append(address);
    // The coroutine captures nothing from the page, so the page may be destroyed while the link is
    // still opening.
    core::spawnGuarded([](QString link) -> QCoro::Task<> {
        const bool opened = co_await openLink(std::move(link));
        Q_UNUSED(opened);
    }(address.toString()));
}

}  // namespace kestro::engagement
