#pragma once
// Test names for the rows of a parameterized table, made of a row's own
// description, since GoogleTest takes letters, digits and '_' only.

#include <cctype>
#include <string>
#include <string_view>

namespace quenlix::test {

inline std::string case_name(std::string_view what) {
  std::string name;
  for (const char c : what) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// The name generator for a table whose rows describe themselves in `what`.
struct NamedByWhat {
  template <class Info>
  std::string operator()(const Info& info) const {
    return case_name(info.param.what);
  }
};

}  // namespace quenlix::test
