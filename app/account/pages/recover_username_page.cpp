/*
 * Shows a list of recovered account names as radio rows and hands the picked one back through a
 * callback before closing. The constructor builds the widgets once and posts the request, which
 * ends in onNamesReceived or onNamesFailed. Both settle names_, selected_ and loading_, and render
 * derives what is visible from those three fields, so code that changes one of them has to call
 * render afterwards. A pick goes through selectName and takes the same path.
 */
#include "app/account/pages/recover_username_page.h"

#include "app/account/account_change.h"
#include "app/account/user_model.h"
#include "app/core/base/device_facts.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/config/translator.h"
#include "app/core/routing/page_presence.h"
#include "app/service/api_result.h"
#include "app/ui_kit/app_page.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/circular_spinner.h"
#include "app/ui_kit/plain_text.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace kestro::account {

namespace {

constexpr int kRecoverSectionTitleSize = 16;
constexpr int kRecoverOptionsSize = 10;
constexpr int kRecoverTextSize = 14;
constexpr int kRecoverButtonLabelSize = 20;
constexpr int kRecoverLargeButtonWidth = 400;
constexpr int kRecoverSpinnerSize = 32;
const QChar kRecoverMaskBullet(0x2022);

QString recoverText(const char* key, const QString& fallback = QString()) {
    return core::Translator::instance().translate(QString::fromLatin1(key), fallback);
}

// Read from the theme at each call: rows rebuilt by render get the present colour, while labels
// made in the constructor are given theirs once.
QColor recoverPlainColor() {
    return ui_kit::currentTheme().isDark() ? QColor(Qt::white) : QColor(Qt::black);
}

// Made without a parent; the layout it is added to hands it to the widget that layout belongs to,
// which then owns it.
QLabel* recoverLabel(const QString& text, int size, int weight, const char* name) {
    auto* label = ui_kit::plainLabel(text);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    ui_kit::TextStyle{size, weight, recoverPlainColor()}.applyTo(label);
    return label;
}

}  // namespace

// One bullet anywhere is enough: "an•" is masked, "an*" is not.
bool RecoverUsernamePage::isMaskedName(const QString& name) {
    return name.contains(kRecoverMaskBullet);
}

RecoverUsernamePage::RecoverUsernamePage(UserModel* model, const QVariantMap& arguments,
                                         QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("recoverUsernamePage"));
    const QVariant handBack = arguments.value(QStringLiteral("setRecoveredCred"));
    // The exact type is compared first because value() would turn a missing or foreign argument
    // into a default-made callback. Without a match handBack_ stays empty and returnToLogin just
    // closes the page.
    if (handBack.metaType() == QMetaType::fromType<core::RouteTextCallback>()) {
        handBack_ = handBack.value<core::RouteTextCallback>();
    }

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(12);
    column->addWidget(recoverLabel(recoverText("recovered_username_section_title"),
                                   kRecoverSectionTitleSize, QFont::Bold, "recoverSectionTitle"));
    const QString options = core::Translator::instance().translateOrEmpty(
        QStringLiteral("recover_username_options_msg"));
    // Left out altogether when there is no text, so the column does not gain an empty row and its
    // spacing.
    if (!options.isEmpty()) {
        column->addWidget(
            recoverLabel(options, kRecoverOptionsSize, QFont::Normal, "recoverOptionsMessage"));
    }

    auto* spinner = new ui_kit::CircularSpinner(kRecoverSpinnerSize, 3, recoverPlainColor());
    spinner->setObjectName(QStringLiteral("recoverSpinner"));
    spinner_ = spinner;
    column->addWidget(spinner_, 0, Qt::AlignHCenter);

    // The rows have a container of their own, so render can clear, refill or hide them without
    // touching the rest of the column.
    nameRows_ = new QWidget;
    nameRows_->setObjectName(QStringLiteral("recoveredNames"));
    nameColumn_ = new QVBoxLayout(nameRows_);
    nameColumn_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(nameRows_);

    loginButton_ = new QPushButton;
    loginButton_->setObjectName(QStringLiteral("recoverLoginButton"));
    loginButton_->setFlat(true);
    loginButton_->setCursor(Qt::PointingHandCursor);
    loginButton_->setFont(ui_kit::appFont(kRecoverButtonLabelSize, QFont::Bold));
    loginButton_->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; }")
                                    .arg(ui_kit::cssColor(ui_kit::currentTheme().accentColor())));
    if (core::isLargeScreen.get()) loginButton_->setFixedWidth(kRecoverLargeButtonWidth);
    connect(loginButton_, &QPushButton::clicked, this, &RecoverUsernamePage::returnToLogin);
    column->addWidget(loginButton_, 0, Qt::AlignHCenter);

    emptyMessage_ = recoverLabel(recoverText("recovered_username_empty_msg"), kRecoverTextSize,
                                 QFont::Normal, "recoverEmptyMessage");
    column->addWidget(emptyMessage_);

    column->addWidget(recoverLabel(recoverText("more_help_section_title"), kRecoverSectionTitleSize,
                                   QFont::Bold, "recoverHelpTitle"));
    column->addWidget(recoverLabel(
        core::Translator::instance().translateFirstOf(
            {QStringLiteral("user_account_recovery_msg"), QStringLiteral("user_recovery_msg")}),
        kRecoverTextSize, QFont::Normal, "recoverHelpMessage"));
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    // Lets the body follow the width of the viewport, which the word-wrapped labels need in order
    // to wrap there.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(body);
    ui_kit::AppPageOptions pageOptions;
    pageOptions.titleText = recoverText("recover_username_title");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new ui_kit::AppPage(scroll, pageOptions);
    layout->addWidget(page);

    // Set before the first render, so the page opens with the spinner and not with the message for
    // an empty list.
    loading_ = true;
    render();
    // Once the page stands on its navigator, so that the answer finds it shown.
    QTimer::singleShot(0, this, &RecoverUsernamePage::loadRecoveredUsernames);
}

