/*
 * Pairs an error kind with a message and joins the two into one readable text.
 */
#pragma once

#include <QString>

namespace kestro::host {

// The helper link's error. Only installation failures are raised.
struct XPCError {
    enum class Kind { HelperInstallation, HelperConnection, Unknown };
    Kind kind = Kind::Unknown;
    QString message;

    static XPCError helperInstallation(QString message) {
        return {Kind::HelperInstallation, std::move(message)};
    }
    static XPCError helperConnection(QString message) {
        return {Kind::HelperConnection, std::move(message)};
    }

    // Unknown leaves the switch for the fixed text, which drops the message.
    // helperConnection("timeout") gives "Helper connection error. timeout". With no default label,
    // compilers can warn about a kind that has no case.
    [[nodiscard]] QString description() const {
        switch (kind) {
            case Kind::HelperInstallation:
                return QStringLiteral("Helper installation error. ") + message;
            case Kind::HelperConnection:
                return QStringLiteral("Helper connection error. ") + message;
            case Kind::Unknown:
                break;
        }
        return QStringLiteral("Unknown error");
    }
};

}  // namespace kestro::host
