#pragma once

#include <QPushButton>
#include <QString>

#include <memory>

class QLabel;

namespace kestro::membership {

struct PlanAccess;

enum class PlanAccessRowKind {
    Current,   // the entitlement the server treats as current: not tappable
    Enabled,   // another enabled one: a tap asks to switch to it
    Disabled,  // ended or waiting: red, not tappable
};

// One entitlement of the my-plans list: its mark, name, days, devices and pay date.
class PlanAccessRow : public QPushButton {
    Q_OBJECT
public:
    PlanAccessRow(std::shared_ptr<const PlanAccess> access, PlanAccessRowKind kind, bool marked,
                  QWidget* parent = nullptr);

    [[nodiscard]] const std::shared_ptr<const PlanAccess>& access() const { return access_; }
    [[nodiscard]] PlanAccessRowKind kind() const { return kind_; }
    [[nodiscard]] bool marked() const { return marked_; }

    // The days text: the seconds left for the current and disabled rows, the plan's whole
    // duration for the other enabled ones; "+" when not a whole number of days.
    [[nodiscard]] static QString daysText(const PlanAccess& access, PlanAccessRowKind kind);
    [[nodiscard]] static QString devicesText(const PlanAccess& access);
    // "yyyy/MM/dd" on enabled rows, "yyyy-MM-dd" on disabled ones, "not_applicable" without.
    [[nodiscard]] static QString payDateText(const PlanAccess& access, PlanAccessRowKind kind);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

private:
    std::shared_ptr<const PlanAccess> access_;
    PlanAccessRowKind kind_;
    bool marked_;
};

}  // namespace kestro::membership
