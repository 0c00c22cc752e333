/*
 * Builds a message card and turns the way it is closed into a result. The AppDialog constructor
 * centres a frame, fills it with the column made by buildContent() and, if asked, lays a close
 * cross over it. showAppDialog() presents the dialog and waits: the dismiss button closes it with
 * true, the cross with no value, and the caller receives either true or nothing. dialogFrame()
 * stands apart from this and puts a ready-made view into a similar white box on large screens.
 */
#include "app/ui_kit/app_dialog.h"

#include "app/core/config/translator.h"
#include "app/core/routing/navigator.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/edge_hint_scroll_view.h"
#include "app/ui_kit/html_paragraph.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/kit_environment.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/plain_text.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestro::ui_kit {

namespace {

constexpr int kLargeScreenWidth = 400;
constexpr int kFrameBoxSide = 415;
constexpr int kContentSpacing = 20;
constexpr uint kCloseIcon = icons::kCloseOutlined;
constexpr int kCloseSize = 30;
constexpr int kCloseSpacing = 10;
constexpr int kParagraphSize = 16;
constexpr int kDividerHeight = 40;
constexpr int kDividerThickness = 2;
constexpr int kButtonHeight = 50;
constexpr int kCheckboxLabelSize = 14;

// A row that flips its checkbox wherever it is tapped.
class CheckboxRow : public QWidget {
public:
    CheckboxRow(bool initial, const QString& label, std::function<void(bool)> changed,
                QWidget* parent)
        : QWidget(parent), changed_(std::move(changed)) {
        setObjectName(QStringLiteral("dialogCheckboxRow"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 10, 0, 10);
        row->addStretch();
        box_ = new QCheckBox(this);
        box_->setObjectName(QStringLiteral("dialogCheckbox"));
        box_->setChecked(initial);
        // The label beside the box is a separate widget; the box carries its text as its name.
        box_->setAccessibleName(label);
        row->addWidget(box_);
        auto* text = ui_kit::plainLabel(label, this);
        TextStyle{kCheckboxLabelSize, QFont::Normal, QColor::fromRgba(0xFF000000)}.applyTo(text);
        row->addWidget(text);
        row->addStretch();
        // Connected after setChecked(), so the initial value is not reported as a change by the
        // user.
        connect(box_, &QCheckBox::toggled, this, [this](bool on) { changed_(on); });
    }

protected:
    // A click on the box itself is consumed by the box and does not arrive here, so it is not
    // flipped twice. Both ways end in the box's toggled signal, which calls changed_.
    void mouseReleaseEvent(QMouseEvent* event) override {
        box_->toggle();
        event->accept();
    }

private:
    QCheckBox* box_;
    std::function<void(bool)> changed_;
};

// The holder is taller than the line so that it brings its own spacing: 40 high with a line of 2
// in the middle leaves 19 above and 19 below.
QFrame* divider(const QColor& color, QWidget* parent) {
    auto* holder = new QFrame(parent);
    holder->setObjectName(QStringLiteral("paragraphDivider"));
    holder->setFixedHeight(kDividerHeight);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* line = new QFrame(holder);
    line->setFixedHeight(kDividerThickness);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(color.name(QColor::HexArgb)));
    layout->addWidget(line, 0, Qt::AlignVCenter);
    return holder;
}

}  // namespace

