#pragma once
// Names the rows of a parameterised test after their `Name` field, so that a failing row reads as
// the case it covers and a ctest pattern can pick it.

#include <gtest/gtest.h>
#include <string>

namespace varnholt::test {

// The last argument of INSTANTIATE_TEST_SUITE_P for a table of rows with a `Name` field (any
// type a std::string can be made from) of letters and digits only.
struct RowName {
    template <typename Row> std::string operator()(const ::testing::TestParamInfo<Row>& row) const
    {
        return std::string(row.param.Name);
    }
};

} // namespace varnholt::test
