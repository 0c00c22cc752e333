/*
 * Provides the card that the account sections are built on: title, toggle button, current value, a
 * form that opens and closes, and a description. A subclass fills formLayout() in its constructor
 * and calls finishFrame() last; from then on state changes go through render(), which also runs
 * when the user model changes. The busy flag and the progress animations tell whether a request is
 * running, and the generation number lets a late reply see that the section was reset in between.
 * Dialogs are opened without being awaited.
 */
#include "app/account/pages/account_section.h"

#include "app/account/constants.h"
#include "app/account/user_model.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/page_presence.h"
#include "app/service/api_result.h"
#include "app/ui_kit/app_dialog.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/plain_text.h"
#include "app/ui_kit/theme_images.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace kestro::account {

namespace {

constexpr int kSectionTitleSize = 16;
constexpr int kSectionToggleSize = 14;
constexpr int kSectionValueSize = 14;
constexpr int kSectionDescriptionSize = 12;
constexpr int kSectionToggleMinWidth = 50;
constexpr int kSectionToggleMinHeight = 40;
constexpr int kSectionProgressMs = 1000;
constexpr int kSectionPadding = 16;

QString sectionText(const QString& key) { return core::Translator::instance().translate(key); }

QFont sectionFont(int pixelSize, bool bold) {
    QFont font;
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QWidget* sectionErrorImage() {
    const auto& theme = ui_kit::currentTheme();
    return theme.isDark() ? ui_kit::themedErrorImage() : theme.errorImage(nullptr);
}

}  // namespace

// Does not call render(): that would reach the pure virtual currentValue() before the subclass
// exists. The first render is left to finishFrame().
AccountSection::AccountSection(UserModel* model, const QString& title, QWidget* parent)
    : QFrame(parent), model_(model) {
    setObjectName(QStringLiteral("accountSection"));
    setFrameShape(QFrame::StyledPanel);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(kSectionPadding, kSectionPadding, kSectionPadding, kSectionPadding);
    auto* header = new QHBoxLayout;
    auto* heading = ui_kit::plainLabel(title, this);
    heading->setObjectName(QStringLiteral("sectionTitle"));
    heading->setFont(sectionFont(kSectionTitleSize, true));
    header->addWidget(heading, 1);
    toggle_ = new QPushButton(this);
    toggle_->setObjectName(QStringLiteral("sectionToggleButton"));
    toggle_->setFlat(true);
    toggle_->setFont(sectionFont(kSectionToggleSize, true));
    toggle_->setMinimumSize(kSectionToggleMinWidth, kSectionToggleMinHeight);
    header->addWidget(toggle_);
    column_->addLayout(header);
    value_ = ui_kit::plainLabel(this);
    value_->setObjectName(QStringLiteral("sectionValue"));
    value_->setFont(sectionFont(kSectionValueSize, false));
    column_->addWidget(value_);
    form_ = new QWidget(this);
    form_->setObjectName(QStringLiteral("sectionForm"));
    formLayout_ = new QVBoxLayout(form_);
    formLayout_->setContentsMargins(0, 0, 0, 0);
    column_->addWidget(form_);
    connect(toggle_, &QPushButton::clicked, this, &AccountSection::onToggle);
    // render() is virtual, so a model change also refreshes what the subclass adds to it.
    if (model_) connect(model_, &UserModel::changed, this, &AccountSection::render);
}

// Called from the subclass constructor, this render() reaches that class's override, so the
// widgets the override touches must exist by now.
void AccountSection::finishFrame(const QString& description) {
    auto* line = ui_kit::plainLabel(description, this);
    line->setObjectName(QStringLiteral("sectionDescription"));
    line->setWordWrap(true);
    line->setFont(sectionFont(kSectionDescriptionSize, false));
    column_->addWidget(line);
    render();
}

void AccountSection::render() {
    toggle_->setText(editing_ ? sectionText(QStringLiteral("cancel"))
                              : sectionText(QStringLiteral("update")));
    value_->setText(currentValue());
    form_->setVisible(editing_);
}

// Closing by the toggle is a full reset: typed text is lost and replies still under way are
// outdated.
void AccountSection::onToggle() {
    if (editing_) {
        reset();
        return;
    }
    editing_ = true;
    render();
    QPointer<AccountSection> self(this);
    // Focus waits for the next turn of the event loop, after the form has been made visible. The
    // form may have been closed again by then, so editing_ is checked once more.
    QTimer::singleShot(0, this, [self] {
        if (self && self->editing_) self->focusFirstField();
    });
}

// The generation goes up first, so callbacks that compare it treat requests started earlier as
// stale. resetFields() comes before render(), which then shows the cleared state.
void AccountSection::reset() {
    ++generation_;
    stopAllProgress();
    editing_ = false;
    resetFields();
    render();
}

// The section is the animation's parent and deletes it; the list lets stopAllProgress() reach it.
QVariantAnimation* AccountSection::newProgress() {
    auto* progress = new QVariantAnimation(this);
    progress->setStartValue(0.0);
    progress->setEndValue(1.0);
    progress->setDuration(kSectionProgressMs);
    progress_.append(progress);
    return progress;
}

// If the animation is still running back, changing the direction turns it round at its current
// value; start() is needed only when it stands still.
void AccountSection::startProgress(QVariantAnimation* progress) {
    busy_ = true;
    progress->setDirection(QAbstractAnimation::Forward);
    if (progress->state() != QAbstractAnimation::Running) progress->start();
}

// Runs back instead of jumping to zero: stopped 400 ms after the start, it takes another 400 ms to
// return. One that has finished starts back from 1.
void AccountSection::stopProgress(QVariantAnimation* progress) {
    busy_ = false;
    progress->setDirection(QAbstractAnimation::Backward);
    if (progress->state() != QAbstractAnimation::Running) progress->start();
}

void AccountSection::stopAllProgress() {
    for (auto* progress : progress_) {
        // An animation resting at 0 is left alone, because starting it backward would jump to 1
        // and play a full second.
        if (progress->currentValue().toDouble() > 0 ||
            progress->state() == QAbstractAnimation::Running) {
            stopProgress(progress);
        }
    }
    // The loop may have stopped nothing, so the flag is cleared here as well.
    busy_ = false;
}

// Pages are known by their own widget, which may be any number of levels above the section, so the
// walk starts here and goes up to the top-level widget.
bool AccountSection::sectionShown() const {
    for (const QWidget* widget = this; widget; widget = widget->parentWidget()) {
        if (core::pageShown(widget)) return true;
    }
    return false;
}

QString AccountSection::failureMessage(const service::ApiException& error) {
    return error.message();
}

void AccountSection::showFailureDialog(const QStringList& titleKeys, const QString& message) {
    ui_kit::AppDialogOptions options;
    options.title = core::Translator::instance().translateFirstOf(titleKeys);
    options.titleColor = QColor::fromRgba(kAccountErrorRed);
    options.message = message;
    presentDialog(std::move(options), true);
}

void AccountSection::showSuccessDialog(const QStringList& titleKeys,
                                       const QStringList& messageKeys) {
    const auto& translator = core::Translator::instance();
    ui_kit::AppDialogOptions options;
    options.title = translator.translateFirstOf(titleKeys);
    options.message = translator.translateFirstOf(messageKeys);
    presentDialog(std::move(options), false);
}

void AccountSection::presentDialog(ui_kit::AppDialogOptions options, bool withErrorImage) {
    auto* router = core::AppRouter::current();
    if (!router || !sectionShown()) return;
    // Made after the check above, so no image widget is created for a dialog that will not open.
    if (withErrorImage) options.icon = sectionErrorImage();
    // The lambda captures nothing and takes its data as parameters: those are kept in the
    // coroutine frame, while captures would die with the temporary lambda at the first suspension.
    core::spawnGuarded(
        [](QPointer<core::AppRouter> owner, ui_kit::AppDialogOptions dialog) -> QCoro::Task<> {
            if (!owner) co_return;
            auto shown = ui_kit::showAppDialog(owner->rootNavigator(), std::move(dialog));
            const std::optional<bool> closed = co_await shown;
            Q_UNUSED(closed);
        }(QPointer<core::AppRouter>(router), std::move(options)));
}

}  // namespace kestro::account