// Without a model it goes straight to the failure path, which shows the same message as an empty
// list. Names from an earlier run stay in names_ while waiting, but render hides them as long as
// loading_ is set.
void RecoverUsernamePage::loadRecoveredUsernames() {
    loading_ = true;
    render();
    if (!model_) {
        onNamesFailed();
        return;
    }
    // The answer may come after the page is destroyed; the pointer is null by then, so it has to
    // be tested before anything else is used.
    QPointer<RecoverUsernamePage> self(this);
    core::spawnGuarded(recoverUsernames(
        *model_,
        [self](const service::ApiException&) {
            if (self && core::pageShown(self)) self->onNamesFailed();
        },
        [self](const QStringList& names) {
            if (self && core::pageShown(self)) self->onNamesReceived(names);
        }));
}

void RecoverUsernamePage::onNamesReceived(const QStringList& names) {
    names_ = names;
    // The first name is preselected, so the login button has a name to work with before the user
    // picks one.
    if (!names_.isEmpty()) selected_ = names_.first();
    loading_ = false;
    render();
}

void RecoverUsernamePage::onNamesFailed() {
    // Names and selection are dropped together, so returnToLogin cannot hand back a name that is
    // no longer listed.
    names_.clear();
    selected_.reset();
    loading_ = false;
    render();
}

void RecoverUsernamePage::selectName(const QString& name) {
    // A click arrives here one turn of the event loop late, when the list may have changed; a name
    // not in it is ignored.
    if (!names_.contains(name)) return;
    selected_ = name;
    render();
}

void RecoverUsernamePage::returnToLogin() {
    const bool usable = selected_ && !isMaskedName(*selected_);
    // The callback runs before the page closes, and also when there is nothing usable: "ann" is
    // passed as "ann", while "a•n" or no selection gives an empty string.
    if (handBack_ && handBack_->call) handBack_->call(usable ? *selected_ : QString());
    core::closePage(this);
}

QString RecoverUsernamePage::loginButtonLabel() const {
    QStringList keys;
    // The same test as in returnToLogin, and the two must agree, or the button would announce a
    // name that is not handed back. The general key follows as the second choice.
    if (selected_ && !isMaskedName(*selected_)) keys << QStringLiteral("login_pre_filled_cred");
    keys << QStringLiteral("go_to_login_btn");
    return core::Translator::instance().translateFirstOf(keys);
}

void RecoverUsernamePage::clearNameRows() {
    // A layout item taken out belongs to the caller and does not own its widget, so both are
    // deleted. Taking index 0 works until the end because the remaining items move up.
    while (QLayoutItem* item = nameColumn_->takeAt(0)) {
        if (QWidget* row = item->widget()) row->deleteLater();
        delete item;
    }
}

void RecoverUsernamePage::render() {
    spinner_->setVisible(loading_);
    const bool listed = !loading_ && !names_.isEmpty();
    nameRows_->setVisible(listed);
    loginButton_->setVisible(listed);
    emptyMessage_->setVisible(!loading_ && names_.isEmpty());
    // Old rows go in every state, also when the list is about to be hidden; new ones are made only
    // when there are names to show.
    clearNameRows();
    if (!listed) return;
    const QColor accent = ui_kit::currentTheme().accentColor();
    for (int i = 0; i < names_.size(); ++i) {
        const QString name = names_.at(i);
        auto* row = new QRadioButton(name);
        row->setObjectName(QStringLiteral("recoveredName%1").arg(i));
        row->setFont(ui_kit::appFont(kRecoverTextSize, QFont::Bold));
        const bool chosen = selected_ && *selected_ == name;
        row->setChecked(chosen);
        row->setStyleSheet(QStringLiteral("QRadioButton { color: %1; }")
                               .arg(ui_kit::cssColor(chosen ? accent : recoverPlainColor())));
        // The name is captured by value because the row is deleted by the rebuild. clicked is not
        // emitted by setChecked, so building the rows does not lead back into selectName.
        connect(row, &QRadioButton::clicked, this, [this, name] {
            // Rebuilt after the click has been handled.
            QTimer::singleShot(0, this, [this, name] { selectName(name); });
        });
        nameColumn_->addWidget(row);
    }
    loginButton_->setText(loginButtonLabel());
}

}  // namespace kestro::account
