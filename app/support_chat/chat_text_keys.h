#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace kestro::support_chat {

// A key of the chat texts and the placeholders its callers fill.
struct ChatTextKey {
    QString key;
    QStringList placeholders;  // names without the braces
};

// Every key the chat screens look up, the month names included; both text files hold a
// text for each.
[[nodiscard]] const QList<ChatTextKey>& chatTextKeys();

// "parlo_month_<n>" and "parlo_month_short_<n>" for a month of 1 to 12.
[[nodiscard]] QString chatMonthKey(int month);
[[nodiscard]] QString chatShortMonthKey(int month);

}  // namespace kestro::support_chat
