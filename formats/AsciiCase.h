#pragma once
// ASCII case folding for names and keywords: only A-Z and a-z change, every other byte
// (UTF-8 sequences included) compares as it is.

#include <algorithm>
#include <string_view>

namespace varnholt {

constexpr char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool EqualAsciiNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

} // namespace varnholt
