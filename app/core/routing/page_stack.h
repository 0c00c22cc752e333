#pragma once

#include "app/core/routing/navigator.h"

#include <QWidget>

#include <vector>

namespace kestro::core {

// A navigator drawn into one widget: every route fills the widget; the top page and the
// overlays above it are visible, everything under the top page is hidden.
class PageStack : public Navigator {
    Q_OBJECT
public:
    explicit PageStack(QWidget* host, QObject* parent = nullptr);
    ~PageStack() override;

    [[nodiscard]] QWidget* host() const { return host_; }

    Route* push(QWidget* widget, Route::Kind kind) override;
    bool pop(std::optional<QVariant> result = std::nullopt) override;
    void remove(Route* route, std::optional<QVariant> result = std::nullopt) override;
    [[nodiscard]] bool canPop() const override { return routes_.size() > 1; }
    [[nodiscard]] bool isCurrent(const Route* route) const override;
    [[nodiscard]] Route* currentRoute() const override;
    void popToFirst() override;
    [[nodiscard]] int depth() const { return static_cast<int>(routes_.size()); }
    [[nodiscard]] const std::vector<Route*>& routes() const { return routes_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void take(Route* route, std::optional<QVariant> result);
    void relayout();

    QWidget* host_;
    std::vector<Route*> routes_;
};

}  // namespace kestro::core
