/*
 * Builds the FAQ screen from JSON content held by the engagement module: category names, each with
 * an array of entries. Making the page starts two coroutines, one loading the content and one
 * asking whether the "more" link can be opened; each stores its result and calls rebuild, in
 * whichever order they finish. rebuild clears the column and fills it again from the shared
 * content and the flags loading_ and moreOpenable_. Whether a tile is open is kept in the entry
 * itself, so it outlives the widgets. The flag alive_ tells a waiting coroutine that the page is
 * gone.
 */
#include "app/support_chat/pages/faq_page.h"

#include "app/core/base/guarded_spawn.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/engagement/faq_content.h"
#include "app/engagement/html_content.h"
#include "app/engagement/link_opener.h"
#include "app/ui_kit/app_page.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/scrolling_page.h"

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestro::support_chat {

namespace {

constexpr int kFaqSidePadding = 5;
constexpr int kFaqEndPadding = 10;
constexpr int kFaqCategoryGap = 10;
constexpr int kFaqSectionGap = 20;
constexpr int kFaqEmptyGap = 20;
constexpr int kFaqHeadingPadding = 10;
constexpr int kFaqTilePadding = 16;
constexpr int kFaqAnswerMargin = 25;
constexpr int kFaqLinkMinimum = 50;
constexpr int kFaqLinkPadding = 8;
// Both colours are read as ARGB by QColor::fromRgba, so the leading FF is full opacity.
constexpr quint32 kFaqExpandedLight = 0xFFEAE4CD;
constexpr quint32 kFaqExpandedDark = 0xFFE6F3E6;
const QString kFaqMoreLinkKey = QStringLiteral("faq_link");

QString faqText(const QString& key) { return core::Translator::instance().translateOrEmpty(key); }

// Finds an entry by its place. The walk counts categories in the same order as rebuild: index 2
// passes over two categories and stops at the third. The result points into the shared content, so
// a value written through it is still there at the next rebuild. It is null when the category is
// missing, is not an array or has too few entries. Callers must test it, and must not keep it
// beyond the life of that content.
core::Json* faqEntryAt(int categoryIndex, int entryIndex) {
    auto& categories = engagement::currentFaqContent(core::Translator::instance());
    int index = 0;
    for (auto& [name, entries] : categories.items()) {
        if (index++ != categoryIndex) continue;
        if (!entries.is_array() || entryIndex >= int(entries.size())) return nullptr;
        return &entries[entryIndex];
    }
    return nullptr;
}

void openFaqLink(const QString& link, const QString& eventType) {
    engagement::OpenLinkOptions options;
    options.eventType = eventType;
    // The lambda captures nothing and takes its data as parameters. Parameters live in the
    // coroutine's frame, while captures would belong to the lambda object, which is destroyed at
    // the end of this statement even if the coroutine is still waiting.
    core::spawnGuarded([](QString target, engagement::OpenLinkOptions opening) -> QCoro::Task<> {
        auto opened = engagement::openLink(std::move(target), std::move(opening));
        co_await opened;
    }(link, std::move(options)));
}

QWidget* faqHtml(const QString& html, int pixelSize, std::optional<QColor> color, bool centred,
                 QWidget* parent) {
    ui_kit::HtmlStyleMap styles;
    ui_kit::HtmlStyle body;
    body.fontSize = ui_kit::HtmlFontSize{double(pixelSize), false};
    // Answers pass no colour and leave the rule without one; category headings pass the accent
    // colour.
    if (color) body.color = *color;
    if (centred) body.textAlign = ui_kit::HtmlTextAlign::Center;
    styles.push_back({QStringLiteral("body"), body});
    return new engagement::HtmlContent(html, styles, true, parent);
}

}  // namespace

FaqPage::FaqPage(QString title, bool contain, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), contain_(contain) {
    setObjectName(QStringLiteral("faqPage"));
    ui_kit::ScrollingPageLook look;
    look.title = core::Translator::instance().translate(QStringLiteral("faq_title"));
    look.padding = QMargins(kFaqSidePadding, kFaqEndPadding, kFaqSidePadding, kFaqEndPadding);
    look.spacing = 0;
    look.scrollName = QStringLiteral("faqList");
    // content_ has to be set before the two coroutines start, since one that finishes without
    // waiting calls rebuild from inside the constructor.
    content_ = ui_kit::buildScrollingPage(this, look).content;
    // A change of the texts only draws the page again; it starts no load here.
    connect(&core::Translator::instance(), &core::Translator::changed, this, &FaqPage::rebuild);
    startLoad(false);
    checkMoreLink();
    rebuild();
}

// A coroutine that wakes later finds the flag false, or already destroyed, and leaves the page
// alone.
FaqPage::~FaqPage() { *alive_ = false; }

// Sets loading_ at once, so that the next rebuild shows the spinner; the coroutine clears it when
// the content is there. The constructor passes false for force, the refresh button true.
void FaqPage::startLoad(bool force) {
    loading_ = true;
    // Held weakly, so a waiting coroutine does not keep the flag alive after the page.
    std::weak_ptr<bool> alive = alive_;
    core::spawnGuarded([](FaqPage* self, std::weak_ptr<bool> owner, bool forced) -> QCoro::Task<> {
        auto loading = engagement::loadFaqContent(core::Translator::instance(), forced);
        co_await loading;
        // The page may have gone during the wait, so nothing of self is touched before this test.
        // Both halves count: the flag may no longer exist, or may exist and already be false.
        const auto held = owner.lock();
        if (!held || !*held) co_return;
        // Marks the matching entries before rebuild reads their "expanded" fields; the other way
        // round, their tiles would first appear closed.
        engagement::expandMatchingFaqEntries(
            engagement::currentFaqContent(core::Translator::instance()), self->title_,
            self->contain_);
        // Cleared before rebuild, which otherwise would show the spinner again. The signal comes
        // last, so its listeners find the finished tiles.
        self->loading_ = false;
        self->rebuild();
        emit self->loaded();
    }(this, alive, force));
}

void FaqPage::checkMoreLink() {
    std::weak_ptr<bool> alive = alive_;
    // Read here for the test only; the button reads the configuration again when it is clicked.
    const QString link = core::RemoteConfig::current().text(core::toStd(kFaqMoreLinkKey));
    core::spawnGuarded([](FaqPage* self, std::weak_ptr<bool> owner,
                          QString target) -> QCoro::Task<> {
        // An empty setting is passed on as no link at all.
        auto asking = engagement::canOpenLink(target.isEmpty() ? std::nullopt
                                                               : std::optional<QString>(target));
        const bool openable = co_await asking;
        const auto held = owner.lock();
        if (!held || !*held) co_return;
        self->moreOpenable_ = openable;
        self->rebuild();
    }(this, alive, link));
}

void FaqPage::rebuild() {
    // The cast relies on buildScrollingPage giving the content a vertical box layout.
    auto* column = static_cast<QVBoxLayout*>(content_->layout());
    ui_kit::clearLayout(column);
    column->addWidget(buildStatus());
    // During a load only the status part is shown, even if older content is at hand.
    if (!loading_) {
        const auto& categories = engagement::currentFaqContent(core::Translator::instance());
        int index = 0;
        for (const auto& [name, entries] : categories.items()) {
            column->addWidget(buildCategory(core::fromStd(name), index++));
        }
    }
    // Takes up the spare height, so a short list stays at the top.
    column->addStretch(1);
}

// Gives a spinner during a load. Otherwise it gives the "more" button, if usable, and below it,
// when there is no content, a message with a refresh button. With content and no usable link the
// widget has nothing in it but is still added.
QWidget* FaqPage::buildStatus() {
    auto* status = new QWidget(content_);
    status->setObjectName(QStringLiteral("faqStatus"));
    auto* column = new QVBoxLayout(status);
    column->setContentsMargins(0, 0, 0, 0);
    if (loading_) {
        auto* spinner = new QProgressBar(status);
        spinner->setObjectName(QStringLiteral("faqLoading"));
        // With minimum and maximum both 0, QProgressBar shows a busy indicator instead of a share
        // done.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        column->addWidget(spinner, 0, Qt::AlignHCenter);
        return status;
    }
    const QString more = faqText(QStringLiteral("faq_more"));
    // An openable link is not enough: without a translated label the button is left out.
    if (moreOpenable_ && !more.isEmpty()) {
        auto* button = new QPushButton(more, status);
        button->setObjectName(QStringLiteral("faqMore"));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this, [] {
            openFaqLink(core::RemoteConfig::current().text(core::toStd(kFaqMoreLinkKey)),
                        QStringLiteral("launch_url_faq_more"));
        });
        column->addWidget(button, 0, Qt::AlignRight);
    }
    if (engagement::currentFaqContent(core::Translator::instance()).empty()) {
        auto* empty = new QLabel(faqText(QStringLiteral("empty_content")), status);
        empty->setObjectName(QStringLiteral("faqEmpty"));
        empty->setTextFormat(Qt::PlainText);
        empty->setAlignment(Qt::AlignHCenter);
        column->addWidget(empty);
        column->addSpacing(kFaqEmptyGap);
        auto* refresh = new QPushButton(faqText(QStringLiteral("refresh")), status);
        refresh->setObjectName(QStringLiteral("faqRefresh"));
        refresh->setFlat(true);
        refresh->setCursor(Qt::PointingHandCursor);
        connect(refresh, &QPushButton::clicked, this, [this] {
            // startLoad sets loading_ first, so the rebuild after it shows the spinner in place of
            // the refresh button while the load runs.
            startLoad(true);
            rebuild();
        });
        column->addWidget(refresh, 0, Qt::AlignHCenter);
    }
    return status;
}

