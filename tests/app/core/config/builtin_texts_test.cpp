/*
 * Holds the bundled texts and the code that looks them up to each other. TextKeyScanner reads the
 * sources and sorts the lookups into those whose key it can tell and those whose key is made at
 * run time. The former are checked against en.json directly; the latter must match a row of
 * runtimeKeys(), which lists the keys by hand, and a row without a use fails as well. Further
 * tests check the layout of the language files, compare the placeholders of the Chinese and
 * English texts, and try the scanner on small made-up sources.
 */
#include "tests/app/core/config/text_key_scanner.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>

namespace kestro::testing {
namespace {

// The functions that take a text key as their first argument.
const QStringList kLookupFunctions = {
    QStringLiteral("translate"),
    QStringLiteral("translateFirstOf"),
    QStringLiteral("translated"),
    QStringLiteral("translatedOrEmpty"),
    QStringLiteral("translateOrEmpty"),
    QStringLiteral("sampleText"),
    QStringLiteral("hasText"),
    QStringLiteral("loginText"),
    QStringLiteral("firstText"),
    QStringLiteral("countdownText"),
    QStringLiteral("homeNoticeText"),
    QStringLiteral("plansText"),
    QStringLiteral("popupText"),
    QStringLiteral("cardText"),
    QStringLiteral("cardTextFirst"),
    QStringLiteral("dnsTestText"),
    QStringLiteral("sectionText"),
    QStringLiteral("brainText"),
    QStringLiteral("contactFirstText"),
    QStringLiteral("showFailureDialog"),
    QStringLiteral("showSuccessDialog"),
    QStringLiteral("showContactFailure"),
    QStringLiteral("contactText"),
    QStringLiteral("contactFirstOf"),
    QStringLiteral("changeEmailText"),
    QStringLiteral("changeEmailFirstOf"),
    QStringLiteral("changePhoneText"),
    QStringLiteral("changePasswordText"),
    QStringLiteral("deletionText"),
    QStringLiteral("accountPageText"),
    QStringLiteral("nodesText"),
    QStringLiteral("routingText"),
    QStringLiteral("rulesText"),
    QStringLiteral("rulesPanelText"),
    QStringLiteral("tourText"),
    QStringLiteral("faqText"),
    QStringLiteral("rewardsText"),
    QStringLiteral("agentText"),
    QStringLiteral("rewardText"),
    QStringLiteral("firstRewardText"),
    QStringLiteral("actionsText"),
    QStringLiteral("guestText"),
    QStringLiteral("guestConfiguredText"),
    QStringLiteral("recoverText"),
    QStringLiteral("qrText"),
    QStringLiteral("portalText"),
};

// The folders whose texts come from assets/l10n (the host and the start-up error screen carry
// their own).
const QStringList kScannedFolders = {QStringLiteral("app"), QStringLiteral("gallery")};

// Lookups whose key is made at run time, by file and expression as the scanner reports them.
struct RuntimeKeys {
    // Path relative to the source root, with forward slashes. It is compared as a whole, so moving
    // a source file means changing its rows here.
    const char* file;
    // The first argument of the lookup as the scanner prints it, compared character by character.
    // Renaming a variable inside it in the source makes this row unused and the new expression
    // unknown, and the test reports both.
    const char* expression;
    // Each key listed here must have an English text. Keys that exist only for some server values
    // belong under onlyWhenPresent instead, in a row of their own if need be.
    QStringList keys;              // the keys it makes
    // For a helper that hands its parameter to a lookup, the keys are found at the helper's
    // callers. This works only if the helper is itself in kLookupFunctions; the test checks that.
    // For example, loginText passes "keys" on, so calls of loginText are scanned for their own
    // keys.
    QStringList forwardedBy = {};  // or: these functions pass their caller's key on
    // With this set and no keys listed, the row merely accepts the expression: no text is
    // required, because the code is expected to cope with a key that has none.
    bool onlyWhenPresent = false;  // or: data values, looked up only when they have a text
};

// The values that "error_" + code can take in api_result.cpp. The scanner sees the expression but
// not the codes, so a new code has to be added here by hand for its text to be checked.
const QStringList kTransportErrorKeys = {
    QStringLiteral("error_6000"), QStringLiteral("error_6001"), QStringLiteral("error_6002"),
    QStringLiteral("error_6003"), QStringLiteral("error_6004"), QStringLiteral("error_6005"),
    QStringLiteral("error_6006"), QStringLiteral("error_6007"), QStringLiteral("error_6008"),
    QStringLiteral("error_7400"), QStringLiteral("error_7408"), QStringLiteral("error_9408"),
    QStringLiteral("error_9500"), QStringLiteral("error_9502"),
};

// Keys behind the expression "key" in tray_controller.cpp. The fallback taken with keys.last() is
// another expression and so has a row of its own, naming the connected text again.
const QStringList kTrayStatusKeys = {QStringLiteral("tray_status_validating"),
                                     QStringLiteral("tray_status_internet_unverified"),
                                     QStringLiteral("tray_status_connected")};

// Shared by the rows of rule_set_edits.cpp and domain_rules_editor.cpp, which both put
// "regex_operator_" before a kind. A new kind needs one entry here, and both rows then ask for its
// text.
const QStringList kMatchKindKeys = {
    QStringLiteral("regex_operator_wildcard"), QStringLiteral("regex_operator_contains"),
    QStringLiteral("regex_operator_equals"), QStringLiteral("regex_operator_startswith"),
    QStringLiteral("regex_operator_endswith")};

// The routing modes of both back-ends and the names of the server-fixed split rules.
QStringList routingModeKeys(const char* suffix) {
    // Nine modes, each joined with the suffix. "_mode" gives names such as "global_tun_mode", and
    // "_mode_desc" gives "global_tun_mode_desc", so the two suffixes together ask for 18 texts.
    // The settings page has its own row of twelve keys, because it also shows split_tun forms that
    // are not in this list.
    QStringList keys;
    for (const char* mode :
         {"global_tun", "global_proxy", "global_net_ext", "split_proxy", "split_net_ext",
          "split_proxy_domain_included", "split_proxy_domain_excluded",
          "split_net_ext_domain_included", "split_net_ext_domain_excluded"}) {
        keys << QLatin1String(mode) + QLatin1String(suffix);
    }
    return keys;
}

// Keys for the two reload reasons with one suffix: "_failed_msg" gives "host_get_failed_msg" and
// "brain_reset_failed_msg". With the four suffixes used below that makes eight texts. A third
// reason in reloads.cpp would have to be added here too.
QStringList reloadKeys(const char* suffix) {
    return {QStringLiteral("host_get") + QLatin1String(suffix),
            QStringLiteral("brain_reset") + QLatin1String(suffix)};
}

// Gives the same table on each call, so a position in it can serve as an index from one loop of
// the test to the next. It is built on the first call, made from a test body, when the lists above
// that it copies have been initialised.
const std::vector<RuntimeKeys>& runtimeKeys() {
    // The fields are filled by position, so empty braces stand in for keys and forwardedBy when a
    // later field is set: {file, expression, {}, {}, true}. A row must say at least one thing
    // about its keys. Two rows may share file and expression, as "keys" in verification_code.cpp
    // does, where one row lists required keys and the other admits optional ones. The order of the
    // rows does not matter.
    static const std::vector<RuntimeKeys> families = {
        {"app/account/pages/devices_page.cpp",
         "key + QStringLiteral(\"_unavailable\")",
         {"device_last_used_unavailable"}},
        {"app/account/pages/login_page.cpp", "keys", {}, {"loginText"}},
        {"app/account/sign_in_calls.cpp", "keys", {}, {"firstText"}},
        // The reason tables end in a text of the app; the keys before it are the server's.
        {"app/account/sign_in_calls.cpp",
         "*keys",
         {"login_credential_invalid", "device_limit_reached", "qr_expired", "qr_unconfirmed",
          "qr_invalid_token"}},
        {"app/account/sign_in_calls.cpp", "requiredFieldsKeys(kind)", {"login_required_fields"}},
        // The QR sign-in's screens look their keys up through one helper; its reason table
        // and scan outcomes name their keys.
        {"app/account/pages/qr_page_parts.cpp", "key", {}, {"qrText"}},
        {"app/account/qr_sign_in_calls.cpp",
         "*key",
         {"qr_invalid_request", "qr_invalid_token", "qr_expired", "qr_already_confirmed",
          "qr_already_scanned", "qr_unconfirmed", "qr_declined", "qr_wrong_flow",
          "account_inactive", "device_limit_reached"}},
        {"app/account/pages/login_qr_tab.cpp", "*state.scanMessage", {"qr_expired", "qr_declined"}},
        // Menu titles are keys or literal labels from the server.
        {"app/connection/menu_config.cpp", "title", {}, {}, true},
        {"app/connection/plan_gate.cpp",
         "titleKey",
         {"vip_location_not_allowed_title", "svip_location_not_allowed_title"}},
        {"app/connection/plan_gate.cpp",
         "messageKey",
         {"vip_location_not_allowed_msg", "svip_location_not_allowed_msg"}},
        {"app/connection/plan_gate.cpp",
         "planType + QStringLiteral(\"_user\")",
         {"free_user", "regular_user", "vip_user"}},
        {"app/engagement/ad_view_state.cpp", "key", {}, {"countdownText"}},
        {"app/engagement/home_notice_dialog.cpp",
         "QString::fromLatin1(key)",
         {},
         {"homeNoticeText"}},
        // The sites portal: bookmark titles and category names are looked up when they have a
        // text; the outcome messages and control names are picked.
        {"app/engagement/bookmarks_section.cpp", "QString::fromLatin1(key)", {}, {"sectionText"}},
        {"app/engagement/bookmarks_section.cpp", "recordText(bookmark, \"title\")", {}, {}, true},
        {"app/engagement/bookmarks_section.cpp",
         "key",
         {"bookmark_added_msg", "bookmark_exists_msg"}},
        {"app/engagement/featured_site_tile.cpp",
         "bookmarked ? QStringLiteral(\"bookmark_remove\") : "
         "QStringLiteral(\"bookmark_popup_add\")",
         {"bookmark_remove", "bookmark_popup_add"}},
        {"app/engagement/site_bookmark_toggle.cpp",
         "key",
         {"bookmark_removed_msg", "bookmark_added_msg", "bookmark_exists_msg"}},
        {"app/engagement/top_site_category_tabs.cpp",
         "QStringLiteral(\"category_\") + name",
         {},
         {},
         true},
        {"app/engagement/top_site_tiles.cpp",
         "bookmarked ? QStringLiteral(\"bookmark_remove\") : "
         "QStringLiteral(\"bookmark_popup_add\")",
         {"bookmark_remove", "bookmark_popup_add"}},
        {"app/engagement/web_browser_page.cpp",
         "QString::fromLatin1(key)",
         {"web_clear", "web_go", "web_reload", "web_back", "web_forward"}},
        {"app/engagement/home_notice_dialog.cpp",
         "notice.canOpen ? \"popup_redirect\" : \"popup_dismiss\"",
         {"popup_redirect", "popup_dismiss"}},
        // The check-in texts; a server "error_key" may name a more specific text before them.
        {"app/membership/pages/check_in_dialogs.cpp", "messageKeys", {"checked_in_msg"}},
        {"app/membership/pages/check_in_dialogs.cpp",
         "counted ? QStringLiteral(\"checkin_success_with_count_msg\") : "
         "QStringLiteral(\"checkin_success_msg\")",
         {"checkin_success_with_count_msg", "checkin_success_msg"}},
        {"app/membership/pages/check_in_dialogs.cpp",
         "failure.titleKeys",
         {"checkin_failed_title", "checkin_not_needed_title", "checked_in_title"}},
        {"app/membership/pages/my_plans_page.cpp", "QString::fromLatin1(key)", {}, {"plansText"}},
        {"app/membership/pages/plan_access_row.cpp",
         "access.link == 1 ? QStringLiteral(\"plan_device\") : "
         "QStringLiteral(\"plan_device_plural\")",
         {"plan_device", "plan_device_plural"}},
        {"app/membership/pages/share_and_earn_dialog.cpp",
         "titleKeys",
         {"plan_expired_title", "guest_plan_expired_title"}},
        {"app/membership/pages/share_and_earn_dialog.cpp",
         "messageKeys",
         {"plan_expired_msg", "guest_plan_expired_msg"}},
        // The rewards screens' texts; method-specific and server-made keys only when present.
        {"app/membership/pages/rewards_page.cpp", "QString::fromLatin1(key)", {}, {"rewardsText"}},
        {"app/membership/pages/rewards_page.cpp",
         "titleKeys",
         {"redeem_confirmation_title", "withdraw_confirmation_title"}},
        {"app/membership/pages/rewards_page.cpp",
         "header",
         {"share_method_header", "point_reward_header"}},
        {"app/membership/pages/rewards_page.cpp",
         "body",
         {"share_method_body", "point_reward_body"}},
        {"app/membership/pages/rewards_page.cpp",
         "prefix + QStringLiteral(\"_confirmation_msg\")",
         {},
         {},
         true},
        {"app/membership/pages/rewards_page.cpp",
         "prefix + QStringLiteral(\"_success\")",
         {},
         {},
         true},
        {"app/membership/pages/rewards_page.cpp",
         "prefix + QStringLiteral(\"_success_msg\")",
         {},
         {},
         true},
        {"app/membership/pages/agent_page.cpp", "QString::fromLatin1(key)", {}, {"agentText"}},
        // The second key is the fallback of the first, which is checked.
        {"app/membership/pages/reward_dialogs.cpp", "QString::fromLatin1(second)", {}, {}, true},
        // The home bar's items are named by the server's menu routes.
        {"app/connection/pages/home_page.cpp", "menuTitleKey(route)", {}, {}, true},
        {"app/engagement/pages/sites_portal_page.cpp",
         "QString::fromLatin1(key)",
         {},
         {"portalText"}},
        {"app/engagement/pages/sites_portal_page.cpp",
         "state_->dontShowLabelKey()",
         {"not_show_sites_again", "not_show_sites_again_on_connect"}},
        {"app/membership/pages/personalize_poster_page.cpp",
         "posterTextKeys(kind, QLatin1String(key))",
         {"poster_personalize_title", "poster_personalize_subtitle", "poster_signature_label",
          "poster_msg_label", "poster_placeholder_signature", "poster_placeholder_msg"}},
        {"app/membership/pages/poster_actions.cpp", "key", {}, {"actionsText"}},
        {"app/membership/pages/poster_actions.cpp", "actionsShareKeys()", {"share_action_btn"}},
        {"app/membership/pages/poster_actions.cpp",
         "inputs_.kind + QStringLiteral(\"_code_email_success_title\")",
         {"code_email_success_title"}},
        {"app/membership/pages/poster_actions.cpp",
         "inputs_.kind + QStringLiteral(\"_code_email_success_msg\")",
         {"code_email_success_msg"}},
        {"app/membership/pages/poster_card.cpp",
         "posterCodeLabelKeys(content_.kind)",
         {"poster_code_label"}},
        {"app/membership/pages/poster_card.cpp",
         "posterQrCaptionKeys(content_.kind, content_.alternativeLabel)",
         {"poster_qr_alt_label", "poster_qr_label"}},
        {"app/membership/pages/reward_dialogs.cpp", "QString::fromLatin1(key)", {}, {"rewardText"}},
        {"app/membership/pages/reward_dialogs.cpp",
         "QString::fromLatin1(first)",
         {},
         {"firstRewardText"}},
        {"app/membership/pages/reward_dialogs.cpp",
         "messageKey",
         {"withdraw_point_insufficient_msg", "agent_point_insufficient_msg",
          "redeem_point_insufficient_msg"}},
        {"app/membership/pages/reward_text_block.cpp", "QString::fromLatin1(key)", {}, {}, true},
        {"app/membership/points_history_entry.cpp",
         "activity + QLatin1Char('_') + *status",
         {},
         {},
         true},
        {"app/membership/points_history_entry.cpp",
         "activity + QLatin1Char('_') + *rewardType + "
         "QStringLiteral(\"_type\")",
         {},
         {},
         true},
        {"app/membership/points_history_entry.cpp", "keys", {}, {}, true},
        {"app/membership/points_history_entry.cpp", "*status", {}, {}, true},
        {"app/membership/points_history_entry.cpp", "*rewardType", {}, {}, true},
        {"app/membership/points_redemption.cpp",
         "count == 1 ? QStringLiteral(\"point_count\") : QStringLiteral(\"point_count_plural\")",
         {"point_count", "point_count_plural"}},
        {"app/membership/points_redemption.cpp",
         "plan.link == 1 ? QStringLiteral(\"plan_device\") : "
         "QStringLiteral(\"plan_device_plural\")",
         {"plan_device", "plan_device_plural"}},
        {"app/membership/plan_time_text.cpp",
         "keys",
         {"plan_switch_days_remain_plus", "plan_switch_days_remain", "days_display_plus",
          "days_display"}},
        // The sign-up pages' key patterns: looked up only when they have a text.
        {"app/account/pages/account_key_patterns.cpp", "keys", {}, {}, true},
        {"app/account/pages/account_key_patterns.cpp", "key", {}, {"translated"}},
        {"app/account/pages/verify_code_page.cpp", "args_.type", {"register", "pass_set"}},
        // The reason tables end on their bare keys.
        {"app/account/verification_code.cpp",
         "keys",
         {"account_exist", "account_not_found", "account_contact_not_found", "account_not_accepted",
          "verification_server_timeout", "account_invalid", "account_invalid_length",
          "invalid_character"}},
        {"app/account/verification_code.cpp", "keys", {}, {}, true},  // contact labels
        {"app/account/sign_up_calls.cpp",
         "keys",
         {"register_required_fields", "invalid_character", "account_invalid_length",
          "pass_invalid_length", "verification_code_invalid", "referral_code_invalid",
          "account_exist", "verification_code_expired", "device_registration_limit_reached",
          "account_not_found"}},
        // The contact and password changes: texts by contact type before the shared ones.
        {"app/account/contact_change_calls.cpp", "keys", {}, {"contactFirstText"}},
        {"app/account/contact_change_calls.cpp",
         "type + QStringLiteral(\"_update_code_required_fields\")",
         {},
         {},
         true},
        {"app/account/contact_change_calls.cpp",
         "type + QStringLiteral(\"_update_required_fields\")",
         {},
         {},
         true},
        {"app/account/contact_change_calls.cpp",
         "type + QStringLiteral(\"_invalid\")",
         {},
         {},
         true},
        {"app/account/contact_change_calls.cpp",
         "type + QStringLiteral(\"_invalid_length\")",
         {},
         {},
         true},
        {"app/account/contact_change_calls.cpp",
         "type + QStringLiteral(\"_new_same_msg\")",
         {},
         {},
         true},
        {"app/account/contact_change_calls.cpp", "type + QStringLiteral(\"_exist\")", {}, {}, true},
        {"app/account/contact_change_calls.cpp",
         "type + QStringLiteral(\"_not_found\")",
         {},
         {},
         true},
        {"app/account/contact_change_calls.cpp",
         "type + QStringLiteral(\"_not_accepted\")",
         {},
         {},
         true},
        {"app/account/contact_change_calls.cpp",
         "type + QStringLiteral(\"_verification_server_timeout\")",
         {},
         {},
         true},
        {"app/account/pages/account_section.cpp", "key", {}, {"sectionText"}},
        // The home screen: texts by error code before the shared ones, the status texts by
        // tunnel method and routing scope before the bare status word.
        {"app/connection/pages/home_dialogs.cpp",
         "prefix + QStringLiteral(\"_title\")",
         {},
         {},
         true},
        {"app/connection/pages/home_dialogs.cpp",
         "prefix + QStringLiteral(\"_msg\")",
         {},
         {},
         true},
        {"app/connection/pages/home_page.cpp",
         "statusTextKeys(statusWord_, method, scope)",
         {"connected", "connecting", "disconnected", "disconnecting", "reconnecting"}},
        {"app/connection/pages/location_selector.cpp",
         "nodeTypeLabelKey(selection->type)",
         {"node_svip", "node_vip", "node_free"}},
        {"app/account/pages/account_section.cpp",
         "titleKeys",
         {},
         {"showFailureDialog", "showSuccessDialog"}},
        {"app/account/pages/account_section.cpp",
         "messageKeys",
         {"update_success_msg", "password_update_success_msg"}},
        {"app/account/pages/contact_section.cpp", "key", {}, {"contactText"}},
        {"app/account/pages/contact_section.cpp", "keys", {}, {"contactFirstOf"}},
        {"app/account/pages/contact_section.cpp", "titleKeys", {}, {"showContactFailure"}},
        {"app/account/pages/contact_section.cpp",
         "QStringLiteral(\"edit_\") + type_ + QStringLiteral(\"_code_send_failed\")",
         {},
         {},
         true},
        {"app/account/pages/contact_section.cpp",
         "type_ + QStringLiteral(\"_code_send_failed\")",
         {},
         {},
         true},
        {"app/account/pages/contact_section.cpp",
         "type_ + QStringLiteral(\"_update_failed_title\")",
         {},
         {},
         true},
        {"app/account/pages/contact_section.cpp",
         "type_ + QStringLiteral(\"_update_success_title\")",
         {},
         {},
         true},
        {"app/account/pages/change_email_page.cpp", "key", {}, {"changeEmailText"}},
        {"app/account/pages/change_email_page.cpp", "keys", {}, {"changeEmailFirstOf"}},
        {"app/account/pages/change_phone_page.cpp", "key", {}, {"changePhoneText"}},
        {"app/account/pages/change_password_page.cpp", "key", {}, {"changePasswordText"}},
        {"app/account/pages/account_deletion_dialog.cpp", "key", {}, {"deletionText"}},
        {"app/account/pages/account_page.cpp", "key", {}, {"accountPageText"}},
        // Tours and the FAQ page pass their callers' keys on.
        {"app/engagement/page_tour.cpp", "key", {}, {"tourText"}},
        {"app/support_chat/pages/faq_page.cpp", "key", {}, {"faqText"}},
        // A language names itself by its code.
        {"app/ui_kit/language_change.cpp", "code", {"en", "zh_hans"}},
        {"app/ui_kit/pages/language_page.cpp", "code", {"en", "zh_hans"}},
        {"app/ui_kit/pages/settings_page.cpp", "translator.language()", {"en", "zh_hans"}},
        // The routing mode's value: its default translation key or its name, then "_mode".
        {"app/ui_kit/pages/settings_page.cpp",
         "key + QStringLiteral(\"_mode\")",
         {"global_tun_mode", "global_proxy_mode", "global_net_ext_mode",
          "split_proxy_domain_included_mode", "split_proxy_domain_excluded_mode",
          "split_tun_domain_included_mode", "split_tun_domain_excluded_mode",
          "split_net_ext_domain_included_mode", "split_net_ext_domain_excluded_mode",
          "split_proxy_mode", "split_tun_mode", "split_net_ext_mode"}},
        {"app/account/pages/account_page.cpp",
         "titleKey",
         {"my_account_title", "account_manage_title"}},
        {"app/account/pages/account_page.cpp",
         "type_ + QStringLiteral(\"_user\")",
         {"free_user", "regular_user", "vip_user"}},
        {"app/account/pages/guest_dialogs.cpp", "QString::fromLatin1(key)", {}, {"guestText"}},
        {"app/account/pages/guest_dialogs.cpp", "configKey", {}, {"guestConfiguredText"}},
        {"app/account/pages/recover_username_page.cpp",
         "QString::fromLatin1(key)",
         {},
         {"recoverText"}},
        {"app/account/pages/recover_username_page.cpp",
         "keys",
         {"login_pre_filled_cred", "go_to_login_btn"}},
        {"app/connection/nodes_tabs.cpp",
         "own",
         {"country_location_msg", "country_location_empty_msg"}},
        {"app/connection/rule_set_edits.cpp", "QStringLiteral(\"regex_operator_\") + kind",
         kMatchKindKeys},
        {"app/connection/pages/domain_rules_editor.cpp", "key", {}, {"rulesText"}},
        {"app/connection/pages/domain_rules_editor.cpp",
         "QStringLiteral(\"regex_operator_\") + kind", kMatchKindKeys},
        {"app/connection/pages/domain_rules_editor.cpp",
         "errorKey_",
         {"required_field_empty", "duplicate_entry_msg"}},
        {"app/connection/pages/nodes_page.cpp", "QString::fromLatin1(key)", {}, {"nodesText"}},
        {"app/connection/pages/routing_mode_page.cpp", "key", {}, {"routingText"}},
        {"app/connection/pages/routing_mode_page.cpp", "key + QStringLiteral(\"_mode\")",
         routingModeKeys("_mode")},
        {"app/connection/pages/routing_mode_page.cpp", "key + QStringLiteral(\"_mode_desc\")",
         routingModeKeys("_mode_desc")},
        {"app/connection/pages/routing_rules_panel.cpp", "key", {}, {"rulesPanelText"}},
        {"app/connection/pages/routing_rules_panel.cpp", "mode_ + QStringLiteral(\"_mode\")",
         routingModeKeys("_mode")},
        {"app/connection/pages/region_list.cpp", "candidate", {}, {}, true},  // region codes
        {"app/connection/pages/region_list.cpp", "country", {}, {}, true},
        {"app/core/startup/update_popup.cpp", "key", {}, {"popupText"}},
        {"app/core/startup/update_popup.cpp",
         "*messageKey_",
         {"update_ota_error", "update_ota_download_error", "update_ota_install_error"}},
        {"app/service/pages/check_ip_cards.cpp", "QString::fromLatin1(key)", {}, {"cardText"}},
        {"app/service/pages/check_ip_cards.cpp", "keys", {}, {"cardTextFirst"}},
        {"app/service/pages/brain_panel.cpp", "QString::fromLatin1(key)", {}, {"brainText"}},
        {"app/service/pages/brain_panel.cpp", "messageKey", {"brain_app_invalid"}},
        {"app/service/pages/brain_panel.cpp",
         "key",
         {"brain_app_info_header", "brain_device_identity_header", "brain_network_header",
          "clipboard_data", "app_device_info", "domain_result", "domain_list", "needle_list",
          "domain_list_channel_default", "domain_list_default", "needle_list_default"}},
        {"app/service/pages/dns_fast_test_page.cpp", "key", {}, {"dnsTestText"}},
        {"app/service/pages/dns_fast_test_page.cpp",
         "state_.messageKey",
         {"dns_fast_test_msg", "dns_fast_test_running_msg", "dns_fast_test_timeout"}},
        {"app/service/pages/dns_fast_test_page.cpp",
         "QString::fromLatin1(rows[row].first)",
         {"dns_fast_test_attempts", "dns_fast_test_successful", "dns_fast_test_fastest",
          "dns_fast_test_slowest", "dns_fast_test_average"}},
        {"app/core/config/translator.cpp", "key", {}, {"translate", "translateFirstOf"}},
        {"app/core/config/translator.cpp", "code", {"en", "zh_hans"}},  // language names
        {"app/core/config/translator.cpp", "appNameKeys_", {"app_name_kestro", "app_name_brix"}},
        {"app/core/startup/reloads.cpp", "key", {}, {"translated", "translatedOrEmpty"}},
        {"app/core/startup/reloads.cpp", "reason + QStringLiteral(\"_success_title\")",
         reloadKeys("_success_title")},
        {"app/core/startup/reloads.cpp", "reason + QStringLiteral(\"_success_msg\")",
         reloadKeys("_success_msg")},
        {"app/core/startup/reloads.cpp", "reason + QStringLiteral(\"_failed_title\")",
         reloadKeys("_failed_title")},
        {"app/core/startup/reloads.cpp", "reason + QStringLiteral(\"_failed_msg\")",
         reloadKeys("_failed_msg")},
        {"app/service/api_result.cpp", "key", {}, {"translateFirstOf"}},
        {"app/service/api_result.cpp", "QStringLiteral(\"error_\") + code", kTransportErrorKeys},
        {"app/ui_kit/pages/side_menu.cpp", "connection::menuTitleKey(route)", {"login", "logout"}},
        {"app/ui_kit/tray_controller.cpp", "code", {}, {}, true},  // region codes
        {"app/ui_kit/tray_controller.cpp", "key", kTrayStatusKeys},
        {"app/ui_kit/tray_controller.cpp", "keys.last()", {"tray_status_connected"}},
        {"gallery/sample_dialogs.cpp", "key", {}, {"sampleText"}},
    };
    return families;
}

// KESTRO_SOURCE_DIR has to be defined by the build as a string literal. The tests read the sources
// and texts from there while they run, so the source tree must still be at that path.
QDir sourceRoot() { return QDir(QStringLiteral(KESTRO_SOURCE_DIR)); }

// "en" gives assets/l10n/en.json under the source root.
QString textsPath(const char* language) {
    return sourceRoot().filePath(QStringLiteral("assets/l10n/%1.json").arg(language));
}

// An empty file gives an empty array, and only a file that cannot be opened gives none. It is
// opened without text mode, so carriage returns are kept and show up in the line comparison.
std::optional<QByteArray> readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

// Key -> text of a bundled file; none when it cannot be read or is not a map of texts.
std::optional<QHash<QString, QString>> bundledTexts(const char* language) {
    const auto content = readFile(textsPath(language));
    if (!content) return std::nullopt;
    // The last argument turns exceptions off: broken JSON gives a discarded value, which is not an
    // object, so it leaves through the same check as a list or a number would.
    const auto json = nlohmann::json::parse(content->toStdString(), nullptr, false);
    if (!json.is_object()) return std::nullopt;
    QHash<QString, QString> texts;
    for (const auto& [key, value] : json.items()) {
        // One value that is not a text rejects the whole file. Skipping it would hide the mistake
        // behind a report of a missing key.
        if (!value.is_string()) return std::nullopt;
        texts.insert(QString::fromStdString(key), QString::fromStdString(value.get<std::string>()));
    }
    return texts;
}

// The set of names between double braces: "{{count}} of {{total}}" gives count and total. Order
// and repetition are dropped, so a translation may move a placeholder or use it twice. Spaces
// inside the braces do not match the pattern.
QSet<QString> placeholdersOf(const QString& text) {
    static const QRegularExpression placeholder(QStringLiteral(R"(\{\{(\w+)\}\})"));
    QSet<QString> names;
    auto matches = placeholder.globalMatch(text);
    while (matches.hasNext()) names.insert(matches.next().captured(1));
    return names;
}

// Compares each file with what the JSON library writes for the same content, so the expected form
// needs no rules of its own. Wrong order, other indentation, two keys on a line and repeated keys
// all come out as a differing line.
TEST(BuiltInTexts, FilesAreSortedWithOneKeyPerLine) {
    // Sorted, one key a line, four spaces: additions from several branches merge line by line.
    for (const char* language : {"en", "zh_hans"}) {
        SCOPED_TRACE(language);
        const auto content = readFile(textsPath(language));
        ASSERT_TRUE(content) << textsPath(language).toStdString();
        const auto json = nlohmann::json::parse(content->toStdString(), nullptr, false);
        ASSERT_TRUE(json.is_object()) << "not a JSON object";
        // nlohmann::json keeps keys sorted; a repeated key parses to one entry and shows here.
        const QStringList want = QString::fromStdString(json.dump(4) + "\n").split(u'\n');
        const QStringList have = QString::fromUtf8(*content).split(u'\n');
        // Runs to the longer of the two lists. value(i) gives an empty string past the end, where
        // an index access would be out of range.
        for (qsizetype i = 0; i < std::max(want.size(), have.size()); ++i) {
            if (want.value(i) == have.value(i)) continue;
            // The index starts at 0 and editors count lines from 1, hence i + 1.
            ADD_FAILURE() << language << ".json:" << i + 1 << ": have \""
                          << have.value(i).toStdString() << "\", want \""
                          << want.value(i).toStdString() << "\"";
            // Only the first difference is reported: one line too many shifts all that follow, and
            // each of them would differ as well.
            break;
        }
    }
}

// Works in two directions. From the sources to the texts, it asks for an English text for each key
// found and for a table row for each run-time key. From the table back to the sources, it asks
// that each row is still in use and that its own keys have texts.
TEST(BuiltInTexts, EveryKeyTheCodeLooksUpHasAnEnglishText) {
    const auto english = bundledTexts("en");
    ASSERT_TRUE(english) << "assets/l10n/en.json is not a map of texts";
    // value() gives an empty string for an unknown key, so a key that is missing and a key whose
    // text is empty both count as having no text.
    const auto hasEnglish = [&](const QString& key) { return !english->value(key).isEmpty(); };

    TextKeyScanner scanner(kLookupFunctions);
    // The scanner returns the files it could not read. They must fail the test, since their
    // lookups would otherwise be left out without notice.
    const QStringList unreadable = scanner.addTree(sourceRoot(), kScannedFolders);
    EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join(u' ').toStdString();
    // The scan comes after all files are added, because a constant defined in one file can be the
    // key of a lookup in another, and the same constant name with a second text elsewhere makes it
    // ambiguous.
    const TextKeyScan scan = scanner.scan();

    // The scan sees the sources at all: the first screen's title is one of its finds.
    const bool consentFound = std::any_of(scan.keys.begin(), scan.keys.end(), [](const auto& use) {
        return use.key == QLatin1String("privacy_policy_title") &&
               use.file == QLatin1String("app/core/startup/app_root.cpp");
    });
    // If the scan found nothing, the loop below would have nothing to complain about. One known
    // lookup guards against that, so moving app_root.cpp or renaming this key means changing the
    // condition above.
    EXPECT_TRUE(consentFound) << "the scan of " << KESTRO_SOURCE_DIR << " missed app_root.cpp";

    for (const TextKeyUse& use : scan.keys) {
        if (hasEnglish(use.key)) continue;
        // Adds a failure and goes on, so one run lists all the missing texts with their places.
        ADD_FAILURE() << use.file.toStdString() << ":" << use.line << ": \""
                      << use.key.toStdString() << "\" has no built-in English text";
    }

    // One slot per table row, under the same index. Line numbers start at 1, so 0 is free to mean
    // that no lookup matched the row.
    std::vector<int> firstLines(runtimeKeys().size(), 0);  // 0: not used
    for (const RuntimeKeyUse& use : scan.runtime) {
        bool known = false;
        for (size_t i = 0; i < runtimeKeys().size(); ++i) {
            const RuntimeKeys& family = runtimeKeys()[i];
            // The called function is not compared. Two lookups in one file that pass the same
            // expression therefore share their rows, even through different functions, and the row
            // has to cover the keys of both.
            if (use.file != QLatin1String(family.file) ||
                use.expression != QLatin1String(family.expression)) {
                continue;
            }
            // The search goes on after a match. With two rows for one file and expression,
            // stopping at the first would leave the second at 0, and it would be reported as no
            // longer used.
            known = true;
            if (firstLines[i] == 0) firstLines[i] = use.line;
        }
        // An expression without a row fails, so new code that builds its key cannot pass until
        // someone has written down which keys it makes.
        if (!known) {
            ADD_FAILURE() << use.file.toStdString() << ":" << use.line << ": "
                          << use.function.toStdString() << "(" << use.expression.toStdString()
                          << ") makes its key at run time; list the keys it makes in this test";
        }
    }
    for (size_t i = 0; i < runtimeKeys().size(); ++i) {
        const RuntimeKeys& family = runtimeKeys()[i];
        // Reads as file, line and expression. For a row without a use the line is 0.
        const std::string name = std::string(family.file) + ":" + std::to_string(firstLines[i]) +
                                 ": " + family.expression;
        // Keeps the table from collecting rows for code that was changed or removed; such rows
        // would go on demanding texts that no lookup needs.
        EXPECT_GT(firstLines[i], 0) << name << " is listed but no longer used";
        // A row with no keys, no forwarding function and no flag would silence the check above
        // while checking nothing itself.
        EXPECT_TRUE(!family.keys.isEmpty() || !family.forwardedBy.isEmpty() ||
                    family.onlyWhenPresent)
            << name << " says nothing of its keys";
        for (const QString& function : family.forwardedBy) {
            // If the helper were not in the list, the keys its callers pass would be found by
            // neither the scan nor this table.
            EXPECT_TRUE(kLookupFunctions.contains(function))
                << name << ": the callers of " << function.toStdString() << " are not scanned";
        }
        for (const QString& key : family.keys) {
            EXPECT_TRUE(hasEnglish(key))
                << name << ": \"" << key.toStdString() << "\" has no built-in English text";
        }
    }
}

// Looks in one direction: names in the English text that the Chinese one lacks. The code fills
// placeholders by name, so a lost one would drop its value from the sentence. A name that appears
// only in the Chinese text is not reported here.
TEST(BuiltInTexts, ChineseKeepsThePlaceholdersOfEnglish) {
    const auto english = bundledTexts("en");
    const auto chinese = bundledTexts("zh_hans");
    ASSERT_TRUE(english && chinese);
    for (auto it = english->cbegin(); it != english->cend(); ++it) {
        // A key without a Chinese text is passed over; this test judges translations that exist,
        // not whether the file is complete.
        if (!chinese->contains(it.key())) continue;
        // Set difference: with {count, total} in English and {count} in Chinese, total is left and
        // is reported.
        const QSet<QString> missing =
            placeholdersOf(it.value()) - placeholdersOf(chinese->value(it.key()));
        // The separator closes one pair of braces and opens the next, so two missing names print
        // as {{a}}, {{b}}. Their order can vary, as they come from a set.
        EXPECT_TRUE(missing.isEmpty())
            << "\"" << it.key().toStdString() << "\": the Chinese text lacks {{"
            << QStringList(missing.values()).join(QStringLiteral("}}, {{")).toStdString() << "}}";
    }
}

// Feeds the scanner three small sources that mix real lookups with text that merely looks like
// one. It uses its own short list of functions, so changes to kLookupFunctions do not affect it.
TEST(TextKeyScanner, FindsKeysInTheFormsTheCodeWritesThem) {
    TextKeyScanner scanner({QStringLiteral("translate"), QStringLiteral("translateFirstOf")});
    // kShared shows that a constant from a header is resolved in another file. kTwice gets its
    // first text here.
    scanner.addSource(
        QStringLiteral("keys.h"),
        QStringLiteral("inline const QString kShared = QStringLiteral(\"shared_key\");\n"
                       "constexpr char kTwice[] = \"first_value\";\n"));
    // The second text for kTwice. From here on its name alone does not tell which key is meant.
    scanner.addSource(QStringLiteral("other.cpp"),
                      QStringLiteral("constexpr char kTwice[] = \"second_value\";\n"));
    scanner.addSource(
        QStringLiteral("page.cpp"),
        QStringLiteral(
            "const QString kTitle = QStringLiteral(\"page_title\");\n"                      // 1
            "QString translate(const QString& key, const QString& fallback = {}) const;\n"  // 2
            "void build() {\n"                                                              // 3
            "    label->setText(t.translate(kTitle));\n"                                    // 4
            "    t.translate(\n"                                                            // 5
            "        QStringLiteral(\"wrapped_key\"), TranslateOptions{.values = Json{{\"code\", "
            "c}}});\n"
            "    t.translateFirstOf({QStringLiteral(\"first_key\"), u\"second_key\"_s},\n"  // 7
            "                       {{QStringLiteral(\"phrase\"), text}});\n"               // 8
            "    // t.translate(QStringLiteral(\"commented_key\"));\n"                      // 9
            "    log(\"t.translate(\\\"quoted_key\\\")\", '\"');\n"                         // 10
            "    const char* raw = R\"x(translate(\"raw_key\"))x\";\n"                      // 11
            "    QString mutableKey = QStringLiteral(\"changes_later\");\n"                 // 12
            "    t.translate(mutableKey);\n"                                                // 13
            "    t.translate(prefix + QStringLiteral(\"_title\"), 1'000);\n"                // 14
            "    t.translate(kShared); t.translate(kTwice); /* translate(\"block_key\") */\n"
            "}\n"));
    // Scans the three sources together, since the result for page.cpp depends on constants in the
    // other two.
    const TextKeyScan scan = scanner.scan();

    QStringList keys;
    for (const auto& use : scan.keys) {
        // Joined into one text per find, so that a failed comparison shows file, line and key at a
        // glance.
        keys << use.file + QLatin1Char(':') + QString::number(use.line) + QLatin1Char(' ') +
                    use.key;
    }
    EXPECT_EQ(keys, (QStringList{"page.cpp:4 page_title", "page.cpp:6 wrapped_key",
                                 "page.cpp:7 first_key", "page.cpp:7 second_key",
                                 "page.cpp:15 shared_key"}));
    QStringList runtime;
    for (const auto& use : scan.runtime) {
        runtime << QString::number(use.line) + QLatin1Char(' ') + use.function + QLatin1Char('(') +
                       use.expression + QLatin1Char(')');
    }
    // kTwice holds two texts in two files, so neither is taken for it.
    EXPECT_EQ(runtime, (QStringList{"13 translate(mutableKey)",
                                    "14 translate(prefix + QStringLiteral(\"_title\"))",
                                    "15 translate(kTwice)"}));
}

}  // namespace
}  // namespace kestro::testing
