#pragma once

#include <QWidget>

namespace kestro::membership {

class PlanTile;

// The home screen's share-and-earn tile: a tap opens the rewards page.
class ShareHomeCard : public QWidget {
    Q_OBJECT
public:
    explicit ShareHomeCard(QWidget* parent = nullptr);

    [[nodiscard]] PlanTile* tile() const { return tile_; }

private:
    PlanTile* tile_;
};

}  // namespace kestro::membership
