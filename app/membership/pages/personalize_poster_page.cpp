/*
 * Shows a foldable card in which the user edits a poster's signature and message. The header's
 * toggled signal drives setExpanded, which shows or hides the content. Each edit runs changed(),
 * which updates the clear buttons and calls the owner's onChange, except while setTexts writes
 * both fields. The page does not restore texts itself: the reset button hands that to onReset, and
 * the owner reads the current values through signature() and message().
 */
#include "app/membership/pages/personalize_poster_page.h"

#include "app/core/config/translator.h"
#include "app/membership/poster_template.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/plain_text.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestro::membership {

namespace {

constexpr uint kPersonalizeIcon = ui_kit::icons::kEditOutlined;
constexpr int kPersonalizeIconSize = 20;
constexpr uint kPersonalizeClearIcon = ui_kit::icons::kClose;
constexpr int kPersonalizeClearSize = 18;
constexpr int kPersonalizeMessageLines = 5;
constexpr double kPersonalizeSubtitleOpacity = 0.7;
constexpr double kPersonalizeFieldOpacity = 0.87;
constexpr int kPersonalizeMargin = 16;

// With emptyFallback a text that is not translated comes back empty, and callers use that to leave
// out optional parts. Without it the translator's own fallback applies, so a required text still
// shows something.
QString personalizeText(const QString& kind, const char* key, bool emptyFallback) {
    core::TranslateOptions options;
    if (emptyFallback) options.fallback = QString();
    return core::Translator::instance().translateFirstOf(posterTextKeys(kind, QLatin1String(key)),
                                                         options);
}

QToolButton* personalizeClearButton(const char* objectName, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(objectName));
    button->setFont(ui_kit::MaterialIcons::font(kPersonalizeClearSize));
    // A missing glyph leaves the button blank, but its tooltip and accessible name below still say
    // what it does.
    button->setText(ui_kit::MaterialIcons::glyph(kPersonalizeClearIcon).value_or(QString()));
    const QString name =
        core::Translator::instance().translate(QStringLiteral("poster_clear_field"));
    button->setToolTip(name);
    button->setAccessibleName(name);
    button->setAutoRaise(true);
    return button;
}

// The type is the style sheet selector, such as "QLineEdit". The four strings fill %1 to %4 in one
// call; the radius then takes the lowest marker left, %5.
QString personalizeFieldStyle(const char* type) {
    QColor text(Qt::black);
    text.setAlphaF(kPersonalizeFieldOpacity);
    const auto decoration = ui_kit::themedInputDecoration(ui_kit::currentTheme(), QString());
    return QStringLiteral(
               "%1 { color: %2; background: %3; border: 1px solid %4; border-radius: %5px; }")
        .arg(QLatin1String(type), ui_kit::cssColor(text), ui_kit::cssColor(decoration.fill),
             ui_kit::cssColor(decoration.border))
        .arg(decoration.radius);
}

}  // namespace

