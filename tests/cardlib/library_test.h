#pragma once

// The fixture of the library tests, which run the same way against either build's code.

#include "cardlib/exports.h"
#include "cardlib/test_hooks.h"
#include "tests/cardlib/support.h"

#include <array>
#include <string>

namespace quorlan::cardtest {

// What the build under test says when there is no card.
extern const char* const kNotFoundText;

inline std::string errorString()
{
    std::array<char, 256> buffer{};
    geterrstr(buffer.data());
    return std::string(buffer.data());
}

struct LibraryTest : ::testing::Test {
    TempDir dir;
    kit::Places places = placesIn(dir.path());
    RecordingModel model;

    void SetUp() override { cardlib::setPlacesForTests(places); }
    void TearDown() override
    {
        closePALLIX();
        cardlib::setPlacesForTests(kit::Places{});
    }
};

} // namespace quorlan::cardtest
