// The engine's one list of command families: every command named once per language, every
// family named once, and each setter in its getter's family.
#include "app/command_families.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "resources/hashes.h"

namespace tsumugi::app {
namespace {

// The sets span every family, so a name repeated in another family fails just as one repeated
// within a family does. The hash set also fails two different own-language names whose crc32
// values collide.
TEST(CommandFamilies, EveryFamilyNamesEachCommandOncePerLanguage) {
  std::set<uint32_t> ownHashes;
  std::set<std::string_view> ownNames, foreignNames;
  for (const script::CommandFamily& family : commandFamilies()) {
    for (const script::CommandRow& row : family.rows()) {
      SCOPED_TRACE(std::string(family.name) + ": " + std::string(row.name));
      EXPECT_TRUE(row.core != nullptr || row.own != nullptr);
      if (row.servesOwn()) {
        EXPECT_TRUE(ownNames.insert(row.name).second);
        EXPECT_TRUE(ownHashes.insert(crc32_hash(row.name)).second);
      }
      if (row.servesForeign()) {
        EXPECT_TRUE(foreignNames.insert(row.name).second);
      }
    }
  }
  // A lower bound, so an empty or cut-down table cannot pass the checks above by having nothing to
  // check.
  EXPECT_GT(ownNames.size(), 100u);
}

TEST(CommandFamilies, FamiliesHaveTheirOwnNamesAndKeepEachSetterWithItsGetter) {
  std::set<std::string_view> names;
  // Keyed by std::string so that the getter name built below can be looked up. If a name occurs
  // twice, emplace keeps its first family.
  std::map<std::string, std::string_view> familyOfCommand;
  for (const script::CommandFamily& family : commandFamilies()) {
    EXPECT_TRUE(names.insert(family.name).second) << family.name << " names two families";
    for (const script::CommandRow& row : family.rows())
      familyOfCommand.emplace(row.name, family.name);
  }
  size_t pairs = 0;
  for (const auto& [name, family] : familyOfCommand) {
    if (!name.starts_with("set")) continue;
    // A name "setX" pairs with "getX" (setSaveText with getSaveText, for example). A setter that
    // has no getter is skipped, and the pair count below proves that some pairs were compared.
    auto getter = familyOfCommand.find("get" + name.substr(3));
    if (getter == familyOfCommand.end()) continue;
    ++pairs;
    EXPECT_EQ(getter->second, family) << name << " and " << getter->first;
  }
  EXPECT_GT(pairs, 20u) << "the table has get/set pairs to compare";
}

}  // namespace
}  // namespace tsumugi::app