// categoryIndex must be the position of name within the content: the name serves to count the
// entries, the index to fetch them. A category that is not an array gets its heading and no tiles.
QWidget* FaqPage::buildCategory(const QString& name, int categoryIndex) {
    auto* section = new QWidget(content_);
    section->setObjectName(QStringLiteral("faqCategory"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* heading = faqHtml(name, 20, ui_kit::currentTheme().accentColor(), true, section);
    heading->setObjectName(QStringLiteral("faqCategoryName"));
    column->addWidget(heading);
    column->addSpacing(kFaqCategoryGap);
    const auto& categories = engagement::currentFaqContent(core::Translator::instance());
    const auto found = categories.find(core::toStd(name));
    const int count = found != categories.end() && found->is_array() ? int(found->size()) : 0;
    for (int entry = 0; entry < count; ++entry) column->addWidget(buildEntry(categoryIndex, entry));
    column->addSpacing(kFaqSectionGap);
    return section;
}

// A missing entry gives a tile with only the divider, and a closed one adds just its title. The
// background, the answer and the link buttons are made only for an open entry, so opening or
// closing a tile needs a rebuild.
QWidget* FaqPage::buildEntry(int categoryIndex, int entryIndex) {
    const core::Json* entry = faqEntryAt(categoryIndex, entryIndex);
    auto* tile = new QFrame(content_);
    tile->setObjectName(QStringLiteral("faqEntry"));
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* divider = new QFrame(tile);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    column->addWidget(divider);
    if (!entry) return tile;
    // An entry without the field counts as closed.
    const bool expanded = entry->value("expanded", false) == true;
    const QString title = engagement::contentFieldText(*entry, "title");
    auto* heading = new QToolButton(tile);
    heading->setObjectName(QStringLiteral("faqEntryTitle"));
    heading->setText(title);
    heading->setAccessibleName(title);
    heading->setCheckable(true);
    // Set before toggled is connected. For an open entry the change would otherwise queue a
    // rebuild, whose new button would queue the next one, without end.
    heading->setChecked(expanded);
    heading->setToolButtonStyle(Qt::ToolButtonTextOnly);
    heading->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    heading->setStyleSheet(QStringLiteral("QToolButton { text-align: left; border: none; "
                                          "padding: %1px %2px; }")
                               .arg(kFaqHeadingPadding)
                               .arg(kFaqTilePadding));
    column->addWidget(heading);
    connect(heading, &QToolButton::toggled, this, [this, categoryIndex, entryIndex](bool open) {
        // The handler keeps the two indexes and looks the entry up again, since a pointer from
        // building time could be stale by the time of the click.
        if (core::Json* held = faqEntryAt(categoryIndex, entryIndex)) (*held)["expanded"] = open;
        // Queued, because rebuild replaces the very button that is sending this signal.
        QMetaObject::invokeMethod(this, &FaqPage::rebuild, Qt::QueuedConnection);
    });
    if (!expanded) return tile;

    const quint32 background =
        ui_kit::currentTheme().isDark() ? kFaqExpandedDark : kFaqExpandedLight;
    // The selector names the tile, so frames inside it, such as the divider, do not take the
    // background too.
    tile->setStyleSheet(QStringLiteral("QFrame#faqEntry { background: %1; }")
                            .arg(QColor::fromRgba(background).name(QColor::HexArgb)));
    // "field_app_content" wins over "body", which is used only when the first gives no text.
    const QString appAnswer = engagement::contentFieldText(*entry, "field_app_content");
    const QString answer =
        appAnswer.isEmpty() ? engagement::contentFieldText(*entry, "body") : appAnswer;
    auto* html = faqHtml(answer, 16, std::nullopt, false, tile);
    html->setObjectName(QStringLiteral("faqAnswer"));
    html->setContentsMargins(kFaqAnswerMargin, 0, kFaqAnswerMargin, 0);
    column->addWidget(html);
    const auto links = entry->find("field_links");
    if (links == entry->end() || !links->is_array()) return tile;
    for (const auto& link : *links) {
        // A link that is not an object, or has no title, is passed over; the rest keep their
        // order.
        if (!link.is_object()) continue;
        const QString linkTitle = engagement::contentFieldText(link, "title");
        if (linkTitle.isEmpty()) continue;
        auto* button = new QPushButton(linkTitle, tile);
        button->setObjectName(QStringLiteral("faqLink"));
        button->setFlat(true);
        button->setMinimumSize(kFaqLinkMinimum, kFaqLinkMinimum);
        button->setContentsMargins(kFaqLinkPadding, kFaqLinkPadding, kFaqLinkPadding,
                                   kFaqLinkPadding);
        button->setCursor(Qt::PointingHandCursor);
        // Copied into the handler, so a click does not depend on the entry still being there.
        const QString uri = engagement::contentFieldText(link, "uri");
        connect(button, &QPushButton::clicked, this,
                [uri] { openFaqLink(uri, QStringLiteral("launch_url_faq")); });
        column->addWidget(button, 0, Qt::AlignHCenter);
    }
    return tile;
}

}  // namespace kestro::support_chat
