/*
 * Draws the page of top sites from a SitesPortalState it owns, and redraws when that state, the
 * translator or the bookmark store reports a change. Clicks go to the state, which emits
 * `changed`, and render() then reads everything back from it. Each render keeps what it can: the
 * category area is rebuilt only when its recorded inputs differ, a living ad view is handed the
 * new pick, and the switches are created once. The width of the tabs feeds back into the state
 * after layout, which leads to one more render. The widget tree is complete before the state
 * starts, since starting can already lead to a render.
 */
#include "app/engagement/pages/sites_portal_page.h"

#include "app/core/base/guarded_spawn.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/page_presence.h"
#include "app/engagement/ad_view.h"
#include "app/engagement/bookmark_store.h"
#include "app/engagement/draggable_site_tile.h"
#include "app/engagement/featured_site_tile.h"
#include "app/engagement/link_opener.h"
#include "app/engagement/portal_tools_block.h"
#include "app/engagement/top_site_category_tabs.h"
#include "app/engagement/top_site_tiles.h"
#include "app/ui_kit/app_page.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/pages/parental_lock_prompt.h"
#include "app/ui_kit/pages/parental_lock_toggle.h"
#include "app/ui_kit/plain_text.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace kestro::engagement {

namespace {

constexpr int kPortalEmptyGap = 20;
constexpr int kPortalFeaturedRowGap = 16;
constexpr int kPortalPadding = 10;
constexpr int kPortalProgressHeight = 2;
constexpr int kPortalDefaultTabWidth = 105;

QString portalText(const char* key) {
    return core::Translator::instance().translate(QString::fromLatin1(key));
}

// Empties the layout at all depths but keeps the layout itself. Widgets go through deleteLater
// because the call can come from one of them: a click on the refresh button emits `changed`, and
// the render that follows clears the very layout holding that button while its signal is still
// running.
void clearPortalLayout(QLayout* layout) {
    while (auto* item = layout->takeAt(0)) {
        if (auto* widget = item->widget()) widget->deleteLater();
        if (auto* inner = item->layout()) clearPortalLayout(inner);
        delete item;
    }
}

QLabel* portalCentredText(const QString& text, const char* name) {
    auto* label = ui_kit::plainLabel(text);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

// The caption beside a check box: tapping it toggles too.
QPushButton* portalCaption(const QString& text, const char* name) {
    auto* caption = new QPushButton(text);
    caption->setObjectName(QString::fromLatin1(name));
    caption->setFlat(true);
    caption->setCursor(Qt::PointingHandCursor);
    caption->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; text-align: left;"
                       " padding: 0; color: %1; }")
            .arg(ui_kit::currentTheme().textColor().name(QColor::HexArgb)));
    return caption;
}

// Every tile can be dragged onto the bookmark row.
DraggableSiteTile* draggableTile(BookmarkStore* store, TopSiteTileBase* tile) {
    // The drag wrapper gets title, link and logo from the tile's own fields, so what is dragged
    // matches what the tile shows.
    const TopSiteFields& site = tile->fields();
    return new DraggableSiteTile(store, site.title, site.link, site.logo, tile);
}

}  // namespace

