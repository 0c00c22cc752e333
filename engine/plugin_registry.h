#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace kestro::engine {

class EngineView;
class Messenger;

// What a plug-in gets to register itself: the messenger its channels live on and the view.
struct PluginRegistrar {
    QString name;
    Messenger* messenger = nullptr;
    EngineView* view = nullptr;
};

// The plug-ins the host made available, by name. The host fills it before the
// application's entry runs; the application only reads it.
class PluginRegistry {
public:
    void add(PluginRegistrar registrar);
    [[nodiscard]] const PluginRegistrar* find(const QString& name) const;
    [[nodiscard]] bool contains(const QString& name) const { return find(name) != nullptr; }
    // In registration order.
    [[nodiscard]] QStringList names() const { return order_; }

private:
    QHash<QString, PluginRegistrar> registrars_;
    QStringList order_;
};

}  // namespace kestro::engine
