#pragma once

#include "app/membership/pages/plan_card_sources.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>

class QTimer;

namespace kestro::account {
class UserModel;
}

namespace kestro::membership {

class PlanTile;

// What the home screen's plan card shows: the time left, counted down to the second in the
// last day, or the data left. It asks for the tunnel to stop when either runs out while a
// host answers.
class PlanStatusCardState : public QObject {
    Q_OBJECT
public:
    explicit PlanStatusCardState(PlanCardSources sources, QObject* parent = nullptr);

    // The refresh step, run whenever the account state changes.
    void updatePlanStatusText();
    // One beat of the second ticker.
    void tick();
    void toggleTile();

    [[nodiscard]] std::chrono::milliseconds remainingTime() const { return remainingTime_; }
    [[nodiscard]] const QString& timeLeftText() const { return timeLeftText_; }
    [[nodiscard]] const QString& dataLeftText() const { return dataLeftText_; }
    [[nodiscard]] bool timeExpired() const { return timeExpired_; }
    [[nodiscard]] bool dataExhausted() const { return dataExhausted_; }
    [[nodiscard]] bool showDataTile() const { return showDataTile_; }
    [[nodiscard]] bool tickerRunning() const;

signals:
    void changed();

private:
    void stopTicker();
    void askForDisconnect();

    PlanCardSources sources_;
    QTimer* secondTicker_;
    std::chrono::milliseconds remainingTime_{0};
    QString dataLeftText_;
    QString timeLeftText_ = QStringLiteral("0:00:00");
    bool timeExpired_ = false;
    bool dataExhausted_ = false;
    bool showDataTile_ = false;
};

// The home screen's tile of the time or the data left; a tap switches between the two.
class PlanStatusCard : public QWidget {
    Q_OBJECT
public:
    explicit PlanStatusCard(account::UserModel* user, QWidget* parent = nullptr);
    PlanStatusCard(account::UserModel* user, PlanCardSources sources, QWidget* parent = nullptr);

    [[nodiscard]] PlanStatusCardState& state() { return *state_; }
    [[nodiscard]] PlanTile* tile() const { return tile_; }

private:
    void render();

    QPointer<account::UserModel> user_;
    PlanStatusCardState* state_;
    PlanTile* tile_;
};

}  // namespace kestro::membership
