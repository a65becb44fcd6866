// Tests write down what happens as lines of text, and compare those.
#pragma once

#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace veltro::test {

using Lines = std::vector<std::string>;

// The values, separated by blanks, such as "state 1 3". Bytes and enumerators come out as numbers.
template <class... Values>
std::string Line(const Values&... values) {
  std::ostringstream line;
  const auto write = [&line]<class T>(const T& value) {
    if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
      line << ' ' << +value;
    } else {
      line << ' ' << value;
    }
  };
  (write(values), ...);
  return line.str().erase(0, 1);
}

}  // namespace veltro::test
