/*
 * Shows the help menu as a single view that is made anew on each change. The constructor builds
 * the scrolling page first, because rebuild fills content_. After that the first display and both
 * change signals take the same path: rebuild clears the column and asks helpMenuItems for the
 * current rows.
 */
#include "app/support_chat/pages/help_page.h"

#include "app/account/user_model.h"
#include "app/core/config/translator.h"
#include "app/ui_kit/app_page.h"
#include "app/ui_kit/pages/menu_entries.h"
#include "app/ui_kit/scrolling_page.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace kestro::support_chat {

namespace {
constexpr int kHelpSidePadding = 16;
constexpr int kHelpEndPadding = 20;
}  // namespace

HelpPage::HelpPage(account::UserModel* user, QWidget* parent) : QWidget(parent), user_(user) {
    setObjectName(QStringLiteral("helpPage"));
    ui_kit::ScrollingPageLook look;
    look.title = core::Translator::instance().translate(QStringLiteral("help_title"));
    look.padding = QMargins(kHelpSidePadding, kHelpEndPadding, kHelpSidePadding, kHelpEndPadding);
    look.spacing = 0;
    look.scrollName = QStringLiteral("helpMenuList");
    content_ = ui_kit::buildScrollingPage(this, look).content;
    connect(&core::Translator::instance(), &core::Translator::changed, this, &HelpPage::rebuild);
    // A null user is accepted; the page then follows the translator alone.
    if (user_) connect(user_, &account::UserModel::changed, this, &HelpPage::rebuild);
    rebuild();
}

void HelpPage::rebuild() {
    auto* column = static_cast<QVBoxLayout*>(content_->layout());
    ui_kit::clearLayout(column);
    column->addWidget(ui_kit::menuBlocksView(ui_kit::helpMenuItems(this), content_));
    column->addStretch(1);
}

}  // namespace kestro::support_chat
