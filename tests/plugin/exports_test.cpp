// The engine executable exports exactly the plugin interface: every name the headers mark
// (TSUMUGI_EXPORT in plugin.h, SQUIRREL_API in squirrel.h) is a defined dynamic symbol, and no
// other symbol of the executable is (the C and C++ libraries' data the executable holds copies
// of, by copy relocation, belongs to those libraries). Aliased names are one address.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "e2e/e2e_support.h"

namespace tsumugi::e2e {
namespace {

namespace fs = std::filesystem;

// Names declared on lines that begin with `marker`: a function's name before its '(', or a
// function-pointer variable's after "(*".
std::set<std::string> declaredNames(const fs::path& header, const std::string& marker) {
  std::ifstream in(header);
  std::set<std::string> names;
  const std::regex pointer(R"(^[^(]*\(\*([A-Za-z_]\w*)\))");
  const std::regex function(R"(([A-Za-z_]\w*)\()");
  std::smatch m;
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with(marker + " ")) continue;
    if (std::regex_search(line, m, pointer) || std::regex_search(line, m, function)) {
      names.insert(m[1]);
    }
  }
  return names;
}

// Defined dynamic symbols of the executable: name to address.
std::map<std::string, std::string> dynamicSymbols() {
  RunResult r = runProgram("/usr/bin/nm", {"-D", "--defined-only", engineBinary().string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::map<std::string, std::string> symbols;
  std::istringstream lines(r.out);
  std::string address, kind, name;
  while (lines >> address >> kind >> name) symbols[name] = address;
  return symbols;
}

// Addresses the executable fills by copy relocation.
std::set<std::string> copiedAddresses() {
  RunResult r = runProgram("/usr/bin/readelf", {"-rW", engineBinary().string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::set<std::string> addresses;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("R_X86_64_COPY") == std::string::npos &&
        line.find("R_AARCH64_COPY") == std::string::npos) {
      continue;
    }
    addresses.insert(line.substr(0, line.find(' ')));
  }
  return addresses;
}

TEST(Exports, TheExecutableExportsExactlyTheHeadersNames) {
  const fs::path include = fs::path(TSUMUGI_SOURCE_DIR) / "include" / "tsumugi";
  std::set<std::string> expected = declaredNames(include / "plugin.h", "TSUMUGI_EXPORT");
  EXPECT_GT(expected.size(), 120u);
  EXPECT_TRUE(expected.contains("sin_simd"));
  EXPECT_TRUE(expected.contains("writeTexture3"));
  for (const std::string& name : declaredNames(include / "squirrel.h", "SQUIRREL_API")) {
    expected.insert(name);
  }
  EXPECT_TRUE(expected.contains("sq_newclass"));

  const auto symbols = dynamicSymbols();
  const auto copied = copiedAddresses();
  for (const std::string& name : expected) {
    EXPECT_TRUE(symbols.contains(name)) << "missing: " << name;
  }
  for (const auto& [name, address] : symbols) {
    if (expected.contains(name) || copied.contains(address)) continue;
    ADD_FAILURE() << "extra: " << name;
  }
}

TEST(Exports, AliasesAreOneFunction) {
  const auto symbols = dynamicSymbols();
  const std::pair<const char*, const char*> aliases[] = {{"atoi10", "atoul10"},
                                                         {"atoll10", "atoull10"},
                                                         {"stoi10", "stoul10"},
                                                         {"stoll10", "stoull10"},
                                                         {"ttoa10", "ultoa10"}};
  for (const auto& [a, b] : aliases) {
    ASSERT_TRUE(symbols.contains(a) && symbols.contains(b)) << a << " " << b;
    EXPECT_EQ(symbols.at(a), symbols.at(b)) << a << " " << b;
  }
  EXPECT_NE(symbols.at("atoi10"), symbols.at("atoi16"));
}

}  // namespace
}  // namespace tsumugi::e2e