PersonalizePosterPage::PersonalizePosterPage(PersonalizePosterOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
    setObjectName(QStringLiteral("personalizePoster"));
    const auto& theme = ui_kit::currentTheme();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("personalizePosterCard"));
    card->setStyleSheet(
        QStringLiteral("#personalizePosterCard { background: %1; border-radius: 8px; }")
            .arg(ui_kit::cssColor(theme.cardColor())));
    outer->addWidget(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(kPersonalizeMargin, kPersonalizeMargin / 2, kPersonalizeMargin,
                               kPersonalizeMargin / 2);

    auto* tile = new QHBoxLayout;
    // The label can be null; the titles then take the whole row.
    if (auto* icon = ui_kit::MaterialIcons::label(kPersonalizeIcon, kPersonalizeIconSize,
                                                  theme.accentColor(), card)) {
        tile->addWidget(icon, 0, Qt::AlignTop);
    }
    auto* titles = new QVBoxLayout;
    header_ = new QToolButton(card);
    header_->setObjectName(QStringLiteral("personalizePosterHeader"));
    header_->setText(personalizeText(options_.kind, "personalize_title", false));
    header_->setAccessibleName(header_->text());
    header_->setCheckable(true);
    header_->setAutoRaise(true);
    header_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    const auto heading = ui_kit::headingTextStyle(theme);
    header_->setFont(ui_kit::appFont(heading.pixelSize, heading.weight));
    titles->addWidget(header_, 0, Qt::AlignLeft);
    const QString subtitleText = personalizeText(options_.kind, "personalize_subtitle", true);
    // The subtitle is optional: without a translation no label is created, and so no empty line
    // appears.
    if (!subtitleText.isEmpty()) {
        auto* subtitle = ui_kit::plainLabel(subtitleText, card);
        subtitle->setObjectName(QStringLiteral("personalizePosterSubtitle"));
        subtitle->setWordWrap(true);
        QColor color = theme.textColor();
        color.setAlphaF(kPersonalizeSubtitleOpacity);
        ui_kit::TextStyle{12, QFont::Normal, color}.applyTo(subtitle);
        titles->addWidget(subtitle);
    }
    tile->addLayout(titles, 1);
    column->addLayout(tile);
    content_ = buildContent();
    column->addWidget(content_);
    // Starts folded, which matches the unchecked state of a new header button.
    content_->setVisible(false);
    connect(header_, &QToolButton::toggled, this, &PersonalizePosterPage::setExpanded);
    // Needs the fields and clear buttons made by buildContent. Texts passed in through the options
    // did not go through changed(), so the buttons are set here for the first time.
    refreshClearButtons();
}

