#pragma once

#include "app/membership/plan.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QComboBox;

namespace kestro::membership {

// The redeem tab of the rewards page: a picker over the points plans and the redeem button.
class RedeemPointsSection : public QWidget {
    Q_OBJECT
public:
    RedeemPointsSection(const std::vector<Plan>& plans, const std::optional<QString>& selectedId,
                        QWidget* parent = nullptr);

signals:
    void planChosen(const QString& id);
    void redeemRequested();

private:
    QComboBox* picker_ = nullptr;
};

}  // namespace kestro::membership
