/*
 * Times a series of DNS queries one after another and shows either a message or a table of the
 * outcome. The run is a coroutine that writes its progress into state_; rebuild() then copies
 * state_ into the widgets, so a change of state appears only after that call. A language change
 * goes through the same rebuild() and leaves the figures as they are. The page may be destroyed
 * while a run waits, so the run keeps what it needs in locals.
 */
#include "app/service/pages/dns_fast_test_page.h"

#include "app/core/base/guarded_spawn.h"
#include "app/core/config/translator.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/kit_environment.h"
#include "app/ui_kit/plain_text.h"

#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <limits>

namespace kestro::service {

namespace {

constexpr int kDnsButtonHeight = 50;
constexpr int kDnsLargeButtonWidth = 400;

QString dnsTestText(const QString& key) { return core::Translator::instance().translate(key); }

// A missing value gives an empty cell rather than a zero; 12.5 is shown as "12.50".
QString twoDecimals(const std::optional<double>& value) {
    return value ? QString::number(*value, 'f', 2) : QString();
}

}  // namespace

// Members are initialised in declaration order, so results_ has to stay declared before
// resultHeading_ and table_, which take it as their parent.
DnsFastTestPage::DnsFastTestPage(DnsFastTestLimits limits, QWidget* parent)
    : QWidget(parent),
      limits_(limits),
      message_(ui_kit::plainLabel(this)),
      results_(new QWidget(this)),
      resultHeading_(ui_kit::plainLabel(results_)),
      table_(new QTableWidget(5, 2, results_)),
      button_(new QPushButton(this)),
      title_(ui_kit::plainLabel(this)) {
    setObjectName(QStringLiteral("dns_fast_test"));
    const auto& theme = ui_kit::currentTheme();
    auto* layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignHCenter);
    title_->setAlignment(Qt::AlignCenter);
    title_->setFont(ui_kit::appFont(20, QFont::Bold));
    title_->setStyleSheet(QStringLiteral("color: %1;").arg(ui_kit::cssColor(theme.accentColor())));
    layout->addWidget(title_);
    message_->setObjectName(QStringLiteral("dns_fast_test_message"));
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    layout->addWidget(message_);
    auto* resultLayout = new QVBoxLayout(results_);
    resultLayout->setContentsMargins(0, 0, 0, 0);
    resultHeading_->setAlignment(Qt::AlignCenter);
    resultHeading_->setFont(ui_kit::appFont(16, QFont::Bold));
    resultLayout->addWidget(resultHeading_);
    table_->setObjectName(QStringLiteral("dns_fast_test_table"));
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setFocusPolicy(Qt::NoFocus);
    table_->setMinimumHeight(6 * 32);
    resultLayout->addWidget(table_);
    layout->addWidget(results_);
    button_->setObjectName(QStringLiteral("dns_fast_test_button"));
    button_->setFixedHeight(kDnsButtonHeight);
    if (ui_kit::kitEnvironment().isLargeScreen()) button_->setFixedWidth(kDnsLargeButtonWidth);
    ui_kit::applyButtonStyle(button_, ui_kit::fullWidthButtonStyle(theme));
    layout->addWidget(button_);
    connect(button_, &QPushButton::clicked, this, [this] {
        if (running_) return;  // one run at a time
        core::spawnGuarded(runDnsFastTest());
    });
    connect(&core::Translator::instance(), &core::Translator::changed, this,
            &DnsFastTestPage::rebuild);
    // The title, the button and the table have no text until this first call.
    rebuild();
}

QCoro::Task<> DnsFastTestPage::runDnsFastTest() {
    // Checked here as well as in the click handler, since the method is public. The flag is set
    // before the first wait, so a second call made during the run returns at once.
    if (running_) co_return;
    running_ = true;
    QPointer<DnsFastTestPage> self(this);
    state_.messageKey = QStringLiteral("dns_fast_test_running_msg");
    state_.resultsShown = false;
    rebuild();
    std::vector<double> times;
    const auto resolver = dnsTestResolver();
    // Copied before the first wait: the loop can outlive the page and must not read its members.
    const DnsFastTestLimits limits = limits_;
    const QByteArray query = state_.query;
    for (int attempt = 0; attempt < limits.attempts; ++attempt) {
        std::optional<double> time;
        if (resolver) {
            auto timing = timeDnsQuery(*resolver, query, limits.answer);
            time = co_await timing;
        }
        // A failed attempt, or one without a resolver, counts as infinity, so the list keeps one
        // entry per attempt: three attempts with the second one lost give {12, inf, 15}.
        times.push_back(time.value_or(std::numeric_limits<double>::infinity()));
        // With the page gone the remaining attempts still run, on the locals alone.
        if (self) self->state_.times = times;
        // The pause also follows the last attempt, so the outcome appears one pause after the last
        // answer.
        co_await core::sleepFor(limits.pause);
    }
    if (!self) co_return;
    running_ = false;
    // The message key still names the running text after a success, but rebuild() hides the
    // message while results are shown. Without statistics resultsShown stays false from the start
    // of the run, so the timeout text becomes visible.
    if (const auto stats = dnsTestStats(times)) {
        state_.fastest = stats->fastest;
        state_.slowest = stats->slowest;
        state_.average = stats->average;
        state_.successful = stats->successful;
        state_.resultsShown = true;
    } else {
        state_.messageKey = QStringLiteral("dns_fast_test_timeout");
    }
    rebuild();
}

void DnsFastTestPage::rebuild() {
    title_->setText(dnsTestText(QStringLiteral("dns_fast_test_title")));
    message_->setText(dnsTestText(state_.messageKey));
    message_->setVisible(!state_.resultsShown);
    results_->setVisible(state_.resultsShown);
    resultHeading_->setText(dnsTestText(QStringLiteral("dns_fast_test_result")));
    table_->setHorizontalHeaderLabels({dnsTestText(QStringLiteral("dns_fast_test_metric")),
                                       dnsTestText(QStringLiteral("dns_fast_test_value"))});
    const std::pair<const char*, QString> rows[] = {
        {"dns_fast_test_attempts", QStringLiteral("5")},
        {"dns_fast_test_successful", QString::number(state_.successful)},
        {"dns_fast_test_fastest", twoDecimals(state_.fastest)},
        {"dns_fast_test_slowest", twoDecimals(state_.slowest)},
        {"dns_fast_test_average", twoDecimals(state_.average)},
    };
    for (int row = 0; row < 5; ++row) {
        // The table owns its items and deletes the one it replaces, so repeated rebuilds don't
        // pile up items.
        table_->setItem(row, 0,
                        new QTableWidgetItem(dnsTestText(QString::fromLatin1(rows[row].first))));
        table_->setItem(row, 1, new QTableWidgetItem(rows[row].second));
    }
    button_->setText(dnsTestText(QStringLiteral("dns_fast_test_btn")));
}

}  // namespace kestro::service
