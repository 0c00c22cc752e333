#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>

namespace kestro::engine {

// How far outside JSON may reach before a parse gives up on it.
struct JsonBounds {
    int depth = 256;                 // containers within containers
    std::size_t values = 2'000'000;  // every value, containers included
};

enum class JsonParseStop { None, Malformed, TooDeep, TooMany };

// Parses [begin, end) into `out` as nlohmann's parser does, but stops at the first container
// past `bounds.depth` or the first value past `bounds.values`, so that nothing built is too
// deep to copy or print, nor a small text hundreds of MiB in memory. Never throws.
[[nodiscard]] JsonParseStop parseBoundedJson(const char* begin, const char* end,
                                             nlohmann::ordered_json& out, JsonBounds bounds = {});

}  // namespace kestro::engine