QWidget* PersonalizePosterPage::buildContent() {
    const auto& theme = ui_kit::currentTheme();
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("personalizePosterContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    // Headings ask for a visible fallback, notes for an empty one. An empty text creates no label
    // and returns null, which callers that use the result have to check.
    const auto addLabel = [&](const char* key, const char* objectName, bool heading) {
        const QString text = personalizeText(options_.kind, key, !heading);
        if (text.isEmpty()) return static_cast<QLabel*>(nullptr);
        auto* label = ui_kit::plainLabel(text, content);
        label->setObjectName(QLatin1String(objectName));
        label->setWordWrap(true);
        if (heading)
            ui_kit::headingTextStyle(theme).applyTo(label);
        else
            ui_kit::secondaryTextStyle(theme).applyTo(label);
        column->addWidget(label);
        return label;
    };

    auto* signatureLabel = addLabel("signature_label", "posterSignatureLabel", true);
    auto* signatureRow = new QHBoxLayout;
    // The starting text goes in before textChanged is connected further down, so opening the page
    // does not count as an edit. The message field does the same.
    signature_ = new QLineEdit(options_.signature, content);
    signature_->setObjectName(QStringLiteral("posterSignatureEdit"));
    signature_->setPlaceholderText(personalizeText(options_.kind, "placeholder_signature", true));
    signature_->setStyleSheet(personalizeFieldStyle("QLineEdit"));
    if (signatureLabel) signatureLabel->setBuddy(signature_);
    // Falls back to the placeholder, which therefore has to be set before this line.
    signature_->setAccessibleName(signatureLabel ? signatureLabel->text()
                                                 : signature_->placeholderText());
    signatureRow->addWidget(signature_, 1);
    clearSignature_ = personalizeClearButton("posterSignatureClear", content);
    signatureRow->addWidget(clearSignature_);
    column->addLayout(signatureRow);
    addLabel("signature_note", "posterSignatureNote", false);

    auto* messageLabel = addLabel("msg_label", "posterMessageLabel", true);
    auto* messageRow = new QHBoxLayout;
    message_ = new QPlainTextEdit(options_.message, content);
    message_->setObjectName(QStringLiteral("posterMessageEdit"));
    message_->setPlaceholderText(personalizeText(options_.kind, "placeholder_msg", true));
    message_->setStyleSheet(personalizeFieldStyle("QPlainTextEdit"));
    // Tab moves on to the next control and does not insert a tab character, so the keyboard can
    // leave the field.
    message_->setTabChangesFocus(true);
    const int lineHeight = message_->fontMetrics().lineSpacing();
    // Room for five lines plus 16 pixels: a line spacing of 18 gives 18 * 5 + 16 = 106.
    message_->setFixedHeight(lineHeight * kPersonalizeMessageLines + 2 * kPersonalizeMargin / 2);
    message_->setAccessibleName(messageLabel ? messageLabel->text() : message_->placeholderText());
    messageRow->addWidget(message_, 1);
    clearMessage_ = personalizeClearButton("posterMessageClear", content);
    messageRow->addWidget(clearMessage_, 0, Qt::AlignTop);
    column->addLayout(messageRow);
    addLabel("msg_note", "posterMessageNote", false);

    auto* resetRow = new QHBoxLayout;
    resetRow->addStretch(1);
    auto* reset =
        new QPushButton(core::Translator::instance().translate(QStringLiteral("reset")), content);
    reset->setObjectName(QStringLiteral("posterResetButton"));
    ui_kit::applyButtonStyle(reset, ui_kit::compactButtonStyle(theme));
    resetRow->addWidget(reset);
    column->addLayout(resetRow);

    // Enter in the signature moves on to the message.
    connect(signature_, &QLineEdit::returnPressed, this, [this] { message_->setFocus(); });
    connect(signature_, &QLineEdit::textChanged, this, &PersonalizePosterPage::changed);
    connect(message_, &QPlainTextEdit::textChanged, this, &PersonalizePosterPage::changed);
    // Clearing goes through textChanged like typing, so the owner is told and the button hides
    // itself.
    connect(clearSignature_, &QToolButton::clicked, this, [this] { signature_->clear(); });
    connect(clearMessage_, &QToolButton::clicked, this, [this] { message_->clear(); });
    connect(reset, &QPushButton::clicked, this, [this] {
        if (options_.onReset) options_.onReset();
        // onReset may be unset or may change the texts in its own way, so the buttons are matched
        // to whatever the fields hold now.
        refreshClearButtons();
    });
    return content;
}

QString PersonalizePosterPage::signature() const { return signature_->text(); }

QString PersonalizePosterPage::message() const { return message_->toPlainText(); }

void PersonalizePosterPage::setTexts(const QString& signature, const QString& message) {
    // Both setters can emit textChanged at once and so run changed(). The flag keeps onChange
    // quiet; otherwise the owner could be called between the two, with the new signature and the
    // old message.
    settingTexts_ = true;
    signature_->setText(signature);
    message_->setPlainText(message);
    settingTexts_ = false;
    // Done regardless of the signals, since QLineEdit emits none when the text stays the same.
    refreshClearButtons();
}

// Asks for the content's own hidden flag. isVisible() would be false for unfolded content as long
// as the page itself is not on screen.
bool PersonalizePosterPage::isExpanded() const { return !content_->isHidden(); }

void PersonalizePosterPage::setExpanded(bool expanded) {
    content_->setVisible(expanded);
    // Keeps the header in step when the call comes from code and not from a click. setChecked
    // emits toggled and re-enters this method once; the states then agree and it ends there.
    if (header_->isChecked() != expanded) header_->setChecked(expanded);
}

void PersonalizePosterPage::refreshClearButtons() {
    clearSignature_->setVisible(!signature_->text().isEmpty());
    clearMessage_->setVisible(!message_->toPlainText().isEmpty());
}

void PersonalizePosterPage::changed() {
    refreshClearButtons();
    if (!settingTexts_ && options_.onChange) options_.onChange();
}

}  // namespace kestro::membership