// The order matters: the state needs its completed ports, render() needs every layout and switch
// made here, and the signals are connected before start() so that a change reported while starting
// is not lost. `bookmarks` may be null.
SitesPortalPage::SitesPortalPage(bool openedOnConnect, BookmarkStore* bookmarks,
                                 SitesPortalPorts ports, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("sitesPortalPage"));
    state_ =
        new SitesPortalState(openedOnConnect, bookmarks, completePorts(std::move(ports)), this);

    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("sitesPortalBody"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    progress_ = new QProgressBar;
    progress_->setObjectName(QStringLiteral("topSitesProgress"));
    // An empty range makes Qt show a busy indicator instead of a percentage, as the load reports
    // no progress.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(kPortalProgressHeight);
    column->addWidget(progress_);

    auto* inner = new QVBoxLayout;
    inner->setContentsMargins(kPortalPadding, 0, kPortalPadding, kPortalPadding);
    column->addLayout(inner, 1);
    inner->addWidget(portalToolsBlock(bookmarks));
    content_ = new QVBoxLayout;
    content_->setContentsMargins(0, 0, 0, 0);
    inner->addLayout(content_, 1);
    adSlot_ = new QVBoxLayout;
    adSlot_->setContentsMargins(0, 0, 0, 0);
    inner->addLayout(adSlot_);
    // The first call creates the switch widgets. The lines below put them into the layout, so they
    // would be adding null pointers without it.
    renderSwitches();
    inner->addWidget(stayOpenRow_);
    auto* lastRow = new QHBoxLayout;
    lastRow->addWidget(dontShowBox_);
    lastRow->addWidget(dontShowText_);
    lastRow->addStretch(1);
    lastRow->addWidget(moreButton_);
    inner->addLayout(lastRow);

    ui_kit::AppPageOptions options;
    options.titleText = portalText("top_sites");
    options.actions = {new ui_kit::ParentalLockToggle};
    page_ = new ui_kit::AppPage(body, options, this);
    // Back is taken over so that it passes through requestBack(), which can refuse it, instead of
    // closing the page directly.
    page_->setBackOverridden(true);
    connect(page_, &ui_kit::AppPage::backRequested, this, &SitesPortalPage::requestBack);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page_);

    // Without a search bar the page itself takes the keyboard focus, so that Escape reaches
    // keyPressEvent(). showEvent() reads this policy to decide whether to grab the focus.
    if (!portalSearchBarShown()) setFocusPolicy(Qt::StrongFocus);
    connect(state_, &SitesPortalState::changed, this, &SitesPortalPage::render);
    connect(&core::Translator::instance(), &core::Translator::changed, this,
            &SitesPortalPage::render);
    // A bookmark change alone leaves the category area's inputs equal, so the tiles stay and just
    // the ad and the switches are refreshed.
    if (bookmarks) connect(bookmarks, &BookmarkStore::changed, this, &SitesPortalPage::render);
    // The explicit render() after it draws the first picture even if starting emitted nothing.
    state_->start();
    render();
}

// Fills in just the ports the caller left empty, so a scripted port is kept. The defaults hold the
// page through a QPointer: once it is gone, `shown` answers false, `close` does nothing and
// `offerLock` reports that no lock was set.
SitesPortalPorts SitesPortalPage::completePorts(SitesPortalPorts ports) {
    QPointer<SitesPortalPage> self(this);
    if (!ports.shown) ports.shown = [self] { return self && core::pageShown(self); };
    if (!ports.close) {
        ports.close = [self] {
            if (self) core::closePage(self);
        };
    }
    if (!ports.offerLock) {
        ports.offerLock = [self]() -> QCoro::Task<bool> {
            if (!self) co_return false;
            auto offering = ui_kit::showParentalLockPrompt(self, true);
            const bool locked = co_await offering;
            co_return locked;
        };
    }
    return ports;
}

// The state is settled before anything is drawn. shownSites() can move the selection off a locked
// category, so it has to run before renderCategoryArea() reads the selection, and chooseHeaderAd()
// has to run before renderHeaderAd(). The measuring comes last because it needs the tabs just
// built.
void SitesPortalPage::render() {
    const core::TopSitesMapPtr all = state_->allSites();
    const core::TopSitesMapPtr shown = state_->shownSites();
    state_->chooseHeaderAd();
    progress_->setVisible(state_->topSitesLoading());
    renderCategoryArea(all, shown);
    renderHeaderAd();
    renderSwitches();
    scheduleTabMeasure();
}

int SitesPortalPage::gridWidth() const {
    // Before the tabs are measured the default stands in: a page 500 wide leaves 500 - 20 - 105 =
    // 375 for the tiles. A page 100 wide would give -25, which is raised to 0.
    const int tabs = state_->measuredTabWidth().value_or(kPortalDefaultTabWidth);
    return std::max(0, width() - 2 * kPortalPadding - tabs);
}

