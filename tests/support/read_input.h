// Inputs read through vorn::ReadInput, as text a test can compare.
#pragma once

#include "archive/input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The bytes read from `path` as numbers ("1 2 3 "), or the problem prefixed by "!".
inline std::string ReadInputText(const std::string& path, size_t maxSize,
                                 vorn::KeptArchives* kept = nullptr)
{
    std::vector<unsigned char> out = {0xEE};
    std::string problem;
    if (!vorn::ReadInput(path, maxSize, &out, &problem, kept))
        return "!" + problem;
    std::string text;
    for (unsigned char b : out)
        text += std::to_string(b) + " ";
    return text;
}

// Expects `got`, what ReadInputText gave for `path`, to be a refusal whose problem holds
// `problem`.
inline void ExpectRefusal(const std::string& path, const std::string& got,
                          const std::string& problem)
{
    ASSERT_FALSE(got.empty()) << path;
    EXPECT_EQ(got[0], '!') << path;
    EXPECT_NE(got.find(problem), std::string::npos) << path << ": " << got;
}
