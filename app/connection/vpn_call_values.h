/*
 * Gives the VPN files one logger, the preference keys and method name they share, and helpers that
 * turn channel values into text or test them for emptiness.
 */
#pragma once

#include "app/core/base/app_log.h"
#include "engine/method_result.h"

#include <QString>
#include <QVariant>

// Values and small conversions the VPN controller's files share.
namespace kestro::connection::vpn_detail {

inline constexpr core::Logger vpnControllerLog("VpnController");

inline constexpr char kGetStatus[] = "get_status";

inline const QString kGlobalModeKey = QStringLiteral("globalMode");
inline const QString kDnsModeKey = QStringLiteral("dnsMode");
inline const QString kProxyPreferredKey = QStringLiteral("proxyPreferred");
inline const QString kSplitFilterKey = QStringLiteral("splitModeFilter");

inline QString text(const char* value) { return QString::fromUtf8(value); }

// No answer, or a null one.
inline bool isNone(const QVariant& value) { return !value.isValid() || value.isNull(); }

// Code "timeout" with message "no reply" gives "timeout: no reply"; without a message the code
// stands alone, with no trailing colon.
inline QString channelErrorText(const engine::ChannelError& error) {
    if (error.message.isEmpty()) return error.code;
    return error.code + QStringLiteral(": ") + error.message;
}

}  // namespace kestro::connection::vpn_detail
