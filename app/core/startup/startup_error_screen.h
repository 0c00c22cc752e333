#pragma once

#include <QWidget>

namespace kestro::core {

// The full-window view of a failed start-up: the stage, a title, a hint and the details.
// It has texts of its own, so it works when nothing else has started.
class StartupErrorScreen : public QWidget {
    Q_OBJECT
public:
    explicit StartupErrorScreen(const QString& details, QWidget* parent = nullptr);

    // Chinese when the system locale's name has a "zh" part, else English.
    [[nodiscard]] static bool usesChinese(const QString& localeName);
    [[nodiscard]] static QString text(const QString& key, bool chinese);
};

}  // namespace kestro::core
