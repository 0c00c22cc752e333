/*
 * Suggests mail domains while an address is typed and completes it on request. Each text change
 * recomputes suggestions_ and shows or hides a floating list to match, while an event filter on
 * the line edit handles Enter, the arrows and Escape. The list belongs to the window, not to the
 * field, so it can reach beyond the field's edges; in return the field must move it along and
 * delete it. List rows and suggestions_ share their order, which lets submit turn the highlighted
 * row into a domain.
 */
#include "app/account/widgets/email_field.h"

#include "app/account/email_domains.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace kestro::account {

namespace {

constexpr int kEmailListMaxWidth = 150;
// Four rows of 28 pixels, with the list's frame counted in; more rows have to be scrolled.
constexpr int kEmailListMaxHeight = 112;
constexpr int kEmailRowHeight = 28;
constexpr int kEmailRowTextPixels = 14;

// Alpha is written as a fraction with three decimals, so an alpha of 18 out of 255 becomes 0.071.
QString emailListCss(const QColor& color) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

bool isEmailEnterKey(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select;
}

}  // namespace

EmailField::EmailField(EmailFieldOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), edit_(new QLineEdit(this)) {
    setObjectName(QStringLiteral("emailFieldBox"));
    edit_->setObjectName(QStringLiteral("email_field"));
    edit_->setAccessibleName(options_.hint);
    edit_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    domains_ = emailDomainWhitelist();
    const auto decoration = ui_kit::themedInputDecoration(ui_kit::currentTheme(), options_.hint,
                                                          std::nullopt, options_.readOnly);
    // placeSuggestions measures from this box, so it has to exist before textChanged is connected.
    box_ = ui_kit::decoratedField(edit_, decoration, options_.suffix);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(box_);
    // The filter sees keys before the line edit does, which is what lets eventFilter keep some of
    // them from it.
    edit_->installEventFilter(this);
    connect(edit_, &QLineEdit::textChanged, this, &EmailField::onTextChanged);
}

// If the window has already destroyed the list, the QPointer is null and the delete does nothing.
EmailField::~EmailField() {
    // The list floats in the window, which outlives the field.
    delete list_.data();
}

QString EmailField::text() const { return edit_->text(); }

void EmailField::setText(const QString& text) { edit_->setText(text); }

bool EmailField::suggestionsShown() const { return list_ && list_->isVisible(); }

int EmailField::highlightedRow() const { return suggestionsShown() ? list_->currentRow() : -1; }

// The page's callback runs first, so suggestions() still belongs to the previous text while it
// runs. Text set through setText arrives here too and can open the list, except in a read-only
// field.
void EmailField::onTextChanged(const QString& text) {
    if (options_.onChanged) options_.onChanged(text);
    suggestions_ = emailSuggestions(text, domains_);
    if (suggestions_.isEmpty() || edit_->isReadOnly()) {
        hideSuggestions();
    } else {
        showSuggestions();
    }
}

bool EmailField::eventFilter(QObject* watched, QEvent* event) {
    if (watched != edit_) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::FocusOut) {
        // The event is still passed on below, as the line edit needs it for its own focus
        // handling.
        hideSuggestions();
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (isEmailEnterKey(key)) {
            submit();
            // Enter is consumed even when nothing was completed, so the line edit emits no
            // returnPressed and submit is the one path for it.
            return true;
        }
        if (suggestionsShown() && (key == Qt::Key_Down || key == Qt::Key_Up)) {
            moveHighlight(key == Qt::Key_Down ? 1 : -1);
            return true;
        }
        // Escape is taken only while the list is open; otherwise it goes on to the line edit as
        // usual.
        if (suggestionsShown() && key == Qt::Key_Escape) {
            hideSuggestions();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void EmailField::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (suggestionsShown()) placeSuggestions();
}

void EmailField::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (suggestionsShown()) placeSuggestions();
}

// highlightedRow gives -1 while the list is hidden, so Enter then submits the text instead of
// completing it.
void EmailField::submit() {
    const int row = highlightedRow();
    if (row >= 0 && row < suggestions_.size()) {
        complete(suggestions_.at(row));
        return;
    }
    if (options_.onSubmitted) options_.onSubmitted(edit_->text());
}

