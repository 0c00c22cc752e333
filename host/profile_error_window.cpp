/*
 * Builds a fixed-width window that stacks a title, an explanation, the caller's details and a quit
 * button in one column. The fixed texts are looked up by key in the host strings, while the
 * details appear as passed in. The widgets are children of the window, so Qt deletes them with it.
 */
#include "host/profile_error_window.h"

#include "host/host_strings.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestro::host {

namespace {

constexpr int kErrorWindowWidth = 420;
constexpr char kTitleKey[] = "profile_error_title";
constexpr char kBodyKey[] = "profile_error_body";
constexpr char kQuitKey[] = "profile_error_quit";

// Plain text format keeps a "<" in the details from being read as markup, and wrapping keeps long
// text within the fixed width.
QLabel* wrappedLabel(const QString& text, const char* name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

ProfileErrorWindow::ProfileErrorWindow(const QString& details, const HostStrings& strings,
                                       QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("profileErrorWindow"));
    setWindowTitle(strings.lookup(kTitleKey));
    setFixedWidth(kErrorWindowWidth);
    auto* column = new QVBoxLayout(this);
    auto* title = wrappedLabel(strings.lookup(kTitleKey), "profileErrorTitle", this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    column->addWidget(wrappedLabel(strings.lookup(kBodyKey), "profileErrorBody", this));
    auto* detailsLabel = wrappedLabel(details, "profileErrorDetails", this);
    detailsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(detailsLabel);
    auto* quit = new QPushButton(strings.lookup(kQuitKey), this);
    quit->setObjectName(QStringLiteral("quitButton"));
    quit->setDefault(true);
    // This only closes the window; the program then ends through Qt's default of quitting when the
    // last window closes.
    connect(quit, &QPushButton::clicked, this, &QWidget::close);
    column->addWidget(quit, 0, Qt::AlignRight);
}

}  // namespace kestro::host
