#pragma once

#include "app/engagement/ad_view_state.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;

namespace kestro::engagement {

// One ad on screen, inline in a slot or full screen in an overlay entry.
class AdView : public QWidget {
    Q_OBJECT
public:
    AdView(AdPick pick, AdOverlayEntry* entry, std::function<void()> onFinished,
           QWidget* parent = nullptr);
    ~AdView() override;

    [[nodiscard]] AdViewState& state() const { return *state_; }
    // The slot host built the view again with `pick`.
    void updatePick(AdPick pick);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void build();
    void buildMedia();
    void showTextMedia();
    void renderControl();
    void watchAccount();

    AdViewState* state_;
    QWidget* body_ = nullptr;
    QWidget* mediaHost_ = nullptr;
    QToolButton* control_ = nullptr;
    QLabel* label_ = nullptr;
    bool mounted_ = false;
};

// The home screen's footer slot: none without a pick or for an ad not meant for it
// ("anchor"); else a clipping box named `key`, at most 15 % of the screen high and never
// over 90, holding the inline ad view.
[[nodiscard]] QWidget* anchoredAdSlot(const std::optional<AdPick>& pick, const QString& key,
                                      std::function<void()> onFinished);

}  // namespace kestro::engagement
