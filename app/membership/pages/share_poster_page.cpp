/*
 * Assembles a scrolling page from a referral poster, a panel that edits the poster's message and
 * signature, and a set of action buttons. The code and link are worked out from the context on
 * each refresh, while the texts come from the preferences at the start and from the panel
 * afterwards. An edit in the panel first stores the texts and then refreshes the poster; a change
 * in the user model only refreshes. The buttons are replaced only when the code or link they were
 * built with has changed.
 */
#include "app/membership/pages/share_poster_page.h"

#include "app/account/user_model.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/translator.h"
#include "app/membership/pages/personalize_poster_page.h"
#include "app/membership/pages/poster_card.h"
#include "app/membership/poster_template.h"
#include "app/membership/poster_texts.h"
#include "app/membership/referral_link.h"
#include "app/ui_kit/app_page.h"

#include <QFrame>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kestro::membership {

namespace {

constexpr int kSharePosterMargin = 16;
constexpr int kSharePosterSpacing = 16;

// Keeps an absent argument apart from an empty one. A missing key or a null value gives no value,
// while an empty, non-null string is returned as given. sharePosterValues() relies on this,
// because there a given argument wins even when it is empty.
std::optional<QString> sharePosterArgument(const QVariantMap& arguments, const char* key) {
    const auto found = arguments.constFind(QLatin1String(key));
    if (found == arguments.cend() || !found->isValid() || found->isNull()) return std::nullopt;
    return found->toString();
}

}  // namespace

SharePosterContext sharePosterContextFrom(const QVariantMap& arguments,
                                          QPointer<account::UserModel> user) {
    SharePosterContext context;
    context.user = std::move(user);
    context.uid = sharePosterArgument(arguments, "uid");
    context.referralLink = sharePosterArgument(arguments, "referral_link");
    return context;
}

// Only the presence of a route argument is tested, not its content. A uid of "" therefore leaves
// the code empty without asking the user model, and a given link is used as it stands instead of
// one built from the code.
SharePosterValues sharePosterValues(const SharePosterContext& context) {
    SharePosterValues values;
    if (context.uid) {
        values.code = *context.uid;
    } else if (context.user && context.user->user()) {
        values.code = context.user->user()->uid.value_or(QString());
    }
    values.link = context.referralLink ? *context.referralLink : referralLink(values.code);
    // When both are empty, posterLink still tells a link argument that was absent (no value) from
    // one given as empty text. In the other case it copies link and so has a value, even an empty
    // one if only the code is known.
    if (values.code.isEmpty() && values.link.isEmpty()) {
        values.posterLink = context.referralLink;
    } else {
        values.posterLink = values.link;
    }
    return values;
}

SharePosterPage::SharePosterPage(SharePosterContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
    setObjectName(QStringLiteral("sharePosterPage"));
    // This may stay null. The page then starts from the default texts and stores nothing.
    preferences_ = context_.preferences ? context_.preferences
                                        : core::services().find<core::PreferenceStore>();
    context_.platform = resolvePosterPlatform(context_.platform);
    // Must run before the poster and the panel are built, since both take the initial texts in
    // their constructors.
    initPosterTexts();

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("sharePosterScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(kSharePosterMargin, kSharePosterMargin, kSharePosterMargin,
                                kSharePosterMargin);
    column_->setSpacing(kSharePosterSpacing);

    const SharePosterValues values = sharePosterValues(context_);
    poster_ = new ReferralPosterCard(values.code, values.posterLink, initialMessage_,
                                     initialSignature_, content);
    column_->addWidget(poster_);
    PersonalizePosterOptions options;
    options.kind = kSharePosterKind;
    options.signature = initialSignature_;
    options.message = initialMessage_;
    // The callback carries no texts: both steps read the current ones back from the panel.
    options.onChange = [this] {
        persistPosterTexts();
        rebuild();
    };
    options.onReset = [this] { resetPosterTexts(); };
    personalize_ = new PersonalizePosterPage(std::move(options), content);
    column_->addWidget(personalize_);
    // Called before the stretch is added, so that the buttons land directly below the panel and
    // the stretch stays last. Later sets take over the same slot.
    rebuildActions();
    column_->addStretch(1);
    scroll->setWidget(content);

    ui_kit::AppPageOptions pageOptions;
    pageOptions.titleText = core::Translator::instance().translateFirstOf(
        {QStringLiteral("share_poster_page_title"), QStringLiteral("share_action_title")});
    auto* page = new ui_kit::AppPage(scroll, std::move(pageOptions), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);

    // With the page as the context object, the connection ends when the page is destroyed, so the
    // captured pointer is not used after that.
    if (context_.user)
        connect(context_.user, &account::UserModel::changed, this, [this] { rebuild(); });
}

