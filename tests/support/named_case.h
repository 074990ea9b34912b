// Tables of test cases whose entries carry a `name`: gtest prints a failing case by that name,
// and each instantiated test is named after its case.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// Declares how gtest prints a case type with a `name` member; use it in the type's namespace.
#define VORN_PRINT_CASE_BY_NAME(Case)                                                              \
    [[maybe_unused]] void PrintTo(const Case& c, std::ostream* os)                                 \
    {                                                                                              \
        *os << c.name;                                                                             \
    }

// The name generator for INSTANTIATE_TEST_SUITE_P: the case's own `name`.
struct CaseName
{
    template <class Case> std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        return std::string(info.param.name);
    }
};
