// The host's documents, exercised through the table entries the host installs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ge_host_table.h"
#include "host_scene.h"
#include "orvanta_testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Any value works; the tests check that it reaches the event's `a` unchanged.
constexpr int32_t kMergeFlags = 0x20 | 0x1;

// One object and one material whose channel 1 holds a shader; the other tests reach it through
// find_material and SkyShader.
const char* const kSkyScene = R"({"format": "orvanta-scene", "version": 1,
  "objects": [{"name": "HDRI Sky", "type": "sky", "material": "OV_HDRI"}],
  "materials": [{"name": "OV_HDRI", "channels": [{"id": 1, "shader": {"type": 5833, "name": "Xbitmap",
                 "parameters": {"1000": ""}}}]}]})";

// A document that already has an "OV_HDRI", with a shader told apart by its name.
const char* const kExistingScene = R"({"format": "orvanta-scene", "version": 1,
  "objects": [{"name": "Floor", "type": "plane", "material": "OV_HDRI"}],
  "materials": [{"name": "OV_HDRI", "channels": [{"id": 1, "shader": {"type": 5833, "name": "Older",
                 "parameters": {"1000": "/old/sky.hdr"}}}, {"id": 2}]}]})";

// The document the entries reach; the fixture's own.
hh::scene::Document* g_document = nullptr;
// A plain function, so its address can be the template argument of InstallEntries, which calls it
// at every entry. Tests set g_document to null to act as a host with no document.
hh::scene::Document* TestDocument() { return g_document; }

class SceneTest : public ::testing::Test {
 protected:
  // The table is value-initialized and filled after g_document points at this fixture's document,
  // so every entry reaches it from the start.
  void SetUp() override {
    g_document = &document;
    hh::scene::InstallEntries<&TestDocument>(table);
    ASSERT_FALSE(folder.empty());
  }
  void TearDown() override { g_document = nullptr; }

  std::string Write(const std::string& name, const std::string& content) {
    const fs::path path = folder / name;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned; a second Write of the same name replaces the earlier content.
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }

  void LoadDocument(const char* content) {
    std::string error;
    ASSERT_TRUE(document.Load(Write("existing.json", content), error)) << error;
  }

  // material_channel and channel_shader both pass null through, so the chain answers null rather
  // than failing when the material or channel is absent.
  GeHostNode* SkyShader() {
    GeHostNode* material = table.find_material(table.active_scene(), "OV_HDRI");
    return material != nullptr ? table.channel_shader(table.material_channel(material, 1)) : nullptr;
  }

  hh::scene::Document document;
  // The braces zero every entry, so entries InstallEntries does not fill stay null; the first test
  // relies on this.
  GeHostTable table{};
  orvanta_testing::TempFolder scratch{"scene"};
  // Declared after `scratch` so that the folder it refers to already exists when it is bound.
  const fs::path& folder = scratch.path();
};

// Two entries outside the document set must stay null, and each of the twelve document entries
// must be set.
TEST_F(SceneTest, InstallFillsOnlyTheDocumentEntries) {
  EXPECT_EQ(table.console_print, nullptr);
  EXPECT_EQ(table.field_get_text, nullptr);
#define EXPECT_DOCUMENT_ENTRY(name) EXPECT_NE(table.name, nullptr) << #name;
  EXPECT_DOCUMENT_ENTRY(active_scene)
  EXPECT_DOCUMENT_ENTRY(merge_scene)
  EXPECT_DOCUMENT_ENTRY(find_material)
  EXPECT_DOCUMENT_ENTRY(material_channel)
  EXPECT_DOCUMENT_ENTRY(channel_shader)
  EXPECT_DOCUMENT_ENTRY(node_type)
  EXPECT_DOCUMENT_ENTRY(value_new)
  EXPECT_DOCUMENT_ENTRY(value_set_path)
  EXPECT_DOCUMENT_ENTRY(value_free)
  EXPECT_DOCUMENT_ENTRY(node_set_parameter)
  EXPECT_DOCUMENT_ENTRY(node_send_message)
  EXPECT_DOCUMENT_ENTRY(material_update)
#undef EXPECT_DOCUMENT_ENTRY
}

