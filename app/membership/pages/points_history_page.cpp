/*
 * Shows the user's points movements as a three-column grid under a thin busy bar, and starts the
 * load that fills it. The constructor and each change of the user model run the same pair of
 * steps: initPointsHistoryPage() decides whether to load or to ask for an account, then render()
 * rebuilds the grid from the model. That order matters, because render() asks whether a fetch is
 * running and should see one that has just been started. The page keeps no copy of the entries;
 * they are read from the user model at each render.
 */
#include "app/membership/pages/points_history_page.h"

#include "app/account/pages/account_prompt.h"
#include "app/account/user_model.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/translator.h"
#include "app/membership/points_history.h"
#include "app/service/api_client.h"
#include "app/service/freshness_marks.h"
#include "app/ui_kit/app_page.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/plain_text.h"

#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace kestro::membership {

namespace {

constexpr int kHistoryTextSize = 14;
constexpr int kHistoryProgressHeight = 3;

QString historyNotApplicable() {
    return core::Translator::instance().translate(QStringLiteral("not_applicable"));
}

// Reads the state from the freshness marks kept for kShareHistoryKey: a "no refresh needed"
// answer, with the server mark left out, counts as a fetch under way. Without a client nothing can
// be running, so the answer is false.
bool historyFetchRunning() {
    auto client = core::services().share<service::ApiClient>();  // shared: used after waits
    if (!client) return false;
    service::RefreshOptions running;
    running.useServerMark = false;
    return !service::needsRefresh(*client, kShareHistoryKey, running);
}

// The label has no parent yet; adding it to the grid hands it to the table widget.
QLabel* historyCell(const QString& text, int weight, Qt::Alignment align, const char* name) {
    auto* label = ui_kit::plainLabel(text);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    label->setAlignment(align | Qt::AlignVCenter);
    ui_kit::TextStyle{kHistoryTextSize, weight, ui_kit::currentTheme().textColor()}.applyTo(label);
    return label;
}

}  // namespace

PointsHistoryRow PointsHistoryRow::of(const core::Json& entry) {
    PointsHistoryRow row;
    // An entry that is not an object yields end(), the same value as a missing key, so the tests
    // below treat both alike and fall back to the "not applicable" text.
    const auto date = entry.is_object() ? entry.find("date") : entry.end();
    QDateTime when;
    if (date != entry.end() && date->is_string()) {
        when = QDateTime::fromString(QString::fromStdString(date->get<std::string>()),
                                     Qt::ISODateWithMs);
    }
    // The day is printed in the time zone the text itself carries, with no conversion to local
    // time: "2024-03-05T23:30:00Z" gives 2024-03-05 everywhere. A missing, non-string or
    // unparsable date gives the fallback.
    row.date =
        when.isValid() ? when.toString(QStringLiteral("yyyy-MM-dd")) : historyNotApplicable();
    row.activity = pointsHistoryActivityText(entry);
    const auto points = entry.is_object() ? entry.find("points") : entry.end();
    row.points = points == entry.end() ? historyNotApplicable() : core::jsonText(*points);
    return row;
}

PointsHistoryPage::PointsHistoryPage(QPointer<account::UserModel> user, QWidget* parent)
    : QWidget(parent), user_(std::move(user)) {
    setObjectName(QStringLiteral("pointsHistoryPage"));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    progress_ = new QProgressBar;
    progress_->setObjectName(QStringLiteral("historyProgress"));
    // An equal minimum and maximum of 0 makes Qt draw a moving busy bar instead of a percentage.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(kHistoryProgressHeight);
    column->addWidget(progress_);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("historyScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    table_ = new QWidget;
    table_->setObjectName(QStringLiteral("historyTable"));
    grid_ = new QGridLayout(table_);
    grid_->setContentsMargins(12, 8, 12, 8);
    grid_->setColumnStretch(1, 1);
    scroll->setWidget(table_);
    column->addWidget(scroll, 1);

    ui_kit::AppPageOptions options;
    options.titleText = core::Translator::instance().translate(QStringLiteral("history_title"));
    auto* page = new ui_kit::AppPage(body, std::move(options), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);

    if (user_) {
        // With this page as the context object, Qt drops the connection when the page is
        // destroyed, so the lambda can't run on a dead page.
        connect(user_, &account::UserModel::changed, this, [this] {
            initPointsHistoryPage();
            render();
        });
    }
    initPointsHistoryPage();
    render();
}

void PointsHistoryPage::initPointsHistoryPage() {
    const bool signedIn = user_ && user_->isLoggedInAndValid();
    // Latches the step from signed out to signed in. If a fetch is already running at that moment
    // the flag stays set, and a later change notification starts the load; further notifications
    // while signed in don't set it again.
    loadPending_ = loadPending_ || (!wasSignedIn_ && signedIn);
    wasSignedIn_ = signedIn;
    if (signedIn) {
        if (loadPending_ && !historyFetchRunning()) {
            // Cleared before the load starts, so a change notification raised by the load itself
            // doesn't start a second one.
            loadPending_ = false;
            core::spawnGuarded(loadPointsHistory(*user_));
        }
        return;
    }
    QPointer<PointsHistoryPage> self(this);
    // The constructor can get here before the page is on screen, so the prompt waits for the next
    // turn of the event loop. A page destroyed by then gets no prompt.
    QTimer::singleShot(0, this, [self] {
        if (self) core::spawnGuarded(account::showAccountRequired(self, true));
    });
}

void PointsHistoryPage::render() {
    progress_->setVisible(historyFetchRunning());
    // takeAt() gives up the layout item but not its widget, so both need freeing. Detaching the
    // widget takes it out of the table at once, while deleteLater() postpones its destruction
    // until control is back in the event loop.
    while (QLayoutItem* item = grid_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    const auto& translator = core::Translator::instance();
    grid_->addWidget(historyCell(translator.translate(QStringLiteral("history_date")), QFont::Bold,
                                 Qt::AlignLeft, "historyHeaderDate"),
                     0, 0);
    grid_->addWidget(historyCell(translator.translate(QStringLiteral("history_activity")),
                                 QFont::Bold, Qt::AlignLeft, "historyHeaderActivity"),
                     0, 1);
    grid_->addWidget(historyCell(translator.translate(QStringLiteral("history_balance")),
                                 QFont::Bold, Qt::AlignHCenter, "historyHeaderPoints"),
                     0, 2);
    // Without a user the table keeps just its header row.
    if (!user_) return;
    // Row 0 holds the headers, so the first entry goes into row 1. Entries keep the order the
    // model gives them.
    int line = 1;
    for (const auto& entry : user_->pointsHistory()) {
        const auto row = PointsHistoryRow::of(entry);
        grid_->addWidget(historyCell(row.date, QFont::Normal, Qt::AlignLeft, "historyDate"), line,
                         0);
        grid_->addWidget(historyCell(row.activity, QFont::Bold, Qt::AlignLeft, "historyActivity"),
                         line, 1);
        grid_->addWidget(historyCell(row.points, QFont::Bold, Qt::AlignRight, "historyPoints"),
                         line, 2);
        ++line;
    }
    grid_->setRowStretch(line, 1);
}

}  // namespace kestro::membership
