#pragma once

#include <QString>

#include <utility>
#include <vector>

namespace kestro::membership {

// Query parameters in the order they are to be written.
using QueryParameters = std::vector<std::pair<QString, QString>>;

// A link made of the remote configuration value of `configKey` and the parameters, each key
// and value in query-component encoding (a space as "+"). Empty when the key is absent or
// there are no parameters; a present but empty base still gets the query.
[[nodiscard]] QString buildQueryLink(const QString& configKey, const QueryParameters& parameters);

// UTF-8 bytes with letters, digits and "-._~" kept, a space as "+", the rest as "%XX".
[[nodiscard]] QString encodeQueryComponent(const QString& text);

}  // namespace kestro::membership
