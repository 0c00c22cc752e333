/*
 * Assembles the portal's tools from two remote switches and the current theme. Both widgets use
 * the same layout and bookmark row helpers and differ only in the search bar. Switches and theme
 * are read during construction, so a later change shows only in a newly built block.
 */
#include "app/engagement/portal_tools_block.h"

#include "app/core/config/remote_config.h"
#include "app/engagement/bookmarks_section.h"
#include "app/engagement/web_search_bar.h"
#include "app/ui_kit/app_theme.h"

#include <QFrame>
#include <QVBoxLayout>

namespace kestro::engagement {

namespace {

// A missing key is replaced by "1" before the truth test, which makes a switch on by default; a
// value that is present is judged as it stands.
bool portalSwitchOn(std::string_view key) {
    return core::isTruthyConfigValue(std::optional<QString>(
        core::RemoteConfig::current().value(key).value_or(QStringLiteral("1"))));
}

QVBoxLayout* portalToolsLayout(QWidget* block) {
    block->setObjectName(QStringLiteral("portalTools"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

// The divider is added together with the row, so switching the row off leaves no stray line. Both
// widgets are created without a parent and get the block as parent through the layout.
void addPortalBookmarkRow(QVBoxLayout* column, BookmarkStore* bookmarks) {
    if (!portalSwitchOn("bookmark_section_status")) return;
    column->addWidget(new BookmarksSection(bookmarks));
    auto* divider = new QFrame;
    divider->setObjectName(QStringLiteral("portalToolsDivider"));
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: rgba(158, 158, 158, 77); border: none;"));
    column->addWidget(divider);
}

}  // namespace

bool portalSearchBarShown() { return portalSwitchOn("search_bar_status"); }

PortalToolsColumn::PortalToolsColumn(BookmarkStore* bookmarks, QWidget* parent) : QWidget(parent) {
    auto* column = portalToolsLayout(this);
    if (portalSearchBarShown()) column->addWidget(new WebSearchBar);
    addPortalBookmarkRow(column, bookmarks);
}

PortalBookmarksBlock::PortalBookmarksBlock(BookmarkStore* bookmarks, QWidget* parent)
    : QWidget(parent) {
    addPortalBookmarkRow(portalToolsLayout(this), bookmarks);
}

// The block is returned without a parent, so the caller has to place it in a layout or otherwise
// take ownership.
QWidget* portalToolsBlock(BookmarkStore* bookmarks) {
    if (ui_kit::currentTheme().isDark()) return new PortalToolsColumn(bookmarks);
    return new PortalBookmarksBlock(bookmarks);
}

}  // namespace kestro::engagement
