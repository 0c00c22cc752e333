#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace kestro::engagement {

// The label alignment of measured tabs by the remote "top_sites_categories_align": right when
// it is missing, the default (start) for a word that names no alignment.
[[nodiscard]] Qt::Alignment categoryTabAlignment(const std::optional<QString>& value);
// The widest the tab column may be: a quarter of the window, but at least 105, and never
// wider than the parent offers.
[[nodiscard]] int categoryTabsWidthLimit(int windowWidth, int offeredWidth);

// The vertical category tabs of the sites portal.
class TopSiteCategoryTabs : public QWidget {
    Q_OBJECT
public:
    TopSiteCategoryTabs(std::optional<int> measuredWidth, QStringList names, QString selected,
                        std::function<void(QString)> onSelect, QWidget* parent = nullptr);

    // The tab labels in order (tests).
    [[nodiscard]] QList<QWidget*> tabs() const { return tabs_; }

private:
    QList<QWidget*> tabs_;
};

}  // namespace kestro::engagement