// The domain may refer into suggestions_, which setText replaces by way of onTextChanged, so it
// must not be read after that call.
void EmailField::complete(const QString& domain) {
    edit_->setText(completedEmail(edit_->text(), domain));
    edit_->setCursorPosition(static_cast<int>(edit_->text().size()));
    edit_->setFocus(Qt::OtherFocusReason);
}

// Creates the list at first use and again if the field has since moved to another window, because
// the list's position is worked out in its parent's coordinates.
QListWidget* EmailField::ensureList() {
    QWidget* host = window();
    if (list_ && list_->parentWidget() == host) return list_;
    delete list_.data();
    auto* list = new QListWidget(host);
    list->setObjectName(QStringLiteral("email_suggestions"));
    // A list that took focus on a click would cause a FocusOut in the line edit, which hides the
    // list before the click is complete.
    list->setFocusPolicy(Qt::NoFocus);
    list->setAccessibleName(options_.hint);
    list->setUniformItemSizes(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setFont(ui_kit::appFont(kEmailRowTextPixels));
    const ui_kit::AppTheme& theme = ui_kit::currentTheme();
    list->setStyleSheet(
        QStringLiteral("QListWidget { background: %1; color: %2; border: none; }"
                       " QListWidget::item { height: %3px; padding: 0 8px; color: %2; }"
                       " QListWidget::item:selected { background: %4; color: %2; }")
            .arg(emailListCss(theme.surfaceColor()), emailListCss(theme.textColor()))
            .arg(kEmailRowHeight)
            .arg(emailListCss(theme.focusColor())));
    // The text is copied out of the item before complete runs, since the text change may clear the
    // list and destroy the item.
    connect(list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { complete(item->text()); });
    list_ = list;
    return list;
}

void EmailField::showSuggestions() {
    QListWidget* list = ensureList();
    list->clear();
    list->addItems(suggestions_);
    // Each text change puts the highlight back on the first row, so Enter right after typing
    // completes the first domain.
    list->setCurrentRow(0);
    placeSuggestions();
    list->show();
    // Puts the list above its sibling widgets in the window, which could otherwise cover it.
    list->raise();
}

void EmailField::hideSuggestions() {
    if (list_) list_->hide();
}

void EmailField::placeSuggestions() {
    if (!list_) return;
    QWidget* host = list_->parentWidget();
    const QPoint below = box_->mapTo(host, QPoint(0, box_->height()));
    const int rows = static_cast<int>(suggestions_.size());
    const int frame = 2 * list_->frameWidth();
    // The width is the least of 150, the box and the room up to the window's right edge: a box
    // starting at 300 in a window 400 wide gets at most 100. The room can be negative, hence the
    // floor of 0 below.
    const int width = std::min({kEmailListMaxWidth, box_->width(), host->width() - below.x()});
    list_->setGeometry(below.x(), below.y(), std::max(width, 0),
                       std::min(rows * kEmailRowHeight + frame, kEmailListMaxHeight));
}

// Needs an existing list, which eventFilter ensures by checking suggestionsShown first. Adding the
// row count keeps the remainder from going negative: with four rows, up from row 0 gives (0 - 1 +
// 4) % 4 = 3, and down from row 3 gives 0.
void EmailField::moveHighlight(int step) {
    const int rows = list_->count();
    if (rows == 0) return;
    const int row = (list_->currentRow() + step + rows) % rows;
    list_->setCurrentRow(row);
    // Once the frame is laid out, the highlighted row is brought to the middle of the list.
    QPointer<QListWidget> list(list_);
    // The list may be refilled with fewer rows before the timer fires, so the row is checked
    // again.
    QTimer::singleShot(0, list, [list, row] {
        if (list && row < list->count()) {
            list->scrollToItem(list->item(row), QAbstractItemView::PositionAtCenter);
        }
    });
}

EmailField* emailField(EmailFieldOptions options, QWidget* parent) {
    return new EmailField(std::move(options), parent);
}

}  // namespace kestro::account
