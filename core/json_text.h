#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace quorlan {

// How a fraction is written, by the key it stands under (the array's key for an array's items).
using JsonNumberText = std::function<std::string(const std::string& key, double value)>;

// One JSON value on one line as the station's tools write it: ", " between items, ": " after a
// key, keys in the order they were put in, strings escaped by the library (bytes that are not
// UTF-8 replaced), integers as integers and fractions as `number` writes them.
std::string jsonText(const nlohmann::ordered_json& value, const JsonNumberText& number);

} // namespace quorlan
