#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QAbstractScrollArea;
class QFrame;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QVariantAnimation;

namespace kestro::ui_kit {

struct AppPageOptions {
    QWidget* customBar = nullptr;
    QWidget* titleView = nullptr;
    std::optional<QString> titleText;
    std::vector<QWidget*> actions;
    QWidget* leading = nullptr;
    std::optional<int> toolbarHeight;
    std::optional<QColor> backgroundColor;
    bool showBack = true;
    bool hideBar = false;
};

// The frame of every full page: background, top bar with title or brand icon, the two host
// markers, the line under the bar once the content has been scrolled, and focus removal on
// a tap outside the controls.
class AppPage : public QWidget {
    Q_OBJECT
public:
    // A null `body` is given later with `setBody`, so that it can be built inside the page.
    explicit AppPage(QWidget* body, AppPageOptions options = {}, QWidget* parent = nullptr);

    [[nodiscard]] bool scrolled() const { return scrolled_; }
    [[nodiscard]] QWidget* body() const { return body_; }
    // Places the body under the bar, once. A body built as a child of the page is not handed
    // over again, so its style sheets are worked out once.
    void setBody(QWidget* body);
    // Follows the vertical position of `area`; scroll areas in the body are found by
    // themselves when the page is shown.
    void watchScrolling(QAbstractScrollArea* area);
    // Evaluates the host markers again.
    void refreshMarkers();
    // Back closes the page in the navigator that holds it, after `backRequested`; a page
    // that does something else on Back overrides that and acts on the signal alone.
    void setBackOverridden(bool overridden) { backOverridden_ = overridden; }
    [[nodiscard]] bool backOverridden() const { return backOverridden_; }
    // What the bar's Back control does.
    void requestBack();

signals:
    // Back was pressed; the page closes afterwards unless its Back is overridden.
    void backRequested();
    void scrolledChanged(bool scrolled);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildBar();
    void setScrolled(bool scrolled);

    AppPageOptions options_;
    QVBoxLayout* column_;
    QWidget* body_ = nullptr;
    QWidget* bar_ = nullptr;
    QWidget* back_ = nullptr;
    QWidget* retryMarker_ = nullptr;
    QWidget* testHostMarker_ = nullptr;
    QFrame* bottomLine_ = nullptr;
    QVariantAnimation* lineFade_ = nullptr;
    std::vector<QPointer<QObject>> watched_;
    bool scrolled_ = false;
    bool backOverridden_ = false;
};

}  // namespace kestro::ui_kit
