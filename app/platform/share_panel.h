#pragma once

#include "app/platform/share_sheet.h"

#include <QFrame>
#include <QPointer>

class QPushButton;
class QVBoxLayout;

namespace kestro::platform {

class UrlLauncher;

// The words of the share panel, in the user's language.
struct SharePanelTexts {
    QString saveAs;     // files: save a copy where the user picks
    QString copyImage;  // files: put the picture on the clipboard
    QString copyText;   // text: put it on the clipboard
    QString openLink;   // text: open it, when it is an address the launcher accepts
};

// A small popup at the anchor offering what the desktop can do with a share: it answers
// Shared once an offer was carried out, Dismissed when closed without one.
class SharePanel : public QFrame {
    Q_OBJECT
public:
    SharePanel(QRect anchor, QWidget* parent = nullptr);
    ~SharePanel() override;

    QPushButton* addOffer(const QString& objectName, const QString& text);
    // Ends the panel with `result`, once.
    void finish(ShareResult result);
    [[nodiscard]] bool isFinished() const { return finished_; }
    // Hides the panel without ending it, while a dialog it opened carries the offer out.
    void hideForDialog();

signals:
    void done(kestro::platform::ShareResult result);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    QVBoxLayout* column_;
    bool finished_ = false;
    bool hiddenForDialog_ = false;
};

// The desktop's share: a `SharePanel` at the anchor. Files can be saved under a name the user
// picks (a non-modal file dialog) or, for one picture, copied as an image; a text can be
// copied or, when `launcher` accepts it as an address, opened.
class QtShareSheet : public ShareSheet {
public:
    using TextsSource = std::function<SharePanelTexts()>;
    using LauncherSource = std::function<UrlLauncher*()>;
    QtShareSheet(TextsSource texts, LauncherSource launcher);

    QCoro::Task<ShareOutcome> shareFiles(std::vector<SharedFile> files, QRect anchor) override;
    QCoro::Task<ShareOutcome> shareText(QString text, QRect anchor) override;

    // The panel on screen; null when none is open (tests).
    [[nodiscard]] SharePanel* openPanel() const { return panel_; }

private:
    TextsSource texts_;
    LauncherSource launcher_;
    QPointer<SharePanel> panel_;
};

}  // namespace kestro::platform
