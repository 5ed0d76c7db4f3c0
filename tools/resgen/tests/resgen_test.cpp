/*
 * Runs the generator once per suite into a temporary folder, then checks the output: icon and
 * banner sizes, one decodable 200 x 100 thumbnail per example with unique names and ids, the HDR's
 * dynamic range, the scene JSON and its key order, byte equality with the committed res/ folder
 * and the total size.
 */
#include "resgen.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <png.h>
#include <stb_image.h>

#include <nlohmann/json.hpp>

#include "catalogue.h"
#include "jpeg_codec.h"
#include "orvanta_testing/files.h"
#include "orvanta_testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Generates once into a temporary folder shared by the tests below.
class ResgenTest : public ::testing::Test {
 protected:
  // Runs once before the first test; a failing ASSERT here only returns from this function, so the
  // outcome is kept in generated_ for SetUp.
  static void SetUpTestSuite() {
    folder_ = new orvanta_testing::TempFolder("resgen");
    out_ = folder_->path();
    ASSERT_FALSE(out_.empty());
    std::string error;
    generated_ = resgen::Generate(out_.string(), error);
    EXPECT_TRUE(generated_) << error;
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  // Fails each test at once when generation failed, instead of letting it read missing files.
  void SetUp() override { ASSERT_TRUE(generated_); }

  // Static because gtest makes a new fixture object for each test, while the folder is shared by
  // all of them.
  static orvanta_testing::TempFolder* folder_;
  static fs::path out_;
  static bool generated_;
};
orvanta_testing::TempFolder* ResgenTest::folder_ = nullptr;
fs::path ResgenTest::out_;
bool ResgenTest::generated_ = false;

TEST_F(ResgenTest, WritesTheIconAndBannerAsPngsOfTheirSize) {
  struct Case {
    std::string file;
    unsigned width, height;
  };
  for (const Case& c : {Case{"tilesIcon.png", 64, 64}, Case{"banner.png", 600, 100}}) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // Reads only the header to get the size; the image must then be released with png_image_free.
    ASSERT_TRUE(png_image_begin_read_from_file(&image, (out_ / c.file).string().c_str())) << c.file;
    EXPECT_EQ(image.width, c.width) << c.file;
    EXPECT_EQ(image.height, c.height) << c.file;
    png_image_free(&image);
  }
}

TEST_F(ResgenTest, WritesOneThumbnailPerExampleUnderItsShippedName) {
  const std::vector<resgen::Thumbnail>& list = resgen::Thumbnails();
  // Ties the list to the example table, which has 24 rows.
  EXPECT_EQ(list.size(), 24u);
  std::set<std::string> ids, files;
  for (const resgen::Thumbnail& t : list) {
    files.insert(t.file);
    ids.insert(t.id);
    const imagery::CatalogueEntry* entry = imagery::FindCatalogueEntry(t.id);
    ASSERT_NE(entry, nullptr) << t.file;
    // rfind from position 0 tests for the prefix only.
    EXPECT_EQ(entry->id.rfind("test-", 0), std::string::npos) << t.file << " shows a test panorama";
    const std::string jpeg = orvanta_testing::ReadFile(out_ / "hdr" / t.file);
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    ASSERT_TRUE(panorama::DecodeJpeg(jpeg.data(), jpeg.size(), rgb, w, h)) << t.file;
    EXPECT_EQ(w, 200) << t.file;
    EXPECT_EQ(h, 100) << t.file;
  }
  // Sets drop duplicates, so equal sizes mean every file name and every id is unique.
  EXPECT_EQ(files.size(), list.size());
  EXPECT_EQ(ids.size(), list.size());
  size_t onDisk = 0;
  // Counts regular files in hdr/, so nothing beyond the thumbnails is written there.
  for (const auto& entry : fs::directory_iterator(out_ / "hdr")) onDisk += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(onDisk, list.size());
}

TEST_F(ResgenTest, SkyHdrHasRealDynamicRange) {
  int w = 0, h = 0, channels = 0;
  float* pixels = stbi_loadf((out_ / "Versailles.hdr").string().c_str(), &w, &h, &channels, 3);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 512);
  const size_t n = static_cast<size_t>(w) * h * 3;
  const float brightest = *std::max_element(pixels, pixels + n);
  const size_t over = static_cast<size_t>(std::count_if(pixels, pixels + n, [](float v) { return v > 1.0f; }));
  stbi_image_free(pixels);
  // The brightest value must exceed 20.0 while fewer than one float in a hundred exceeds 1.0.
  EXPECT_GT(brightest, 20.0f);
  EXPECT_LT(over, n / 100);
}

TEST_F(ResgenTest, SkyRigSceneIsTheHostsJson) {
  const nlohmann::json expected = nlohmann::json::parse(R"({"format": "orvanta-scene", "version": 1,
   "objects": [{"name": "HDRI Sky", "type": "sky", "material": "OV_HDRI"}],
   "materials": [{"name": "OV_HDRI", "channels": [{"id": 1, "shader": {"type": 5833, "name": "Xbitmap",
                  "parameters": {"1000": ""}}}]}]})");
  const std::string text = orvanta_testing::ReadFile(out_ / "HDRISKY_object.c4d");
  EXPECT_EQ(nlohmann::json::parse(text), expected);
  // Keys stay in the host's order.
  EXPECT_LT(text.find("\"format\""), text.find("\"version\""));
  EXPECT_LT(text.find("\"objects\""), text.find("\"materials\""));
}

// Every file below root by its path relative to root, with its bytes.
std::map<std::string, std::string> FilesBelow(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), root).generic_string()] = orvanta_testing::ReadFile(entry.path());
  return files;
}

// res/ is committed as the generator makes it; a change to the generator or the example table is
// followed by the target regenerate_res.
TEST_F(ResgenTest, CommittedResourcesAreWhatTheGeneratorMakes) {
  const std::map<std::string, std::string> made = FilesBelow(out_);
  const std::map<std::string, std::string> committed = FilesBelow(ORVANTA_COMMITTED_RES);
  std::vector<std::string> differing;
  // Finds files made but missing or different in the committed folder; the second loop finds
  // committed files the generator no longer makes.
  for (const auto& [name, bytes] : made) {
    const auto found = committed.find(name);
    if (found == committed.end()) differing.push_back(name + " (not committed)");
    else if (found->second != bytes) differing.push_back(name + " (other bytes)");
  }
  for (const auto& entry : committed)
    if (made.count(entry.first) == 0) differing.push_back(entry.first + " (not generated)");
  // Without this, an empty output and an empty committed folder would match.
  EXPECT_FALSE(made.empty());
  EXPECT_EQ(differing, std::vector<std::string>{})
      << "res/ differs from the generator's output; remake it with the build target regenerate_res";
}

TEST_F(ResgenTest, AllOutputsStaySmall) {
  uintmax_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(out_))
    if (entry.is_regular_file()) total += entry.file_size();
  // All generated files together must stay under 5 MiB.
  EXPECT_LT(total, 5u * 1024 * 1024);
}

}  // namespace
