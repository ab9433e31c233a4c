// The texture manager under a few thousand random operations on a real OpenGL
// context, checked after each step against a model of its registry: the same keys
// with the same ids, the same log lines, every registered id a live texture and
// every other id the manager ever created deleted. The seed is fixed (set
// ORLEVANE_RANDOM_SEED to try another) and printed with the step that fails.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GLTest.h"
#include <orlevane/TextureManager.h>
#include "imagegen.h"

namespace {

constexpr std::uint32_t kSeed = 20250611;
constexpr int kSteps = 4000;

orl::enc::Image Picture(int width, int height) {
  orl::enc::Image image{width, height, {}};
  for (int i = 0; i < width * height; ++i)
    image.rgba.insert(image.rgba.end(), {static_cast<unsigned char>(i * 40), static_cast<unsigned char>(i % 3 * 100), 7, 255});
  return image;
}

std::vector<unsigned char> Encode(const orl::enc::Image& image, orl::enc::Format format) {
  orl::enc::Options options;
  options.format = format;
  return orl::enc::Encode(image, options);
}

// A name the test hands to LoadTexture, and what loading it gives.
struct Name {
  std::string key;
  bool loads = false;
  int width = 0;
  int height = 0;
};

// The registry as the manager should hold it, and every id it has created.
struct Model {
  std::map<std::string, GLuint> entries;
  std::set<GLuint> created;

  // GetTextureID: a missing key reads "default" through the subscript operation,
  // which adds "default" with id 0 when it is missing too.
  GLuint Lookup(const std::string& key) {
    const auto it = entries.find(key);
    return it != entries.end() ? it->second : entries["default"];
  }
  const std::string* KeyOf(GLuint id) const {
    if (id == 0) return nullptr;
    for (const auto& [key, value] : entries)
      if (value == id) return &key;
    return nullptr;
  }
};

std::string Cleaning(std::size_t size) {
  return "CTextureManager : cleaning all textures!!! size = " + std::to_string(size) + " // cleaned! size = 0\n";
}

class TextureManagerRandomTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_FALSE(std::filesystem::exists("default")) << "a file named \"default\" in the working folder";

    const std::string dir = dir_.path();
    const auto good = [&](const std::string& file, const std::vector<unsigned char>& bytes, int w, int h) {
      dir_.Write(file, bytes);
      return Name{dir + "/" + file, true, w, h};
    };
    const std::vector<unsigned char> a = Encode(Picture(3, 2), orl::enc::Format::Rgb24);
    names_ = {
        good("a.bmp", a, 3, 2),
        good("b.bmp", Encode(Picture(5, 4), orl::enc::Format::Rle8), 5, 4),
        good("c.bmp", Encode(Picture(1, 1), orl::enc::Format::Pal4), 1, 1),
        // Other spellings of the same files are other keys.
        {dir + "/./a.bmp", true, 3, 2},
        {dir + "//a.bmp", true, 3, 2},
        {dir + "/sub/../b.bmp", true, 5, 4},
        // Another case is another key too; it names a.bmp where the file system
        // ignores case (Windows), and no file elsewhere.
        {dir + "/A.BMP", std::filesystem::exists(dir + "/A.BMP"), 3, 2},
        // Names that do not load: missing, not a BMP file, cut short, too wide for
        // OpenGL, and the default texture's own key.
        {dir + "/missing.bmp"},
        {dir_.Write("junk.bmp", {'n', 'o', 't', ' ', 'a', ' ', 'B', 'M', 'P'})},
        {dir_.Write("cut.bmp", std::vector<unsigned char>(a.begin(), a.begin() + 60))},
        {"default"},
        {""},
    };
    dir_.Write("sub/keep", {});
    GLint max = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
    const orl::enc::Image wide{max + 1, 1, std::vector<unsigned char>(static_cast<std::size_t>(max + 1) * 4, 90)};
    names_.push_back({dir_.Write("wide.bmp", Encode(wide, orl::enc::Format::Rgb24))});

