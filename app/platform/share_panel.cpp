/*
 * Offers a share as a small popup of buttons and turns the user's choice into the answer that a
 * waiting coroutine returns. A share call builds a panel, adds its offers, shows it and suspends
 * on the panel's `done` signal; a button's handler carries the offer out and calls `finish`, which
 * sends that signal. A click, a dismissal, a newer share and destruction all check the same
 * `finished_` flag, so a panel answers once. Panels delete themselves on close, which is why the
 * sheet and the handlers hold them through QPointer.
 */
#include "app/platform/share_panel.h"

#include "app/core/base/signal_or_gone.h"
#include "app/platform/url_launcher.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHideEvent>
#include <QImage>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace kestro::platform {

namespace {

constexpr int kSharePanelMargin = 8;
constexpr int kSharePanelSpacing = 4;

// The active window, else the first visible top-level one; null when there is neither, and the
// panel then has no parent.
QWidget* sharePanelParent() {
    QWidget* window = QApplication::activeWindow();
    if (!window) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && top->isWindow()) return top;
        }
    }
    return window;
}

// Copies `source` to `target`, replacing what the user chose to overwrite.
bool copySharedFile(const QString& source, const QString& target) {
    // Saving onto the source itself counts as done; going on would remove the source as the file
    // to be overwritten.
    if (QFileInfo(source).canonicalFilePath() == QFileInfo(target).canonicalFilePath()) return true;
    // QFile::copy refuses an existing target, so the old file has to go first.
    if (QFileInfo::exists(target) && !QFile::remove(target)) return false;
    return QFile::copy(source, target);
}

}  // namespace

SharePanel::SharePanel(QRect anchor, QWidget* parent) : QFrame(parent, Qt::Popup) {
    setObjectName(QStringLiteral("sharePanel"));
    setFrameShape(QFrame::StyledPanel);
    setAttribute(Qt::WA_DeleteOnClose);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(kSharePanelMargin, kSharePanelMargin, kSharePanelMargin,
                                kSharePanelMargin);
    column_->setSpacing(kSharePanelSpacing);
    // An anchor at (100, 50) of size 40x20 puts the panel's corner at (100, 69), since QRect's
    // bottom is top + height - 1.
    move(anchor.bottomLeft());
}

// Only adds the button; the caller connects its click and has to see to it that `finish` is
// reached.
QPushButton* SharePanel::addOffer(const QString& objectName, const QString& text) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(objectName);
    button->setAccessibleName(text);
    column_->addWidget(button);
    return button;
}

void SharePanel::finish(ShareResult result) {
    if (finished_) return;
    // Set before `close`, which hides the panel: `hideEvent` would otherwise take this for a
    // dismissal.
    finished_ = true;
    emit done(result);
    close();
}

SharePanel::~SharePanel() {
    // A panel that goes with its window still answers the share.
    if (!finished_) {
        finished_ = true;
        emit done(ShareResult::Dismissed);
    }
}

void SharePanel::hideForDialog() {
    // The flag comes first because `hide` runs `hideEvent` before it returns. It is not reset, so
    // from here on the panel ends through `finish` or its destruction.
    hiddenForDialog_ = true;
    hide();
}

void SharePanel::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    // A popup closed by a click elsewhere or Escape ends the share without one.
    if (!hiddenForDialog_ && !finished_) finish(ShareResult::Dismissed);
}

// Both sources are kept as functions and asked again when a share needs them, so a changed
// language shows in the next panel. Either may be empty.
QtShareSheet::QtShareSheet(TextsSource texts, LauncherSource launcher)
    : texts_(std::move(texts)), launcher_(std::move(launcher)) {}