TEST_F(SceneTest, MergeAppendsTheFilesObjectsAndMaterials) {
  const std::string path = Write("sky.json", kSkyScene);
  GeHostScene* scene = table.active_scene();
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(table.find_material(scene, "OV_HDRI"), nullptr);

  ASSERT_EQ(table.merge_scene(scene, path.c_str(), kMergeFlags), 1);
  GeHostNode* material = table.find_material(scene, "OV_HDRI");
  ASSERT_NE(material, nullptr);
  GeHostChannel* channel = table.material_channel(material, 1);
  ASSERT_NE(channel, nullptr);
  GeHostNode* shader = table.channel_shader(channel);
  ASSERT_NE(shader, nullptr);
  EXPECT_EQ(table.node_type(shader), 5833);
  // A material answers kMaterialType, not the shader's type.
  EXPECT_NE(table.node_type(material), 5833);
  // The sky file's material has only channel 1.
  EXPECT_EQ(table.material_channel(material, 2), nullptr);

  // A copy of the events, taken after exactly one call that records.
  const auto events = document.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].what, "merge");
  EXPECT_EQ(events[0].node, path);
  EXPECT_EQ(events[0].a, kMergeFlags);
  const std::string json = document.Json();
  EXPECT_NE(json.find("\"HDRI Sky\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"Xbitmap\""), std::string::npos) << json;
}

// A file that must fail to merge, and a piece of the reason the failure must record.
struct BadFileCase {
  const char* what;
  const char* content;  // nullptr: no file at all
  const char* reason;   // a part of the recorded reason
};

TEST_F(SceneTest, AFailedMergeLeavesTheDocumentAsItWas) {
  // A loaded document is the baseline; every case below must leave its JSON text unchanged.
  LoadDocument(kExistingScene);
  const std::string before = document.Json();
  // The cases cover each stage of reading: opening, parsing, the format and version checks, and
  // the field checks at each depth. Each reason must name the exact field, for example the second
  // material by index 1.
  const std::vector<BadFileCase> cases = {
      {"missing file", nullptr, "cannot open"},
      {"empty file", "", "malformed JSON"},
      {"malformed JSON", R"({"format": "orvanta-scene", "version": 1, "objects": [)", "malformed JSON"},
      {"trailing garbage", R"({"format": "orvanta-scene", "version": 1} x)", "malformed JSON"},
      {"not an object", "[1, 2]", "not an object"},
      {"other format", R"({"format": "other", "version": 1})", "scene.format"},
      {"no format", R"({"version": 1})", "scene.format is missing"},
      {"other version", R"({"format": "orvanta-scene", "version": 2})", "scene.version"},
      {"version as text", R"({"format": "orvanta-scene", "version": "1"})", "scene.version"},
      {"objects not a list", R"({"format": "orvanta-scene", "version": 1, "objects": {}})",
       "scene.objects is not a list"},
      {"object name a number",
       R"({"format": "orvanta-scene", "version": 1, "objects": [{"name": 7, "type": "sky"}]})",
       "scene.objects[0].name is not a text"},
      {"bad second material",
       R"({"format": "orvanta-scene", "version": 1, "materials": [{"name": "A"}, {"channels": []}]})",
       "scene.materials[1].name is missing"},
      {"channel id as text",
       R"({"format": "orvanta-scene", "version": 1, "materials": [{"name": "A", "channels": [{"id": "1"}]}]})",
       "scene.materials[0].channels[0].id is not an integer"},
      {"channel id too large",
       R"({"format": "orvanta-scene", "version": 1, "materials": [{"name": "A", "channels": [{"id": 4294967296}]}]})",
       "out of range"},
      {"shader type as float",
       R"({"format": "orvanta-scene", "version": 1, "materials": [{"name": "A", "channels": [{"id": 1,
           "shader": {"type": 5833.5, "name": "X"}}]}]})",
       "shader.type is not an integer"},
      {"parameter value a number",
       R"({"format": "orvanta-scene", "version": 1, "materials": [{"name": "A", "channels": [{"id": 1,
           "shader": {"type": 5833, "name": "X", "parameters": {"1000": 5}}}]}]})",
       "parameters[\"1000\"] is not a text"},
      {"parameter key not a number",
       R"({"format": "orvanta-scene", "version": 1, "materials": [{"name": "A", "channels": [{"id": 1,
           "shader": {"type": 5833, "name": "X", "parameters": {" 1000": ""}}}]}]})",
       "is not a parameter number"},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so exactly one "merge-failed" event is expected per case.
    document.ClearEvents();
    // The null-content case uses a name never written, so opening fails; every other case
    // overwrites bad.json.
    const std::string path = c.content != nullptr ? Write("bad.json", c.content) : (folder / "absent.json").string();
    EXPECT_EQ(table.merge_scene(table.active_scene(), path.c_str(), kMergeFlags), 0) << c.what;
    EXPECT_EQ(document.Json(), before) << c.what;
    const auto events = document.Events();
    ASSERT_EQ(events.size(), 1u) << c.what;
    EXPECT_EQ(events[0].what, "merge-failed") << c.what;
    EXPECT_EQ(events[0].node, path) << c.what;
    EXPECT_EQ(events[0].a, kMergeFlags) << c.what;
    EXPECT_NE(events[0].text.find(c.reason), std::string::npos) << c.what << ": " << events[0].text;
  }
  // A null scene and a null path both fail before any file is read; the document text must still
  // equal the baseline.
  EXPECT_EQ(table.merge_scene(nullptr, Write("sky.json", kSkyScene).c_str(), 0), 0) << "no document";
  EXPECT_EQ(table.merge_scene(table.active_scene(), nullptr, 0), 0) << "no path";
  EXPECT_EQ(document.Json(), before);
}

