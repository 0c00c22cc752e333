#pragma once

#include <QString>
#include <QUrl>

namespace kestro::engagement {

// The address pattern used when the remote configuration names none.
inline const QString kDefaultUrlPattern = QStringLiteral(
    R"(^(?:(?:[a-zA-Z0-9-]+\.)+[a-zA-Z]{2,}|(?:\d{1,3}\.){3}\d{1,3})(?::[0-9]{1,5})?(?:\/[^\s]*)?(?:\?[^\s]*)?(?:#[^\s]*)?$)");

// The public search page's host: the profile's `web_search_host`, else a built-in one.
[[nodiscard]] QString webSearchHost();
// The search page's address for the text as typed; only "%", "&", "#" and "+" are encoded,
// so the words stay one query value.
[[nodiscard]] QString webSearchAddress(const QString& text);

// Whether the text looks like an address without its scheme, by the remote "url_regex" (an
// empty one matches nothing; one that does not compile gives way to the default pattern).
[[nodiscard]] bool isLikelyUrl(const QString& text);
// Whether a text parses as an address with a scheme.
[[nodiscard]] bool hasUrlScheme(const QString& text);
// The address typed or stored text stands for: kept when it has a scheme, "https://" put in
// front of what looks like an address, else a web search. The text is not trimmed.
[[nodiscard]] QString resolveWebAddress(const QString& text);
// Resolves the text and opens it outside the application.
void openWebAddress(const QString& text);

// The in-app browser's reading of its address field, as a parsed address.
[[nodiscard]] QUrl resolveSearchInput(const QString& text);
// True unless the scheme is one the in-app browser shows itself.
[[nodiscard]] bool isNonWebScheme(const QUrl& address);

}  // namespace kestro::engagement
