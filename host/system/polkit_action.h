#pragma once

#include <QString>

#include <optional>

namespace kestro::host {

// An action of the polkit policies installed on this system, as pkexec will match it: the
// program it runs as an administrator and the message its prompt shows.
struct PolkitAction {
    QString id;
    QString message;  // the untranslated one
    QString program;  // the "org.freedesktop.policykit.exec.path" annotation

    // The action `id` from the policy files in `folder` (default: the system's); empty when
    // no readable policy there holds it with an absolute program path.
    static std::optional<PolkitAction> find(const QString& id, const QString& folder = {});
};

}  // namespace kestro::host