void SharePosterPage::initPosterTexts() {
    const PosterTexts texts = preferences_
                                  ? storedPosterTexts(*preferences_)
                                  : PosterTexts{defaultPosterMessage(), posterSenderName()};
    initialMessage_ = texts.message;
    initialSignature_ = texts.signature;
}

void SharePosterPage::persistPosterTexts() {
    if (!preferences_ || !personalize_) return;
    storePosterTexts(*preferences_, {personalize_->message(), personalize_->signature()});
}

void SharePosterPage::resetPosterTexts() {
    if (personalize_) personalize_->setTexts(posterSenderName(), defaultPosterMessage());
    // Removal comes after setTexts(): should setting the texts fire onChange and store the
    // defaults, they are removed again here and the next page starts from fresh defaults.
    if (preferences_) removePosterTexts(*preferences_);
    rebuild();
}

void SharePosterPage::rebuild() {
    const SharePosterValues values = sharePosterValues(context_);
    poster_->setInputs(values.code, values.posterLink, personalize_->message(),
                       personalize_->signature());
    // The poster is updated in place, but the buttons hold copies of the code and link and must be
    // rebuilt when either differs. A mere text edit keeps the existing buttons.
    if (values.code != actionsCode_ || values.link != actionsLink_) rebuildActions();
}

void SharePosterPage::rebuildActions() {
    const SharePosterValues values = sharePosterValues(context_);
    // Remembers what this set of buttons is built with, for the comparison in rebuild().
    actionsCode_ = values.code;
    actionsLink_ = values.link;
    const auto& translator = core::Translator::instance();
    PosterActionsInputs inputs;
    inputs.shareAction = [this] { sharePoster(); };
    inputs.saveAction = [this] { savePosterToDownloads(); };
    // An empty link or code is not handed over at all, so the input keeps its default.
    if (!values.link.isEmpty()) inputs.link = values.link;
    inputs.linkLabel = translator.translate(QStringLiteral("referral_link"));
    if (!values.code.isEmpty()) inputs.code = values.code;
    inputs.codeLabel = translator.translate(QStringLiteral("referral_code"));
    inputs.kind = kSharePosterKind;
    // Passed as callbacks and not as copies, because the buttons stay in place across text edits
    // and must read the panel's texts at the moment of use.
    inputs.signature = [this] { return personalize_ ? personalize_->signature() : QString(); };
    inputs.message = [this] { return personalize_ ? personalize_->message() : QString(); };
    inputs.user = context_.user;
    inputs.platform = context_.platform;
    inputs.navigator = context_.navigator;
    inputs.limits = context_.limits;
    auto* actions = new PosterActions(std::move(inputs), column_->parentWidget());
    if (actions_) {
        column_->replaceWidget(actions_, actions);
        actions_->deleteLater();
    } else {
        column_->addWidget(actions);
    }
    actions_ = actions;
}

void SharePosterPage::savePosterToDownloads() {
    // Captures nothing, so it can be called at any later time without depending on the page. The
    // name of the saved file fills the "file" placeholder of the message.
    const auto saved = [](const QString& fileName) {
        core::TranslateOptions values;
        values.values["file"] = core::toStd(fileName);
        return core::Translator::instance().translate(QStringLiteral("poster_saved"), values);
    };
    core::spawnGuarded(savePoster(this, poster_, saved, context_.platform.downloads));
}

void SharePosterPage::sharePoster() {
    core::spawnGuarded(sharePosterImage(this, poster_, context_.platform.shareSheet));
}

}  // namespace kestro::membership
