#pragma once

#include "testservice/test_service.h"

#include <nlohmann/json.hpp>

namespace kestro::testing {

// A deployment profile that points every outside address of the client at `service` (or
// nowhere), so that nothing leaves 127.0.0.1.
inline nlohmann::ordered_json loopbackProfile(const testservice::TestService& service) {
    const auto text = [](const QString& value) { return value.toStdString(); };
    return nlohmann::ordered_json{
        {"api_hosts", {text(service.baseUrl().toString())}},
        {"host_list_pages", nlohmann::ordered_json::array()},
        {"channel_hub_hosts", nlohmann::ordered_json::object()},
        {"stun_servers",
         {"127.0.0.1:" +
          std::to_string(const_cast<testservice::TestService&>(service).stun().port())}},
        {"ip_echo_url", text(service.ipEchoUrl())},
        {"ip_info_url", text(service.ipInfoUrl())},
        {"ip_info_v6_url", text(service.ipInfoV6Url())},
        {"country_echo_url", text(service.countryEchoUrl())},
        {"chat_base", text(service.chatBaseUrl())},
        {"chat_test_base", text(service.chatBaseUrl())},
        {"root_certificates", {text(testservice::TestService::caCertificatePath())}},
        {"secure_store_file_fallback", true}};
}

}  // namespace kestro::testing
