/*
 * Writes an ordered JSON value as one line by walking it recursively. Objects and arrays are
 * rebuilt here with their own separators. Each fraction goes to the caller's formatter along with
 * the key it stands under. Every other scalar is dumped by the library, with bytes that are not
 * UTF-8 replaced.
 */
#include "core/json_text.h"

namespace quorlan {

namespace {

void write(std::string& out, const nlohmann::ordered_json& v, const std::string& key,
           const JsonNumberText& number)
{
    if (v.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [k, item] : v.items()) {
            out += first ? "" : ", ";
            first = false;
            // The key is dumped as a JSON string, so it comes out quoted and escaped.
            out += nlohmann::ordered_json(k).dump(-1, ' ', false,
                                                  nlohmann::json::error_handler_t::replace);
            out += ": ";
            write(out, item, k, number);
        }
        out += '}';
    } else if (v.is_array()) {
        out += '[';
        for (size_t i = 0; i < v.size(); ++i) {
            out += i ? ", " : "";
            // Array items pass on the array's own key, so that `[1.5]` under "pos" is formatted as
            // a "pos" number.
            write(out, v[i], key, number);
        }
        out += ']';
    } else if (v.is_number_float()) {
        out += number(key, v.get<double>());
    } else {
        out += v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
}

} // namespace

std::string jsonText(const nlohmann::ordered_json& value, const JsonNumberText& number)
{
    std::string out;
    // The top value stands under no key, so it is passed an empty key.
    write(out, value, {}, number);
    return out;
}

} // namespace quorlan
