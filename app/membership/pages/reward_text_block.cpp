/*
 * Supplies text blocks whose content may come from the server, choosing between an HTML widget and
 * a plain label by looking at the text itself.
 */
#include "app/membership/pages/reward_text_block.h"

#include "app/core/config/translator.h"
#include "app/engagement/html_content.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/html_paragraph.h"
#include "app/ui_kit/html_style.h"
#include "app/ui_kit/plain_text.h"

#include <QLabel>

namespace kestro::membership {

namespace {
constexpr int kRewardTextSize = 16;
}  // namespace

// Callers test the result for emptiness to leave out a heading or switch to other rules, so a
// missing text must not come back as its key.
QString optionalRewardText(const char* key) {
    return core::Translator::instance().translateOrEmpty(QString::fromLatin1(key));
}

// Size, colour and alignment are set in both branches, so a change to one needs the same change in
// the other. The object names differ and tell which branch was taken.
QWidget* rewardTextBlock(const QString& text, bool centred, const QColor& color, QWidget* parent) {
    if (ui_kit::looksLikeHtml(text)) {
        ui_kit::HtmlStyle body = ui_kit::paragraphBodyStyle(color);
        body.fontSize = ui_kit::HtmlFontSize{static_cast<double>(kRewardTextSize), false};
        body.textAlign = centred ? ui_kit::HtmlTextAlign::Center : ui_kit::HtmlTextAlign::Left;
        auto* html = new engagement::HtmlContent(
            text, ui_kit::HtmlStyleMap{{QStringLiteral("body"), body}}, true, parent);
        html->setObjectName(QStringLiteral("rewardHtml"));
        return html;
    }
    auto* label = ui_kit::plainLabel(text, parent);
    label->setObjectName(QStringLiteral("rewardText"));
    label->setWordWrap(true);
    label->setAlignment(centred ? Qt::AlignHCenter : Qt::AlignLeft);
    ui_kit::TextStyle{kRewardTextSize, QFont::Normal, color}.applyTo(label);
    return label;
}

}  // namespace kestro::membership
