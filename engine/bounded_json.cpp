#include "engine/bounded_json.h"

namespace kestro::engine {

namespace {

// Builds the value as nlohmann's own parser does, and stops at the first container that
// nests too deep or the first value past the count limit. The parser itself keeps its
// state on the heap, so it is the built value, not the parse, that must stay shallow.
class BoundedJsonBuilder {
public:
    using Json = nlohmann::ordered_json;
    using Dom = nlohmann::detail::json_sax_dom_parser<Json>;

    BoundedJsonBuilder(Json& root, JsonBounds bounds)
        : dom_(root, /*allow_exceptions=*/false), bounds_(bounds) {}

    [[nodiscard]] JsonParseStop stop() const { return stop_; }

    bool null() { return counted() && dom_.null(); }
    bool boolean(bool value) { return counted() && dom_.boolean(value); }
    bool number_integer(Json::number_integer_t value) {
        return counted() && dom_.number_integer(value);
    }
    bool number_unsigned(Json::number_unsigned_t value) {
        return counted() && dom_.number_unsigned(value);
    }
    bool number_float(Json::number_float_t value, const Json::string_t& text) {
        return counted() && dom_.number_float(value, text);
    }
    bool string(Json::string_t& value) { return counted() && dom_.string(value); }
    bool binary(Json::binary_t& value) { return counted() && dom_.binary(value); }
    bool start_object(std::size_t size) { return opened() && dom_.start_object(size); }
    bool key(Json::string_t& value) { return dom_.key(value); }
    bool end_object() {
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t size) { return opened() && dom_.start_array(size); }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    template <typename Exception>
    bool parse_error(std::size_t position, const std::string& last, const Exception& error) {
        stop_ = JsonParseStop::Malformed;
        return dom_.parse_error(position, last, error);
    }

private:
    bool counted() {
        if (++values_ <= bounds_.values) return true;
        stop_ = JsonParseStop::TooMany;
        return false;
    }
    bool opened() {
        if (!counted()) return false;
        if (++depth_ <= bounds_.depth) return true;
        stop_ = JsonParseStop::TooDeep;
        return false;
    }

    Dom dom_;
    JsonBounds bounds_;
    std::size_t values_ = 0;
    int depth_ = 0;
    JsonParseStop stop_ = JsonParseStop::None;
};

}  // namespace

JsonParseStop parseBoundedJson(const char* begin, const char* end, nlohmann::ordered_json& out,
                               JsonBounds bounds) {
    out = nlohmann::ordered_json();
    BoundedJsonBuilder builder(out, bounds);
    const bool parsed = nlohmann::ordered_json::sax_parse(
        begin, end, &builder, nlohmann::detail::input_format_t::json, /*strict=*/true);
    if (!parsed && builder.stop() == JsonParseStop::None) return JsonParseStop::Malformed;
    return builder.stop();
}

}  // namespace kestro::engine
