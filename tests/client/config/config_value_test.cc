/*
 * Checks the configuration tree: how JSON turns into it and back, how its values copy and insert,
 * which documents are accepted and how a role's section is found. Tree is the way in for most
 * cases, turning JSON text into a value that is then serialized, compared or searched. Arrays
 * become objects with members index0, index1 and so on, and the lookups at the end depend on that
 * naming.
 */
#include <gmock/gmock.h>

#include "client/config/av_config_json.h"
#include "client/config/config_document.h"
#include "keel/json.h"

namespace veltro::av {
namespace {

using testing::ElementsAre;

AVConfigValue Tree(std::string_view json) {
  AVConfigValue tree;
  ConvertJsonToAVConfig(ParseJson(json), tree);
  return tree;
}

TEST(ConfigValueTest, JsonComesBackWithoutArraysAndWithoutEmptyMembers) {
  // Numbering survives the loss of empty members: [null, 1] leaves index1 alone. Text ends at a
  // zero character, and 4294967296, one more than 32 bits hold, comes back as a floating-point
  // number.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"a": [10, 20]})", R"({"a":{"index0":10,"index1":20}})"},
      {R"({"a": null, "b": {}, "c": [], "d": {"e": {}}, "f": [null, 1]})", R"({"f":{"index1":1}})"},
      {R"({"b": true, "d": 0.5, "i": -7, "s": "x\u0000y" /* a comment */})", R"({"b":true,"d":0.5,"i":-7,"s":"x"})"},
      {R"({"big": 4294967296})", R"({"big":4294967296.0})"},
  };
  for (const auto& [json, again] : cases) EXPECT_EQ(SerializeConfigDocument(Tree(json)), again);
}

TEST(ConfigValueTest, OnlySubscriptsInsertAndCopiesAreDeep) {
  AVConfigValue value;
  value[2] = AVConfigValue(1);
  value.SetMember(10, AVConfigValue(AVConfigValueType_String));
  // The subscript adds a null index1, while GetMember adds nothing for "absent". Names sort as
  // text, so index10 comes before index2.
  EXPECT_TRUE(value[1].IsNull());
  EXPECT_TRUE(value.GetMember("absent").IsNull());
  EXPECT_THAT(value.GetMemberNames(), ElementsAre("index1", "index10", "index2"));

  const AVConfigValue copy = value;
  value.RemoveMember(2);
  EXPECT_FALSE(value.HasMember(2));
  EXPECT_EQ(copy.GetMember(2).GetInt32(), 1);
  EXPECT_EQ(copy.GetMember(10).GetString(), "");
}

TEST(ConfigValueTest, AValueMayBeReplacedByItsOwnMember) {
  AVConfigValue value = Tree(R"({"a": {"b": {"c": "a text too long to be stored in place"}}})");
  // The source lies inside the tree being replaced, so the assignment must take it out before the
  // old tree is freed.
  value = value["a"];
  EXPECT_EQ(value, Tree(R"({"b": {"c": "a text too long to be stored in place"}})"));
  value = value["b"]["c"];
  EXPECT_EQ(value.GetString(), "a text too long to be stored in place");
}

TEST(ConfigValueDeathTest, ReadingTheWrongTypeEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(AVConfigValue(0.5).GetInt32(), "type != AVConfigValueType_Int32");
  EXPECT_DEATH(AVConfigValue(1)["a"], "operator\\[\\] type error");
}

TEST(ConfigDocumentTest, AcceptsOnlyADocumentThatStartsWithAnEntry) {
  EXPECT_TRUE(ParseConfigDocument(R"({"data": {"conf": [{"role": "1"}]}})"));
  // The sixth text is refused for its first entry, 7, though a good one follows. The last would
  // exhaust the stack of a parser that recurses without a limit.
  const std::string refused[] = {
      "",
      "<html>",
      "7",
      R"({"data": 7})",
      R"({"data": {"conf": []}})",
      R"({"data": {"conf": [7, {"role": "1"}]}})",
      R"({"data": {"conf": [{"role": "1"}])",
      std::string(100'000, '['),
  };
  for (const std::string& text : refused) EXPECT_FALSE(ParseConfigDocument(text)) << text.substr(0, 60);
}

TEST(ConfigDocumentTest, LooksUpTheFirstMatchingEntryInTheOrderOfNames) {
  const AVConfigValue tree = Tree(R"({"data": {"conf": {
      "index0": {"role": 7, "is_default": "1", "audio": {"n": 0}},
      "index1": 5,
      "index2": {"role": "7", "audio": {"n": 2}, "net": {"n": 2}},
      "index3": {"is_default": 1, "audio": {"n": 3}, "video": {"n": 4}, "net": {"n": 5}},
      "index10": {"role": "7", "is_default": 2, "audio": {"n": 10}, "video": {"n": 11}, "net": 1}}}})");
  const auto n = [](const AVConfigValue& section) { return section.IsNull() ? -1 : section.GetMember("n").GetInt32(); };
  // index10 is met before index2, hence 10 and not 2; index0 is passed over because its role is a
  // number. The net lookup ends at index10, whose net is no object, and does not go on to index2.
  EXPECT_EQ(n(GetRoleAudioConfig(tree, "7")), 10);
  EXPECT_EQ(n(GetRoleVideoConfig(tree, "7")), 11);
  EXPECT_EQ(n(GetRoleNetConfig(tree, "7")), -1);
  EXPECT_EQ(n(GetRoleAudioConfig(tree, "8")), -1);
  EXPECT_EQ(n(GetDefaultAudioConfig(tree)), 3);
  EXPECT_EQ(n(GetDefaultVideoConfig(tree)), 4);
  EXPECT_EQ(n(GetDefaultNetConfig(tree)), 5);
  EXPECT_EQ(n(GetDefaultNetConfig(kNullValue)), -1);
}

}  // namespace
}  // namespace veltro::av
