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

// What the account page's plan summary shows: the plan's end or the data left, and the
// points. The end turns red once the plan has run out; in the last hour a minute ticker
// finds that moment.
class PlanSummaryCardState : public QObject {
    Q_OBJECT
public:
    explicit PlanSummaryCardState(PlanCardSources sources, QObject* parent = nullptr);

    void updatePlanSummary();
    // One beat of the minute ticker.
    void tick();
    void toggleTile();

    [[nodiscard]] std::chrono::milliseconds remainingTime() const { return remainingTime_; }
    [[nodiscard]] const QString& dataLeftText() const { return dataLeftText_; }
    [[nodiscard]] qint64 pointsBalance() const { return pointsBalance_; }
    [[nodiscard]] bool expired() const { return expired_; }
    [[nodiscard]] bool dataExhausted() const { return dataExhausted_; }
    [[nodiscard]] bool showDataTile() const { return showDataTile_; }
    [[nodiscard]] bool tickerRunning() const;
    // The record's end ("yyyy-MM-dd HH:mm" parts); none without a record or an end.
    [[nodiscard]] std::optional<QDateTime> endTime() const;

signals:
    void changed();

private:
    PlanCardSources sources_;
    QTimer* minuteTicker_;
    std::chrono::milliseconds remainingTime_{0};
    QString dataLeftText_;
    qint64 pointsBalance_ = 0;
    bool expired_ = false;
    bool dataExhausted_ = false;
    bool showDataTile_ = false;
};

// Two tiles: the plan's end (a tap shows the data left instead) and the points balance,
// which opens the rewards page.
class PlanSummaryCard : public QWidget {
    Q_OBJECT
public:
    explicit PlanSummaryCard(account::UserModel* user, QWidget* parent = nullptr);
    PlanSummaryCard(account::UserModel* user, PlanCardSources sources, QWidget* parent = nullptr);

    [[nodiscard]] PlanSummaryCardState& state() { return *state_; }
    [[nodiscard]] PlanTile* timeTile() const { return timeTile_; }
    [[nodiscard]] PlanTile* pointsTile() const { return pointsTile_; }

private:
    void render();

    QPointer<account::UserModel> user_;
    PlanSummaryCardState* state_;
    PlanTile* timeTile_;
    PlanTile* pointsTile_;
};

}  // namespace kestro::membership