AppDialog::AppDialog(AppDialogOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), hasClose_(options_.showClose) {
    setObjectName(QStringLiteral("appDialog"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kDialogInsetX, kDialogInsetY, kDialogInsetX, kDialogInsetY);
    outer->addStretch();

    frame_ = new QFrame(this);
    frame_->setObjectName(QStringLiteral("dialogFrame"));
    // With a progress icon the card has no background of its own, and buildContent() switches the
    // paragraphs to white to match. The #dialogFrame selector relies on the object name set above
    // and keeps the style off the child widgets.
    frame_->setStyleSheet(options_.iconIsProgress
                              ? QStringLiteral("#dialogFrame { background: transparent; }")
                              : QStringLiteral("#dialogFrame { background: #FFFFFF;"
                                               " border-radius: 12px; }"));
    DialogOverlay::markCard(frame_);
    if (kitEnvironment().isLargeScreen()) frame_->setMaximumWidth(kLargeScreenWidth);
    auto* frameLayout = new QVBoxLayout(frame_);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->addWidget(new EdgeHintScrollView(kContentSpacing, buildContent(), frame_));
    // The frame takes the width left by the inset, up to its maximum; the rest is shared
    // by both sides.
    auto* row = new QHBoxLayout;
    row->addStretch(0);
    row->addWidget(frame_, 1);
    row->addStretch(0);
    outer->addLayout(row);
    outer->addStretch();

    // The cross belongs to the frame but to no layout, so it can overlap the content; placeClose()
    // has to position it.
    if (hasClose_) {
        auto* close = new QToolButton(frame_);
        close->setObjectName(QStringLiteral("dialogCloseButton"));
        close->setFont(MaterialIcons::font(kCloseSize));
        close->setText(MaterialIcons::glyph(kCloseIcon).value_or(QStringLiteral("×")));
        const QString closeName =
            core::Translator::instance().translate(QStringLiteral("dialog_close"));
        close->setToolTip(closeName);
        close->setAccessibleName(closeName);
        close->setStyleSheet(QStringLiteral(
            "QToolButton { color: #000000; background: transparent; border: none;"
            " padding: 10px; border-radius: 35px; }"
            " QToolButton:hover, QToolButton:pressed { background: rgba(0,0,0,0.07); }"));
        connect(close, &QToolButton::clicked, this,
                [this] { DialogOverlay::closeFrom(this, std::nullopt); });
        close_ = close;
    }
}

// The message comes first, then the paragraphs in their order. A missing or empty message is left
// out, so it causes no divider; the entries of paragraphs are not filtered.
QStringList AppDialog::paragraphsOf(const AppDialogOptions& options) {
    QStringList paragraphs;
    if (options.message && !options.message->isEmpty()) paragraphs.append(*options.message);
    paragraphs += options.paragraphs;
    return paragraphs;
}

QWidget* AppDialog::buildContent() {
    const AppTheme& theme = currentTheme();
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("dialogContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Custom widgets replace the whole column: icon, title, paragraphs, dismiss button, checkbox
    // and footer are all skipped, whatever the other options say.
    if (!options_.customContent.empty()) {
        for (QWidget* widget : options_.customContent) column->addWidget(widget);
        return content;
    }
    if (options_.icon) {
        column->addSpacing(10);
        column->addWidget(options_.icon, 0, Qt::AlignHCenter);
        column->addSpacing(30);
    }
    if (options_.title && !options_.title->isEmpty()) {
        auto* title = ui_kit::plainLabel(*options_.title, content);
        title->setObjectName(QStringLiteral("dialogTitle"));
        title->setWordWrap(true);
        title->setAlignment(Qt::AlignHCenter);
        TextStyle{kDialogTitleSize, QFont::Bold, options_.titleColor.value_or(theme.accentColor())}
            .applyTo(title);
        column->addWidget(title);
    }
    const QStringList paragraphs = paragraphsOf(options_);
    if (!paragraphs.isEmpty()) {
        column->addSpacing(10);
        const QColor color = QColor::fromRgba(options_.iconIsProgress ? 0xFFFFFFFF : 0xFF000000);
        for (qsizetype i = 0; i < paragraphs.size(); ++i) {
            // Dividers stand only between paragraphs: a message and two paragraphs give three
            // texts and two dividers.
            if (i > 0) column->addWidget(divider(theme.accentColor(), content));
            QWidget* paragraph = nullptr;
            // textAlign reaches only the plain labels; an HTML paragraph is given just its text
            // and colour.
            if (looksLikeHtml(paragraphs[i])) {
                paragraph = new HtmlParagraph(paragraphs[i], color, content);
            } else {
                auto* label = ui_kit::plainLabel(paragraphs[i], content);
                label->setWordWrap(true);
                label->setAlignment(options_.textAlign);
                TextStyle{kParagraphSize, QFont::Normal, color}.applyTo(label);
                paragraph = label;
            }
            paragraph->setObjectName(QStringLiteral("dialogParagraph"));
            column->addWidget(paragraph);
        }
    }
    if (!options_.hideButton) {
        column->addSpacing(20);
        auto* button = new QPushButton(content);
        button->setObjectName(QStringLiteral("popup_dismiss_button"));
        button->setText(options_.buttonLabel.value_or(core::Translator::instance().translate(
            QStringLiteral("popup_dismiss"), QStringLiteral("OK"))));
        ButtonStyle style =
            themedButtonStyle(theme, options_.fullWidthButton ? ButtonStyle::kFullWidth : 0,
                              kButtonHeight, defaultButtonShape(theme));
        style.padding = QMargins(20, 0, 20, 0);
        applyButtonStyle(button, style);
        button->setFont(appFont(kDialogButtonLabelSize, QFont::Bold));
        connect(button, &QPushButton::clicked, this,
                [this] { DialogOverlay::closeFrom(this, QVariant(true)); });
        // An empty alignment lets the button fill the column's width, while AlignHCenter keeps it
        // at its preferred width in the middle.
        column->addWidget(button, 0, options_.fullWidthButton ? Qt::Alignment() : Qt::AlignHCenter);
    }
    // All three options are needed for the row to appear. CheckboxRow calls its callback without
    // testing it, and calling an empty std::function throws.
    if (options_.checkboxValue && options_.checkboxLabel && options_.onCheckboxChanged) {
        column->addWidget(new CheckboxRow(*options_.checkboxValue, *options_.checkboxLabel,
                                          options_.onCheckboxChanged, content));
    }
    if (options_.footer) {
        column->addSpacing(20);
        column->addWidget(options_.footer);
    }
    return content;
}

// Puts the cross in the frame's top right corner. Its size is settled first because x depends on
// it: a frame 400 wide and a cross 50 wide give x = 400 - 50 - 10 = 340, with y = 10. Raising it
// keeps the scroll view from covering it. Without showClose there is no cross and nothing happens.
void AppDialog::placeClose() {
    if (!close_) return;
    close_->adjustSize();
    close_->move(frame_->width() - close_->width() - kCloseSpacing, kCloseSpacing);
    close_->raise();
}

// The cross is placed twice, at once and again from the event queue. The queued call has the
// dialog as its context object, so Qt drops it if the dialog is destroyed first.
void AppDialog::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeClose();
    // The frame's own size changes after layout; place the cross once that has happened.
    QMetaObject::invokeMethod(
        this, [this] { placeClose(); }, Qt::QueuedConnection);
}

QCoro::Task<std::optional<bool>> showAppDialog(core::Navigator& navigator, AppDialogOptions options,
                                               DialogPresentation presentation) {
    auto* dialog = new AppDialog(std::move(options));
    const auto result = co_await DialogOverlay::present(navigator, dialog, presentation);
    // The caller never gets false: a close without a value and a close with a value that converts
    // to false both come back as nullopt.
    if (result && result->toBool()) co_return true;
    co_return std::nullopt;
}

// On other screens the view itself is returned, so a caller cannot count on getting a new widget.
// On large ones the layout makes the view a child of the box, which is then deleted together with
// it. The box has no parent yet; the caller must give it one or delete it.
QWidget* dialogFrame(QWidget* view) {
    if (!kitEnvironment().isLargeScreen()) return view;
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("dialogFrameBox"));
    box->setMaximumSize(kFrameBoxSide, kFrameBoxSide);
    DialogOverlay::markCard(box);
    box->setStyleSheet(
        QStringLiteral("#dialogFrameBox { background: #FFFFFF; border-radius: 12px; }"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    return box;
}

}  // namespace kestro::ui_kit