void SitesPortalPage::renderCategoryArea(const core::TopSitesMapPtr& all,
                                         const core::TopSitesMapPtr& shown) {
    // Loading matters only while there are no sites to show.
    const AreaInputs inputs{all.get(),
                            shown.get(),
                            state_->selectedCategory(),
                            state_->measuredTabWidth(),
                            state_->topSitesLoading() && all->isEmpty(),
                            featuredColumns(gridWidth())};
    // The maps are compared by address, so a new map object causes a rebuild even if its content
    // is the same. On the first render builtArea_ is empty and equals nothing, so the area is
    // built.
    if (builtArea_ == inputs) return;
    // The tabs measured: only they are built again, the tiles stay.
    if (builtArea_ && tabs_ && categoryArea_) {
        // Puts the new tab width into a copy of the old inputs; if that makes them equal, nothing
        // else changed. With 3 columns before and after the measuring, just the tabs are swapped,
        // but if the new width changes the column count, the whole area is rebuilt.
        AreaInputs measured = *builtArea_;
        measured.tabWidth = inputs.tabWidth;
        if (measured == inputs) {
            builtArea_ = inputs;
            TopSiteCategoryTabs* old = tabs_;
            tabs_ = categoryTabs(*shown);
            categoryArea_->layout()->replaceWidget(old, tabs_);
            // Hidden at once, because the deletion waits for the event loop and the old tabs would
            // otherwise stay visible until then.
            old->hide();
            old->deleteLater();
            return;
        }
    }
    // Recorded before the early returns below, so the empty, locked and loading pictures are also
    // kept until an input changes.
    builtArea_ = inputs;
    clearPortalLayout(content_);
    // The old area is on its way to deletion with its tabs. Both pointers are reset so that no
    // later step, such as the tab swap above, touches it.
    categoryArea_ = nullptr;
    tabs_ = nullptr;

    // The load has ended without sites. A click on refresh turns loading on, which changes the
    // inputs, so the next render replaces this message with blank space under the progress bar.
    if (!state_->topSitesLoading() && all->isEmpty()) {
        content_->addStretch(1);
        content_->addWidget(portalCentredText(portalText("empty_content"), "topSitesEmpty"));
        content_->addSpacing(kPortalEmptyGap);
        auto* refresh = new QPushButton(portalText("refresh"));
        refresh->setObjectName(QStringLiteral("topSitesRefresh"));
        connect(refresh, &QPushButton::clicked, state_, &SitesPortalState::refreshTopSites);
        content_->addWidget(refresh, 0, Qt::AlignCenter);
        content_->addStretch(1);
        return;
    }
    // Sites that exist but are not shown were all filtered out by the parental lock, hence the
    // message. With no sites at all the load is still running, and a stretch just fills the space.
    if (shown->isEmpty()) {
        if (!all->isEmpty()) {
            const QString text = core::Translator::instance().translateFirstOf(
                {QStringLiteral("parental_lock_empty_msg"), QStringLiteral("empty_content")});
            content_->addWidget(portalCentredText(text, "topSitesLockedMessage"), 1);
        } else {
            content_->addStretch(1);
        }
        return;
    }
    categoryArea_ = new QWidget;
    categoryArea_->setObjectName(QStringLiteral("topSitesCategoryArea"));
    auto* row = new QHBoxLayout(categoryArea_);
    row->setContentsMargins(0, 0, 0, 0);
    tabs_ = categoryTabs(*shown);
    row->addWidget(tabs_);
    row->addWidget(buildTileArea(shown->find(state_->selectedCategory())), 1);
    content_->addWidget(categoryArea_, 1);
}

// Used for the first build and for the swap after measuring. The width passed in is empty the
// first time and the measured one from then on.
TopSiteCategoryTabs* SitesPortalPage::categoryTabs(const core::TopSitesMap& shown) {
    QPointer<SitesPortalState> state(state_);
    auto* tabs = new TopSiteCategoryTabs(
        state_->measuredTabWidth(), shown.names(), state_->selectedCategory(),
        [state](QString name) {
            // The callback holds the state weakly, so a tap that arrives after the state has gone
            // is ignored. The selection runs as a coroutine because it may wait for the lock
            // prompt.
            if (state) core::spawnGuarded(state->selectCategory(name));
        },
        this);
    // Measured each time the tabs are laid out anew, until a width is known.
    tabs->installEventFilter(this);
    return tabs;
}

