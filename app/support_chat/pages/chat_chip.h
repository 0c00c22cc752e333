#pragma once

#include "app/support_chat/session_marker.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

namespace kestro::support_chat {

// A small rounded pill with an optional coloured dot before its text.
class ChatChip : public QWidget {
    Q_OBJECT
public:
    ChatChip(QString text, std::optional<QColor> dot, QWidget* parent = nullptr);

    [[nodiscard]] QString text() const;

private:
    QString text_;
};

// The end of a session: the closed-by chip and, when a new session follows, its divider.
class SessionEndRow : public QWidget {
    Q_OBJECT
public:
    SessionEndRow(const SessionMarker& marker, bool showNewSession,
                  const std::optional<QString>& dayLabel, QWidget* parent);

    // "parlo_session_closed_by" with who and, when the marker has an end time, the time.
    [[nodiscard]] static QString closedByText(const SessionMarker& marker,
                                              const std::optional<QString>& dayLabel,
                                              const QWidget* inScope);
};

}  // namespace kestro::support_chat
