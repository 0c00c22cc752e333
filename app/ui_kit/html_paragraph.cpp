/*
 * Shows server markup in a paragraph widget and decides whether a text is markup at all. The
 * constructor asks the kit environment for a view and falls back to a plain label, so view_ is set
 * either way. The check for markup stands apart from the widget: the constructor does not call it,
 * so callers choose first.
 */
#include "app/ui_kit/html_paragraph.h"

#include "app/core/base/app_log.h"
#include "app/core/base/execution_context.h"
#include "app/service/html_text.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/html_style.h"
#include "app/ui_kit/kit_environment.h"
#include "app/ui_kit/plain_text.h"

#include <QLabel>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace kestro::ui_kit {

namespace {
const core::Logger htmlParagraphLog("HtmlParagraph");
// Quoted parts are matched whole, so a ">" inside quotes does not end the tag. "a</b>" matches,
// "a<br>" does not.
const QString kDefaultPattern = QStringLiteral(R"(</("[^"]*"|'[^']*'|[^'">])*>)");
constexpr int kPlainParagraphSize = 16;
const core::ContextValue<bool> plainParagraphNoted{false};

// Without the app's HTML view the words are still shown, as plain text.
QWidget* plainParagraph(const QString& html, const QColor& color) {
    // exchange sets the flag and returns its earlier value, so later paragraphs in the same
    // context do not log again.
    if (!std::exchange(plainParagraphNoted.ref(), true)) {
        htmlParagraphLog.warning(QStringLiteral("no HTML view is set: markup shown as plain text"));
    }
    auto* label = ui_kit::plainLabel(service::htmlTextContent(html));
    label->setWordWrap(true);
    TextStyle{kPlainParagraphSize, QFont::Normal, color}.applyTo(label);
    return label;
}

}  // namespace

HtmlParagraph::HtmlParagraph(const QString& html, const QColor& color, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("htmlParagraph"));
    const auto& makeView = kitEnvironment().htmlView;
    view_ = makeView ? makeView(html, {{QStringLiteral("body"), paragraphBodyStyle(color)}}, this)
                     : nullptr;
    // Covers both an unset hook and a hook that returns null, as the default one does.
    if (!view_) view_ = plainParagraph(html, color);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

bool looksLikeHtml(const QString& text) {
    // An absent value and an empty one differ: absent means the built-in pattern, while an empty
    // one makes every text plain.
    QString patternText = kitEnvironment()
                              .remoteConfigValue(QStringLiteral("html_check_regex"))
                              .value_or(kDefaultPattern);
    if (text.isEmpty() || patternText.isEmpty()) return false;
    QRegularExpression pattern(patternText);
    // A pattern that does not compile would match nothing, so the built-in one takes over.
    if (!pattern.isValid()) {
        htmlParagraphLog.warning(
            QStringLiteral("html_check_regex does not compile; built-in pattern used"));
        pattern = QRegularExpression(kDefaultPattern);
    }
    return pattern.match(text).hasMatch();
}

}  // namespace kestro::ui_kit