// Makes a scroll area with a grid for the featured category or a plain column for the others. A
// null list, as for a selected category missing from the shown map, gives an empty scroll area.
QWidget* SitesPortalPage::buildTileArea(const core::TopSiteList* sites) {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("topSitesTileArea"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* tiles = new QWidget;
    scroll->setWidget(tiles);
    // The tiles show the page behind them: the scroll area would fill their box.
    tiles->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    if (!sites) return scroll;
    BookmarkStore* store = state_->bookmarks();
    if (state_->selectedCategory() == QLatin1String("featured")) {
        // The same width and column rule as in the recorded inputs, so that resizeEvent() can tell
        // when this grid no longer fits.
        const double width = gridWidth();
        const int columns = featuredColumns(width);
        auto* grid = new QGridLayout(tiles);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(kFeaturedGridSpacing);
        grid->setVerticalSpacing(kPortalFeaturedRowGap);
        grid->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        for (int i = 0; i < sites->size(); ++i) {
            // Fills the grid row by row: with 3 columns, index 7 lands in row 2, column 1. The
            // division relies on featuredColumns() returning at least 1, even for a width of 0.
            grid->addWidget(draggableTile(store, new FeaturedSiteTile(store, *sites->at(i), width)),
                            i / columns, i % columns);
        }
        return scroll;
    }
    auto* list = new QVBoxLayout(tiles);
    list->setContentsMargins(0, 0, 0, 0);
    for (const auto& site : *sites) {
        list->addWidget(draggableTile(store, new TopSiteTiles(store, *site)));
    }
    // Takes up the spare height so that a short list stays at the top.
    list->addStretch(1);
    return scroll;
}

// Keeps at most one ad view in the slot. With no pick the slot is emptied, with a living view the
// pick is passed on, and otherwise a new view is made.
void SitesPortalPage::renderHeaderAd() {
    const auto& pick = state_->headerAd();
    if (!pick) {
        if (adView_) clearPortalLayout(adSlot_);
        // Reset by hand, because the view is merely marked for deletion and the QPointer would
        // stay set until the event loop runs. A pick arriving before that would go to a view about
        // to vanish.
        adView_ = nullptr;
        return;
    }
    // A view that has run its time starts again with the new pick, even when it is the same
    // ad (the region's only one); a running one keeps going.
    if (adView_) {
        adView_->updatePick(*pick);
        return;
    }
    clearPortalLayout(adSlot_);
    // Also called while the page itself is being destroyed, its ad with it: the page is no
    // SitesPortalPage any more then, so it is held as a plain object and nothing is drawn.
    const auto redraw = [page = QPointer<QObject>(this)] {
        if (!page) return;
        // Waits one turn of the event loop so that render() does not run inside the ad view's own
        // callback, where it could update or remove that view.
        QTimer::singleShot(0, page, [page] {
            if (auto* portal = qobject_cast<SitesPortalPage*>(page.data())) portal->render();
        });
    };
    adView_ = new AdView(*pick, nullptr, redraw);
    adSlot_->addWidget(adView_, 0, Qt::AlignCenter);
}

// The first call, from the constructor, creates the widgets and their connections; each call then
// copies the state into them.
void SitesPortalPage::renderSwitches() {
    if (!stayOpenRow_) {
        stayOpenRow_ = new QWidget;
        auto* row = new QHBoxLayout(stayOpenRow_);
        row->setContentsMargins(0, 0, 0, 0);
        stayOpenBox_ = new QCheckBox;
        stayOpenBox_->setObjectName(QStringLiteral("sitesStayOpenBox"));
        // Listens to clicked, which Qt emits for the user's clicks but not for setChecked(). The
        // refresh below can therefore set the box without writing back to the state, restarting
        // the countdown or logging an event.
        connect(stayOpenBox_, &QCheckBox::clicked, this,
                [this](bool checked) { state_->setSitesStayOpen(checked); });
        auto* caption = portalCaption(portalText("stay_open"), "sitesStayOpenText");
        connect(caption, &QPushButton::clicked, this,
                [this] { state_->setSitesStayOpen(!state_->stayOpen()); });
        stayOpenBox_->setAccessibleName(caption->text());
        countdown_ = ui_kit::plainLabel();
        countdown_->setObjectName(QStringLiteral("sitesCountdown"));
        row->addWidget(stayOpenBox_);
        row->addWidget(caption);
        row->addStretch(1);
        row->addWidget(countdown_);

        dontShowBox_ = new QCheckBox;
        dontShowBox_->setObjectName(QStringLiteral("sitesDontShowBox"));
        // This box is the opposite of the stored setting: checked means the portal should not open
        // on connect. The state's setter does the inversion.
        connect(dontShowBox_, &QCheckBox::clicked, this,
                [this](bool checked) { state_->setShowSitesOnConnect(checked); });
        dontShowText_ = portalCaption(QString(), "sitesDontShowText");
        // Passing the current setting toggles it, since the setter inverts its argument: while the
        // portal is shown on connect the value is true, which the setter turns into false, and the
        // box becomes checked.
        connect(dontShowText_, &QPushButton::clicked, this,
                [this] { state_->setShowSitesOnConnect(state_->showSitesOnConnect()); });
        moreButton_ = new QPushButton;
        moreButton_->setObjectName(QStringLiteral("topSitesMore"));
        connect(moreButton_, &QPushButton::clicked, this, [] {
            OpenLinkOptions options;
            options.eventType = QStringLiteral("launch_url_top_site_more");
            // The link and options are parameters and not captures, because the lambda object dies
            // at the end of this statement while the coroutine may still be waiting. Parameters
            // live in the coroutine's own frame.
            core::spawnGuarded(
                [](std::optional<QString> link, OpenLinkOptions opening) -> QCoro::Task<> {
                    auto open = openLink(std::move(link), std::move(opening));
                    co_await open;
                }(core::RemoteConfig::current().value("top_sites"), std::move(options)));
        });
    }
    // Keeping the page open matters just for a portal that closes itself, so the row is hidden
    // when the user opened the page.
    stayOpenRow_->setVisible(state_->openedOnConnect());
    stayOpenBox_->setChecked(state_->stayOpen());
    countdown_->setVisible(state_->countdownRunning());
    core::TranslateOptions fill;
    fill.values = core::Json{{"seconds", std::to_string(state_->secondsLeft())},
                             {"second_unit", core::toStd(portalText("second_unit"))}};
    countdown_->setText(
        core::Translator::instance().translate(QStringLiteral("seconds_till_dismiss"), fill));
    dontShowBox_->setChecked(!state_->showSitesOnConnect());
    dontShowText_->setText(core::Translator::instance().translate(state_->dontShowLabelKey()));
    dontShowBox_->setAccessibleName(dontShowText_->text());
    const QString more = portalText("top_sites_more");
    moreButton_->setText(more);
    // Hidden until the link is found to be openable, and also when the label's text is empty, as a
    // blank button would be left otherwise.
    moreButton_->setVisible(state_->moreLinkOpenable() && !more.isEmpty());
}

// Measures once the layout has settled. Requests made while one is queued are merged, and none is
// made after a width is known, which ends the cycle of measuring and rendering.
void SitesPortalPage::scheduleTabMeasure() {
    if (state_->measuredTabWidth() || measureQueued_) return;
    measureQueued_ = true;
    QPointer<SitesPortalPage> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        self->measureQueued_ = false;
        // Stays empty while the tabs are missing, hidden or without width. The state ignores an
        // empty value, so a later render, show or resize tries again.
        std::optional<int> width;
        if (self->tabs_ && self->tabs_->isVisible() && self->tabs_->width() > 0) {
            width = self->tabs_->width();
        }
        self->state_->measureCategoryTabs(width);
    });
}

