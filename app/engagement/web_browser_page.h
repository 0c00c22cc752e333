#pragma once

#include "app/ui_kit/app_page.h"

#include <QUrl>

class QFrame;
class QLineEdit;
class QToolButton;

namespace kestro::engagement {

// The start state of the page: its address text empty, three numbers 0 (load progress and
// the two scroll offsets), the first flag true (the address is still the start one), the
// second false (nothing is loading).
inline const QString kWebPageStartText = QString();
inline constexpr int kWebPageStartNumbers = 0;
inline constexpr bool kWebPageStartFirstFlag = true;
inline constexpr bool kWebPageStartSecondFlag = false;
inline constexpr int kWebPageStartFocusNodes = 1;

// The in-app browser of the route "webPage". This platform offers no embedded web view, so
// the page keeps its address bar and hands http(s) addresses to `openLink`; other web
// schemes have nothing to load them, and the rest go to `openLink` as well.
class WebBrowserPage : public ui_kit::AppPage {
    Q_OBJECT
public:
    explicit WebBrowserPage(QString initUrl, QWidget* parent = nullptr);

    [[nodiscard]] QLineEdit* addressField() const { return field_; }
    // Reads the typed text as an address and opens it; the field gives up the focus.
    void openSearchInput(const QString& text);
    // The addresses handed on, in order (what the page did in place of loading).
    [[nodiscard]] const QList<QUrl>& handedOn() const { return handedOn_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void openAddress(const QUrl& address);
    void followFocus();
    void applyTexts();

    QLineEdit* field_ = nullptr;
    QToolButton* clear_ = nullptr;
    QToolButton* go_ = nullptr;
    QToolButton* reload_ = nullptr;
    QToolButton* back_ = nullptr;
    QToolButton* forward_ = nullptr;
    QFrame* divider_ = nullptr;
    QList<QUrl> handedOn_;
};

}  // namespace kestro::engagement
