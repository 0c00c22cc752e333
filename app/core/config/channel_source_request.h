#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace kestro::core {

// What "app_reset_channel_and_source" asks for.
struct ChannelSourceReset {
    int days = 7;
    bool force = false;
    bool silent = false;
    QString channel;
    QString source;
};

// None when the value is not a JSON object or an empty one; an absent value is empty.
[[nodiscard]] std::optional<ChannelSourceReset> readChannelSourceReset(
    const std::optional<QString>& value);

// What a start does about it.
struct ChannelSourceStep {
    enum Kind { Nothing, ApplySilently, AskFirst } kind = Nothing;
    QString channel;
    QString source;  // empty: the source stays
    bool force = false;
};
// `installTime` is the stored "appInstallTime"; none or unreadable: nothing happens.
[[nodiscard]] ChannelSourceStep decideChannelSourceReset(const std::optional<QString>& value,
                                                         const std::optional<QString>& installTime,
                                                         const QDateTime& now,
                                                         const QString& currentSource);

}  // namespace kestro::core