// Compares with the current tabs, so events of tabs already replaced are ignored. The event is
// merely observed and still reaches the tabs.
bool SitesPortalPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tabs_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        scheduleTabMeasure();
    }
    return QWidget::eventFilter(watched, event);
}

// With bookmarks being edited, the first back ends the editing and the second closes the page.
void SitesPortalPage::requestBack() {
    if (state_->allowBack()) state_->close();
}

// Plain Escape is consumed just while bookmarks are edited. In other cases it goes to the base
// class, so that it can still act elsewhere.
void SitesPortalPage::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier &&
        state_->bookmarkEditMode()) {
        if (auto* store = state_->bookmarks()) store->setBookmarkEditMode(false);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SitesPortalPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A widget's policy is NoFocus by default, so this takes the focus only where the constructor
    // asked for it.
    if (focusPolicy() != Qt::NoFocus) setFocus(Qt::OtherFocusReason);
    render();
}

// Redraws just when the column count changes, not for each pixel of a drag. Resizes before the
// first render are ignored, as nothing has been built yet.
void SitesPortalPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (builtArea_ && builtArea_->columns != featuredColumns(gridWidth())) render();
}

// Finishes at once if there is no router or the push yields no route. Otherwise it waits for the
// route's result, so a caller awaiting it resumes after the page has closed.
QCoro::Task<> showSitesOnConnect(BookmarkStore* bookmarks) {
    auto* router = core::AppRouter::current();
    if (!router) co_return;
    core::Route* route =
        router->rootNavigator().push(new SitesPortalPage(true, bookmarks), core::Route::Kind::Page);
    if (!route) co_return;
    auto closing = route->result();
    const auto closed = co_await closing;
    Q_UNUSED(closed);
}

}  // namespace kestro::engagement