// The existing document's OV_HDRI comes first, so after the merge the document holds two materials
// of that name, and lookups find the older one.
TEST_F(SceneTest, MergingASecondMaterialOfTheSameNameKeepsTheFirstFound) {
  LoadDocument(kExistingScene);
  ASSERT_EQ(table.merge_scene(table.active_scene(), Write("sky.json", kSkyScene).c_str(), kMergeFlags), 1);
  const std::string json = document.Json();
  EXPECT_NE(json.find("\"Older\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"Xbitmap\""), std::string::npos) << json << "\nthe merged material is added too";
  EXPECT_NE(json.find("\"Floor\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"HDRI Sky\""), std::string::npos) << json;

  GeHostNode* material = table.find_material(table.active_scene(), "OV_HDRI");
  ASSERT_NE(material, nullptr);
  // Channel 2 exists only in the existing material, which shows that find_material answered that
  // one.
  ASSERT_NE(table.material_channel(material, 2), nullptr);
  EXPECT_EQ(table.channel_shader(table.material_channel(material, 2)), nullptr) << "an empty channel";
  GeHostValue* value = table.value_new();
  table.value_set_path(value, "/new/sky.hdr");
  ASSERT_EQ(table.node_set_parameter(SkyShader(), 1000, value, 0), 1);
  table.value_free(value);
  const auto events = document.Events();
  ASSERT_FALSE(events.empty());
  // SkyShader went through find_material, so the parameter event names the older material's
  // shader.
  EXPECT_EQ(events.back().node, "Older") << "find_material answers the first OV_HDRI";
}

TEST_F(SceneTest, ShaderParametersMessagesAndUpdatesAreRecorded) {
  ASSERT_EQ(table.merge_scene(table.active_scene(), Write("sky.json", kSkyScene).c_str(), kMergeFlags), 1);
  // Cleared so that only the sets, messages and updates below are counted.
  document.ClearEvents();
  GeHostNode* material = table.find_material(table.active_scene(), "OV_HDRI");
  GeHostNode* shader = SkyShader();
  ASSERT_NE(shader, nullptr);

  GeHostValue* path = table.value_new();
  ASSERT_NE(path, nullptr);
  // The path is a byte string with escapes; it is expected verbatim in the event and in the saved
  // JSON.
  table.value_set_path(path, "/user/OrvantaHdr/pano \xC3\xA9.hdr");
  GeHostValue* empty = table.value_new();  // holds no path
  // Each call below fails a different check in NodeSetParameter: null node, null value, pathless
  // value, an id other than the one accepted, or a material node.
  EXPECT_EQ(table.node_set_parameter(nullptr, 1000, path, 0), 0) << "null node";
  EXPECT_EQ(table.node_set_parameter(shader, 1000, nullptr, 0), 0) << "null value";
  EXPECT_EQ(table.node_set_parameter(shader, 1000, empty, 0), 0) << "a value without a path";
  EXPECT_EQ(table.node_set_parameter(shader, 1001, path, 0), 0) << "another parameter";
  EXPECT_EQ(table.node_set_parameter(material, 1000, path, 0), 0) << "a material is no shader";
  EXPECT_TRUE(document.Events().empty()) << "failed sets record nothing";
  EXPECT_EQ(table.node_set_parameter(shader, 1000, path, 0), 1);
  table.value_free(path);
  table.value_free(empty);
  // Freeing null is deleting null, which does nothing.
  table.value_free(nullptr);

  EXPECT_EQ(table.node_send_message(shader, 17, nullptr), 1);
  // Null handles answer 0 or do nothing and record no event, so exactly three events remain.
  EXPECT_EQ(table.node_send_message(nullptr, 17, nullptr), 0);
  table.material_update(material, 2, 3);
  table.material_update(nullptr, 2, 3);

  const auto events = document.Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].what, "parameter");
  EXPECT_EQ(events[0].node, "Xbitmap");
  EXPECT_EQ(events[0].a, 1000);
  EXPECT_EQ(events[0].text, "/user/OrvantaHdr/pano \xC3\xA9.hdr");
  EXPECT_EQ(events[1].what, "message");
  EXPECT_EQ(events[1].node, "Xbitmap");
  EXPECT_EQ(events[1].a, 17);
  EXPECT_EQ(events[2].what, "update");
  EXPECT_EQ(events[2].node, "OV_HDRI");
  EXPECT_EQ(events[2].a, 2);
  EXPECT_EQ(events[2].b, 3);
  const std::string json = document.Json();
  EXPECT_NE(json.find("\"/user/OrvantaHdr/pano \xC3\xA9.hdr\""), std::string::npos) << json;

  EXPECT_EQ(table.find_material(table.active_scene(), "absent"), nullptr);
  EXPECT_EQ(table.find_material(table.active_scene(), nullptr), nullptr);
  EXPECT_EQ(table.material_channel(nullptr, 1), nullptr);
  // A shader is not a material, so it has no channels to look up.
  EXPECT_EQ(table.material_channel(shader, 1), nullptr) << "a shader has no channels";
  EXPECT_EQ(table.channel_shader(nullptr), nullptr);
  EXPECT_EQ(table.node_type(nullptr), 0);
}

