#pragma once
// Comparisons of decoded audio for the tests that convert or decode.

#include <cstddef>
#include <span>

namespace varnholt::test {

// The normalised correlation of `length` samples of `a` and `b`, taken every `strideA` and
// `strideB` samples (1 for mono, the channel count to follow one channel of interleaved samples);
// 0 when either is silent.
double NormalisedCorrelation(std::span<const float> a, std::size_t strideA,
                             std::span<const float> b, std::size_t strideB, std::size_t length);

} // namespace varnholt::test
