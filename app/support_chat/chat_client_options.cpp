/*
 * Cuts a language code before its first underscore; one without comes back whole.
 */
#include "app/support_chat/chat_client_options.h"

namespace kestro::support_chat {

QString chatLanguageCode(const QString& appLanguage) {
    return appLanguage.section(QLatin1Char('_'), 0, 0);
}

}  // namespace kestro::support_chat