TEST_F(SceneTest, SaveAndLoadRoundTrip) {
  ASSERT_EQ(table.merge_scene(table.active_scene(), Write("sky.json", kSkyScene).c_str(), kMergeFlags), 1);
  GeHostValue* value = table.value_new();
  table.value_set_path(value, "/tmp/pano.hdr");
  ASSERT_EQ(table.node_set_parameter(SkyShader(), 1000, value, 0), 1);
  table.value_free(value);
  // The document's text before saving; after Reset and Load the text must match exactly.
  const std::string saved = document.Json();

  std::string error;
  const std::string path = (folder / "saved.json").string();
  ASSERT_TRUE(document.Save(path, error)) << error;
  // Reset empties the document, so the lookup below finds nothing until Load.
  document.Reset();
  EXPECT_EQ(table.find_material(table.active_scene(), "OV_HDRI"), nullptr);
  ASSERT_TRUE(document.Load(path, error)) << error;
  // Matches because ToJson writes every field the reader takes back, with parameters in a fixed id
  // order.
  EXPECT_EQ(document.Json(), saved);
  ASSERT_NE(SkyShader(), nullptr);
  EXPECT_EQ(table.node_type(SkyShader()), 5833);

  // Loading replaces the document instead of appending to it: the merged sky object is gone.
  LoadDocument(kExistingScene);
  EXPECT_EQ(document.Json().find("\"HDRI Sky\""), std::string::npos) << "Load replaces";

  // Both failing loads below must leave this text unchanged.
  const std::string current = document.Json();
  error.clear();
  EXPECT_FALSE(document.Load(Write("bad.json", "{\"format\": "), error));
  EXPECT_NE(error.find("malformed JSON"), std::string::npos) << error;
  error.clear();
  EXPECT_FALSE(document.Load((folder / "absent.json").string(), error));
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
  EXPECT_EQ(document.Json(), current);
  error.clear();
  // The folder path does not exist, so opening for writing fails.
  EXPECT_FALSE(document.Save((folder / "no" / "such" / "folder.json").string(), error));
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
}

// A table whose host has no document (being torn down): the entries answer as for null handles and
// record nowhere.
TEST_F(SceneTest, WithoutAnActiveDocumentTheEntriesFindNothing) {
  // The shader handle is taken while the document is active; the document object itself lives on
  // after g_document is cleared.
  ASSERT_EQ(table.merge_scene(table.active_scene(), Write("sky.json", kSkyScene).c_str(), kMergeFlags), 1);
  GeHostNode* shader = SkyShader();
  ASSERT_NE(shader, nullptr);
  document.ClearEvents();

  // The host now has no document; TearDown clears it as well.
  g_document = nullptr;
  EXPECT_EQ(table.active_scene(), nullptr);
  // active_scene answers null, so the merge fails on the null scene and records nowhere.
  EXPECT_EQ(table.merge_scene(table.active_scene(), Write("sky2.json", kSkyScene).c_str(), 0), 0);
  // Sending a message needs only the node handle, so it still answers 1 while recording nothing.
  EXPECT_EQ(table.node_send_message(shader, 17, nullptr), 1);
  EXPECT_TRUE(document.Events().empty());
}

// A fresh document saves with empty lists; merging that file succeeds and adds nothing, so the
// text is unchanged.
TEST_F(SceneTest, AnEmptyDocumentIsAValidSceneFile) {
  const std::string json = document.Json();
  EXPECT_NE(json.find("\"orvanta-scene\""), std::string::npos) << json;
  std::string error;
  const std::string path = (folder / "empty.json").string();
  ASSERT_TRUE(document.Save(path, error)) << error;
  EXPECT_EQ(table.merge_scene(table.active_scene(), path.c_str(), 0), 1);
  EXPECT_EQ(document.Json(), json);
}

}  // namespace
