#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <optional>

namespace kestro::core {

struct OpenRouteOptions {
    bool replace = false;  // the new location replaces the current one
    bool external = true;  // an unknown name is opened as a link
    bool pop = false;      // push in place of the current page; pop after actions
    std::optional<QVariantMap> parameters;
};

// The one entry by which menus, links, notices and launch actions open a route or run a
// named action. Nothing happens when `context` is gone or no router is up.
QCoro::Task<> openRoute(QString name, QWidget* context, OpenRouteOptions options = {});

}  // namespace kestro::core