    const char* seed = std::getenv("ORLEVANE_RANDOM_SEED");
    seed_ = seed != nullptr ? static_cast<std::uint32_t>(std::strtoul(seed, nullptr, 10)) : kSeed;
    random_.seed(seed_);
    manager_ = CTextureManager::GetSingleton();
  }

  void TearDown() override {
    CTextureManager::FreeSingleton();
    GLTest::TearDown();
  }

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  const Name& PickName() { return names_[static_cast<std::size_t>(Pick(static_cast<int>(names_.size())))]; }

  // A live id, one the manager created and may have deleted, one it never made, or 0.
  GLuint PickId() {
    std::vector<GLuint> live;
    for (const auto& entry : model_.entries)
      if (entry.second != 0) live.push_back(entry.second);
    switch (Pick(4)) {
      case 0:
      case 1:
        if (!live.empty()) return live[static_cast<std::size_t>(Pick(static_cast<int>(live.size())))];
        [[fallthrough]];
      case 2:
        if (!model_.created.empty()) {
          auto it = model_.created.begin();
          std::advance(it, Pick(static_cast<int>(model_.created.size())));
          return *it;
        }
        [[fallthrough]];
      default:
        return Pick(2) == 0 ? 0 : (model_.created.empty() ? 1 : *model_.created.rbegin()) + 1 + static_cast<GLuint>(Pick(3));
    }
  }

  void Load(const Name& name) {
    const bool stored = model_.entries.count(name.key) != 0;
    const GLuint before = model_.Lookup(name.key);
    const GLuint id = manager_->LoadTexture(name.key);
    if (stored) {
      EXPECT_EQ(id, before);
      EXPECT_EQ(log_.Take(), "CTextureManager : " + name.key + " is already stored, id [" + std::to_string(before) + "]\n");
    } else if (name.loads) {
      EXPECT_NE(id, 0u);
      EXPECT_EQ(model_.KeyOf(id), nullptr) << "the new id " << id << " is already registered";
      EXPECT_EQ(log_.Take(), "CTextureManager : " + name.key + " successfully loaded!\n # creating new texture, id [" +
                                 std::to_string(id) + "], (" + std::to_string(name.width) + " * " +
                                 std::to_string(name.height) + ")\n");
      model_.entries[name.key] = id;
      model_.created.insert(id);
    } else {
      EXPECT_EQ(id, before);
      EXPECT_EQ(log_.Take(), "CTextureManager : failed to load " + name.key + "! giving default texture id [" +
                                 std::to_string(before) + "]\n");
    }
  }

  void FreeByKey(const std::string& key) {
    manager_->FreeTexture(key);
    if (model_.entries.erase(key) != 0) {
      EXPECT_EQ(log_.Take(), "CTextureManager : erasing " + key + "\n");
    } else {
      EXPECT_EQ(log_.Take(), "CTextureManager : couldn't erase " + key + "\n");
    }
  }

  void FreeById(GLuint id) {
    const std::size_t size = model_.entries.size();
    manager_->FreeTexture(id);
    if (const std::string* key = model_.KeyOf(id)) {
      EXPECT_EQ(log_.Take(), "CTextureManager : erasing " + *key + " [" + std::to_string(id) + "], size = " +
                                 std::to_string(size) + "\n");
      model_.entries.erase(*key);
    } else {
      EXPECT_EQ(log_.Take(), "");
    }
  }

  void CreateDefault() {
    const std::size_t size = model_.entries.size();
    manager_->CreateDefaultTexture();
    model_.entries.clear();
    const GLuint id = manager_->GetTextureID("default");
    EXPECT_NE(id, 0u);
    EXPECT_EQ(log_.Take(), Cleaning(size) +
                               "CTextureManager : Texture list is empty, creating default texture...\n"
                               "CTextureManager : creating default texture, id [" + std::to_string(id) + "]\n");
    model_.entries["default"] = id;
    model_.created.insert(id);
  }

  void FreeAll() {
    const std::size_t size = model_.entries.size();
    manager_->FreeAllTextures();
    model_.entries.clear();
    EXPECT_EQ(log_.Take(), Cleaning(size));
  }

  // One random operation; returns what it was.
  std::string Step() {
    const int op = Pick(100);
    if (op < 35) {
      const Name& name = PickName();
      Load(name);
      return "LoadTexture(\"" + name.key + "\")";
    }
    if (op < 48) {
      const std::string key = Pick(5) == 0 ? "default" : PickName().key;
      EXPECT_EQ(manager_->GetTextureID(key), model_.Lookup(key));
      return "GetTextureID(\"" + key + "\")";
    }
    if (op < 60) {
      const GLuint id = PickId();
      const std::string* key = model_.KeyOf(id);
      EXPECT_STREQ(manager_->GetTextureName(id), key != nullptr ? key->c_str() : "failed");
      return "GetTextureName(" + std::to_string(id) + ")";
    }
    if (op < 74) {
      const std::string key = Pick(6) == 0 ? "default" : PickName().key;
      FreeByKey(key);
      return "FreeTexture(\"" + key + "\")";
    }
    if (op < 88) {
      const GLuint id = PickId();
      FreeById(id);
      return "FreeTexture(" + std::to_string(id) + ")";
    }
    if (op < 96) {
      CreateDefault();
      return "CreateDefaultTexture()";
    }
    FreeAll();
    return "FreeAllTextures()";
  }

  // The manager holds what the model holds; each id it ever made is alive exactly
  // while it is registered. The checks themselves change nothing and log nothing.
  void ExpectMatchesModel() {
    for (const auto& [key, id] : model_.entries) EXPECT_EQ(manager_->GetTextureID(key), id) << "key " << key;
    for (GLuint id : model_.created) {
      const std::string* key = model_.KeyOf(id);
      EXPECT_EQ(glIsTexture(id) == GL_TRUE, key != nullptr) << "id " << id;
      if (key != nullptr) {
        EXPECT_STREQ(manager_->GetTextureName(id), key->c_str()) << "id " << id;
      }
    }
    // Without "default" a lookup of a missing key would add it; with it, every
    // name the model lacks must fall back to it.
    if (const auto it = model_.entries.find("default"); it != model_.entries.end()) {
      for (const Name& name : names_) {
        if (model_.entries.count(name.key) == 0) {
          EXPECT_EQ(manager_->GetTextureID(name.key), it->second) << "unexpected key " << name.key;
        }
      }
    }
    EXPECT_EQ(log_.Take(), "");
  }

  TempDir dir_;
  CoutCapture log_;
  std::vector<Name> names_;
  CTextureManager* manager_ = nullptr;
  Model model_;
  std::mt19937 random_;
  std::uint32_t seed_ = kSeed;
};

TEST_F(TextureManagerRandomTest, RegistryFollowsTheModel) {
  for (int step = 0; step < kSteps; ++step) {
    // No CreateDefaultTexture first: until one comes, lookups fall back to id 0.
    const std::string what = Step();
    SCOPED_TRACE("seed " + std::to_string(seed_) + ", step " + std::to_string(step) + ": " + what);
    ExpectMatchesModel();
    if (HasFailure()) {
      ADD_FAILURE() << "stopped at seed " << seed_ << ", step " << step << ": " << what;
      return;
    }
  }
  // Everything the manager made is gone after FreeAllTextures.
  FreeAll();
  for (GLuint id : model_.created) EXPECT_FALSE(glIsTexture(id)) << "id " << id << " outlived FreeAllTextures";
  EXPECT_GT(model_.created.size(), 100u);
}

}  // namespace