QCoro::Task<ShareOutcome> QtShareSheet::shareFiles(std::vector<SharedFile> files, QRect anchor) {
    if (files.empty()) co_return ShareOutcome{ShareResult::Unavailable, std::nullopt};
    // One panel at a time: the earlier share gets its answer before its panel is replaced. For a
    // panel that has finished and only awaits deletion this does nothing.
    if (panel_) panel_->finish(ShareResult::Dismissed);
    const SharePanelTexts texts = texts_ ? texts_() : SharePanelTexts{};
    QPointer<SharePanel> panel = new SharePanel(anchor, sharePanelParent());
    panel_ = panel;
    const SharedFile first = files.front();

    auto* saveAs = panel->addOffer(QStringLiteral("shareSaveAsButton"), texts.saveAs);
    QObject::connect(saveAs, &QPushButton::clicked, panel, [panel, first] {
        // The dialog hangs on the panel's parent, not on the panel, which is hidden meanwhile and
        // deleted once finished.
        auto* dialog = new QFileDialog(panel->parentWidget());
        dialog->selectFile(QFileInfo(first.path).fileName());
        dialog->setObjectName(QStringLiteral("shareSaveDialog"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setMimeTypeFilters({first.mimeType});
        // Has to precede `open`: the popup's going away for the dialog must not count as a
        // dismissal.
        panel->hideForDialog();
        QObject::connect(dialog, &QFileDialog::finished, panel, [panel, dialog, first](int code) {
            const QStringList chosen = dialog->selectedFiles();
            // The file is copied only for an accepted dialog with a name; a cancelled dialog and a
            // failed copy both end as Dismissed.
            const bool saved = code == QDialog::Accepted && !chosen.isEmpty() &&
                               copySharedFile(first.path, chosen.front());
            panel->finish(saved ? ShareResult::Shared : ShareResult::Dismissed);
        });
        // Returns at once; the outcome arrives through `finished` above.
        dialog->open();
    });
    // One "image/png" gets this offer; two pictures or a single "application/pdf" do not.
    if (files.size() == 1 && first.mimeType.startsWith(QLatin1String("image/"))) {
        auto* copy = panel->addOffer(QStringLiteral("shareCopyImageButton"), texts.copyImage);
        QObject::connect(copy, &QPushButton::clicked, panel, [panel, first] {
            // Loaded at the click, so the file must still exist then. A picture that cannot be
            // decoded leaves the clipboard as it was.
            const QImage image(first.path);
            auto* clipboard = QGuiApplication::clipboard();
            if (image.isNull() || !clipboard) {
                panel->finish(ShareResult::Dismissed);
                return;
            }
            clipboard->setImage(image);
            panel->finish(ShareResult::Shared);
        });
    }
    // After the last offer, so that the popup appears at its final size.
    panel->adjustSize();
    panel->show();
    // Dismissed when the panel goes with its window before an answer.
    const auto result = co_await core::signalOrGone(panel.data(), &SharePanel::done);
    co_return ShareOutcome{result.value_or(ShareResult::Dismissed), std::nullopt};
}

QCoro::Task<ShareOutcome> QtShareSheet::shareText(QString text, QRect anchor) {
    if (panel_) panel_->finish(ShareResult::Dismissed);
    const SharePanelTexts texts = texts_ ? texts_() : SharePanelTexts{};
    QPointer<SharePanel> panel = new SharePanel(anchor, sharePanelParent());
    panel_ = panel;

    auto* copy = panel->addOffer(QStringLiteral("shareCopyTextButton"), texts.copyText);
    QObject::connect(copy, &QPushButton::clicked, panel, [panel, text] {
        if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
        panel->finish(ShareResult::Shared);
    });
    // Trimmed for the link test only; the copy offer keeps the text as given. A plain sentence
    // such as "see you at 5" yields no address the launcher accepts.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    // The click handler keeps this pointer, so the launcher must outlive the panel.
    UrlLauncher* launcher = launcher_ ? launcher_() : nullptr;
    if (launcher && launcher->canLaunch(url)) {
        auto* open = panel->addOffer(QStringLiteral("shareOpenLinkButton"), texts.openLink);
        QObject::connect(open, &QPushButton::clicked, panel, [panel, launcher, url] {
            // The launcher answers at once for the desktop's hand-over; its task is not awaited.
            auto launching = launcher->launch(url);
            Q_UNUSED(launching);
            panel->finish(ShareResult::Shared);
        });
    }
    panel->adjustSize();
    panel->show();
    // Dismissed when the panel goes with its window before an answer.
    const auto result = co_await core::signalOrGone(panel.data(), &SharePanel::done);
    co_return ShareOutcome{result.value_or(ShareResult::Dismissed), std::nullopt};
}

}  // namespace kestro::platform
