// The deployment profile file and the readers of its keys.
#include "app/core/base/deployment_profile.h"
#include "engine/deployment_profile_file.h"
#include "fuzz/support/fuzz_support.h"

using namespace kestro;

namespace {

const char* const kTextKeys[] = {
    "signing_salt",        "signing_table",    "store_key",          "web_search_host",
    "chat_base",           "chat_test_base",   "ip_echo_url",        "ip_info_url",
    "ip_info_v6_url",      "country_echo_url", "dns_resolver",       "helper_socket",
    "helper_install_path", "helper_core_path", "update_signing_key", "stun_servers"};
const char* const kListKeys[] = {"api_hosts",          "host_list_pages",  "root_certificates",
                                 "extra_link_schemes", "check_ip_targets", "stun_servers",
                                 "helper_allowed_uids"};
const char* const kFlagKeys[] = {"secure_store_file_fallback", "packet_tunnel"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = engine::parseDeploymentProfile(fuzz::inputBytes(data, size),
                                                     QStringLiteral("profile.json"));
    if (!file.ok()) {
        FUZZ_CHECK(!file.error.isEmpty());
        return 0;
    }
    FUZZ_CHECK(file.values.is_object());
    // Not installed as the process's profile: the holder keeps every profile it was given
    // alive (readers may hold references), which a run of millions of inputs cannot afford.
    const core::DeploymentProfile profile(file.values, file.path);
    FUZZ_CHECK(profile.path() == file.path);
    for (const char* key : kTextKeys) (void)profile.string(key);
    for (const char* key : kListKeys) (void)profile.stringList(key);
    for (const char* key : kFlagKeys) (void)profile.boolean(key, false);
    (void)profile.json("channel_hub_hosts");
    for (const auto& [key, value] : file.values.items()) {
        FUZZ_CHECK(profile.has(key));
        (void)profile.string(key);
        (void)profile.stringList(key);
        (void)profile.boolean(key, true);
        FUZZ_CHECK(profile.json(key) == value);
    }
    return 0;
}
