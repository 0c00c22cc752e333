#pragma once

#include "app/core/base/json.h"

#include <QPointer>
#include <QWidget>

#include <vector>

namespace kestro::account {
class UserModel;
}

namespace kestro::support_chat {

// The contact grid's measures from the remote configuration.
struct ContactGridMeasures {
    int itemWidth = 120;  // "contact_menu_width"
    int rowGap = 30;      // "contact_menu_vertical_padding"
    static constexpr int kItemPadding = 15;
    static constexpr int kFillerCount = 4;
    [[nodiscard]] int cellWidth() const { return itemWidth + 2 * kItemPadding; }
    [[nodiscard]] static ContactGridMeasures fromConfig();
};

// Rows that wrap, spread evenly across the width, aligned to the top; every cell is as wide.
class ContactGrid : public QWidget {
    Q_OBJECT
public:
    ContactGrid(ContactGridMeasures measures, QWidget* parent = nullptr);
    void addCell(QWidget* cell);
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int placeCells(int width, bool move) const;

    ContactGridMeasures measures_;
    std::vector<QWidget*> cells_;
};

// One contact entry: a round icon button in the entry's colour and its bold label.
[[nodiscard]] QWidget* contactItem(const core::Json& entry, const ContactGridMeasures& measures,
                                   QWidget* context);

// The screen of route "contact": the server-configured contact entries as a grid. Asks for
// the page's product tour once when made.
class ContactPage : public QWidget {
    Q_OBJECT
public:
    explicit ContactPage(account::UserModel* user, QWidget* parent = nullptr);

private:
    void rebuild();
    void onContactPageShown();

    QWidget* content_ = nullptr;
    QPointer<account::UserModel> user_;
};

}  // namespace kestro::support_chat
