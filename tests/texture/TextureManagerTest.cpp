#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "GLTest.h"
#include <orlevane/TextureManager.h>
#include "bmp_encoder.h"

namespace {

std::vector<unsigned char> EncodeRgb24(const orl::enc::Image& image) {
  orl::enc::Options options;
  options.format = orl::enc::Format::Rgb24;
  return orl::enc::Encode(image, options);
}

// A picture whose every pixel differs, so an upload in the wrong order shows.
orl::enc::Image Gradient(int width, int height) {
  orl::enc::Image image{width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.rgba.insert(image.rgba.end(), {static_cast<unsigned char>(x * 16), static_cast<unsigned char>(y * 16),
                                           static_cast<unsigned char>(x + y), 255});
    }
  }
  return image;
}

std::vector<unsigned char> Bmp24(int width, int height) {
  return EncodeRgb24(Gradient(width, height));
}

std::vector<unsigned char> TexImage(GLuint id, int width, int height) {
  std::vector<unsigned char> texels(static_cast<size_t>(width) * height * 4);
  glBindTexture(GL_TEXTURE_2D, id);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  return texels;
}

class TextureManagerTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    manager_ = CTextureManager::GetSingleton();
  }
  void TearDown() override {
    CTextureManager::FreeSingleton();
    GLTest::TearDown();
  }

  // Creates the checkerboard and returns its id, leaving the capture empty.
  GLuint Ready() {
    manager_->CreateDefaultTexture();
    log_.Take();
    return manager_->GetTextureID("default");
  }

  std::string Id(GLuint id) { return std::to_string(id); }

  CTextureManager* manager_ = nullptr;
  TempDir dir_;
  CoutCapture log_;
};

TEST_F(TextureManagerTest, TypicalSessionWritesTheExactLog) {
  const std::string cube = dir_.Write("cube.bmp", Bmp24(3, 2));
  const std::string missing = dir_.path() + "/missing.bmp";

  manager_->CreateDefaultTexture();
  const GLuint checker = manager_->GetTextureID("default");
  const GLuint loaded = manager_->LoadTexture(cube);
  EXPECT_EQ(manager_->LoadTexture(cube), loaded);
  EXPECT_EQ(manager_->LoadTexture(missing), checker);
  CTextureManager::FreeSingleton();

  EXPECT_NE(loaded, checker);
  EXPECT_EQ(log_.Take(),
            "CTextureManager : cleaning all textures!!! size = 0 // cleaned! size = 0\n"
            "CTextureManager : Texture list is empty, creating default texture...\n"
            "CTextureManager : creating default texture, id [" + Id(checker) + "]\n"
            "CTextureManager : " + cube + " successfully loaded!\n"
            " # creating new texture, id [" + Id(loaded) + "], (3 * 2)\n"
            "CTextureManager : " + cube + " is already stored, id [" + Id(loaded) + "]\n"
            "CTextureManager : failed to load " + missing + "! giving default texture id [" + Id(checker) + "]\n"
            "CTextureManager : cleaning all textures!!! size = 2 // cleaned! size = 0\n");
  EXPECT_FALSE(glIsTexture(loaded));
  EXPECT_FALSE(glIsTexture(checker));
}

TEST_F(TextureManagerTest, CheckerboardTexelsAreEightByEightSquaresStartingBlack) {
  const std::vector<unsigned char> texels = TexImage(Ready(), 64, 64);
  for (int r = 0; r < 64; ++r) {
    for (int c = 0; c < 64; ++c) {
      const unsigned char v = ((r / 8 + c / 8) % 2) ? 255 : 0;
      const unsigned char* t = &texels[(r * 64 + c) * 4];
      ASSERT_EQ(std::vector<unsigned char>(t, t + 4), (std::vector<unsigned char>{v, v, v, 255}))
          << "texel row " << r << " column " << c;
    }
  }
}

TEST_F(TextureManagerTest, UploadsTheDecodedPixelsBottomRowFirst) {
  const GLuint id = manager_->LoadTexture(dir_.Write("g.bmp", Bmp24(5, 3)));
  orl::enc::Image image = Gradient(5, 3);
  // The image is top row first; the texture takes the bottom row first.
  std::vector<unsigned char> expected;
  for (int y = 2; y >= 0; --y) {
    expected.insert(expected.end(), image.rgba.begin() + y * 20, image.rgba.begin() + (y + 1) * 20);
  }
  EXPECT_EQ(TexImage(id, 5, 3), expected);
  GLint filter = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
  EXPECT_EQ(filter, GL_LINEAR);
}

TEST_F(TextureManagerTest, TexturesRepeatAndFilterLinearly) {
  const GLuint checker = Ready();
  const GLuint loaded = manager_->LoadTexture(dir_.Write("wrap.bmp", Bmp24(2, 2)));
  ASSERT_NE(loaded, checker);
  const std::pair<GLenum, GLint> expected[] = {
      {GL_TEXTURE_WRAP_S, GL_REPEAT},
      {GL_TEXTURE_WRAP_T, GL_REPEAT},
      {GL_TEXTURE_MIN_FILTER, GL_LINEAR},
      {GL_TEXTURE_MAG_FILTER, GL_LINEAR},
  };
  for (GLuint id : {checker, loaded}) {
    glBindTexture(GL_TEXTURE_2D, id);
    for (const auto& [name, value] : expected) {
      GLint got = 0;
      glGetTexParameteriv(GL_TEXTURE_2D, name, &got);
      EXPECT_EQ(got, value) << "texture " << id << ", parameter 0x" << std::hex << name;
    }
  }
}

TEST_F(TextureManagerTest, SecondLoadOfANameDoesNotReadTheFile) {
  Ready();
  const std::string path = dir_.Write("once.bmp", Bmp24(2, 2));
  const GLuint first = manager_->LoadTexture(path);
  std::filesystem::remove(path);
  EXPECT_EQ(manager_->LoadTexture(path), first);
  EXPECT_EQ(manager_->GetTextureID(path), first);
}

TEST_F(TextureManagerTest, DifferentSpellingsOfOneFileAreTwoTextures) {
  Ready();
  const std::string path = dir_.Write("same.bmp", Bmp24(2, 2));
  const std::string other = dir_.path() + "/./same.bmp";
  const GLuint a = manager_->LoadTexture(path);
  const GLuint b = manager_->LoadTexture(other);
  EXPECT_NE(a, b);
  EXPECT_STREQ(manager_->GetTextureName(a), path.c_str());
  EXPECT_STREQ(manager_->GetTextureName(b), other.c_str());
}

TEST_F(TextureManagerTest, FailedLoadsGiveTheDefaultIdAndRegisterNothing) {
  const GLuint checker = Ready();
  const std::vector<std::pair<std::string, std::vector<unsigned char>>> files = {
      {"empty.bmp", {}},
      {"png.bmp", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 0}},
      {"cut.bmp", {'B', 'M', 0x46, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 40, 0}},
  };
  for (const auto& [name, bytes] : files) {
    const std::string path = dir_.Write(name, bytes);
    EXPECT_EQ(manager_->LoadTexture(path), checker) << name;
    EXPECT_EQ(log_.Take(),
              "CTextureManager : failed to load " + path + "! giving default texture id [" + Id(checker) + "]\n");
    // Not registered: the next load tries the file again.
    EXPECT_EQ(manager_->LoadTexture(path), checker) << name;
    EXPECT_NE(log_.Take().find("failed to load"), std::string::npos) << name;
  }
  EXPECT_EQ(manager_->LoadTexture(dir_.path() + "/none.bmp"), checker);
  log_.Take();
  manager_->FreeAllTextures();
  EXPECT_EQ(log_.Take(), "CTextureManager : cleaning all textures!!! size = 1 // cleaned! size = 0\n");
}

TEST_F(TextureManagerTest, AnUploadOpenGLRefusesIsAFailedLoad) {
  const GLuint checker = Ready();
  GLint max = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
  const orl::enc::Image wide{max + 1, 1, std::vector<unsigned char>((max + 1) * 4u, 200)};
  const std::string path = dir_.Write("wide.bmp", EncodeRgb24(wide));
  EXPECT_EQ(manager_->LoadTexture(path), checker);
  EXPECT_EQ(log_.Take(),
            "CTextureManager : failed to load " + path + "! giving default texture id [" + Id(checker) + "]\n");
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  manager_->FreeAllTextures();
  EXPECT_EQ(log_.Take(), "CTextureManager : cleaning all textures!!! size = 1 // cleaned! size = 0\n");
}

TEST_F(TextureManagerTest, LoadingTheNameDefaultGivesTheCheckerboard) {
  const GLuint checker = Ready();
  EXPECT_EQ(manager_->LoadTexture("default"), checker);
  EXPECT_EQ(log_.Take(), "CTextureManager : default is already stored, id [" + Id(checker) + "]\n");
}

TEST_F(TextureManagerTest, WithoutADefaultEntryLookupsGiveZeroAndLeaveItBehind) {
  EXPECT_EQ(manager_->GetTextureID("nothing"), 0u);
  EXPECT_EQ(manager_->LoadTexture(dir_.path() + "/missing.bmp"), 0u);
  EXPECT_EQ(log_.Take(), "CTextureManager : failed to load " + dir_.path() + "/missing.bmp! giving default texture id [0]\n");
  manager_->FreeAllTextures();
  EXPECT_EQ(log_.Take(), "CTextureManager : cleaning all textures!!! size = 1 // cleaned! size = 0\n");
}

TEST_F(TextureManagerTest, FreeTextureByKey) {
  const GLuint checker = Ready();
  const std::string path = dir_.Write("k.bmp", Bmp24(1, 1));
  const GLuint id = manager_->LoadTexture(path);
  log_.Take();

  manager_->FreeTexture(path);
  EXPECT_EQ(log_.Take(), "CTextureManager : erasing " + path + "\n");
  EXPECT_FALSE(glIsTexture(id));
  EXPECT_EQ(manager_->GetTextureID(path), checker);

  manager_->FreeTexture(path);
  EXPECT_EQ(log_.Take(), "CTextureManager : couldn't erase " + path + "\n");

  // Without the checkerboard every failed lookup re-adds "default" with id 0.
  manager_->FreeTexture(std::string("default"));
  EXPECT_EQ(log_.Take(), "CTextureManager : erasing default\n");
  EXPECT_FALSE(glIsTexture(checker));
  EXPECT_EQ(manager_->GetTextureID(path), 0u);
}

TEST_F(TextureManagerTest, FreeTextureByIdNamesTheKeyAndTheCountBefore) {
  const GLuint checker = Ready();
  const std::string a = dir_.Write("a.bmp", Bmp24(1, 1));
  const std::string b = dir_.Write("b.bmp", Bmp24(1, 1));
  manager_->LoadTexture(a);
  const GLuint idB = manager_->LoadTexture(b);
  log_.Take();

  manager_->FreeTexture(idB);
  EXPECT_EQ(log_.Take(), "CTextureManager : erasing " + b + " [" + Id(idB) + "], size = 3\n");
  EXPECT_FALSE(glIsTexture(idB));

  // Ids OpenGL does not know, and live textures that the manager does not hold.
  GLuint foreign = 0;
  glGenTextures(1, &foreign);
  glBindTexture(GL_TEXTURE_2D, foreign);
  for (GLuint id : {0u, idB, foreign}) {
    manager_->FreeTexture(id);
    EXPECT_EQ(log_.Take(), "") << id;
  }
  EXPECT_TRUE(glIsTexture(foreign));
  EXPECT_TRUE(glIsTexture(checker));
  glDeleteTextures(1, &foreign);
}

TEST_F(TextureManagerTest, GetTextureNameFindsTheKeyOrSaysFailed) {
  const GLuint checker = Ready();
  const std::string path = dir_.Write("n.bmp", Bmp24(1, 1));
  const GLuint id = manager_->LoadTexture(path);
  log_.Take();
  EXPECT_STREQ(manager_->GetTextureName(checker), "default");
  EXPECT_STREQ(manager_->GetTextureName(id), path.c_str());
  EXPECT_STREQ(manager_->GetTextureName(0), "failed");
  EXPECT_STREQ(manager_->GetTextureName(id + 100), "failed");
  GLuint foreign = 0;
  glGenTextures(1, &foreign);
  glBindTexture(GL_TEXTURE_2D, foreign);
  EXPECT_STREQ(manager_->GetTextureName(foreign), "failed");
  glDeleteTextures(1, &foreign);
  EXPECT_EQ(log_.Take(), "");
}

TEST_F(TextureManagerTest, CreateDefaultTextureAgainDeletesEverything) {
  const GLuint first = Ready();
  const GLuint loaded = manager_->LoadTexture(dir_.Write("x.bmp", Bmp24(1, 1)));
  log_.Take();

  manager_->CreateDefaultTexture();
  const GLuint second = manager_->GetTextureID("default");
  EXPECT_EQ(log_.Take(),
            "CTextureManager : cleaning all textures!!! size = 2 // cleaned! size = 0\n"
            "CTextureManager : Texture list is empty, creating default texture...\n"
            "CTextureManager : creating default texture, id [" + Id(second) + "]\n");
  EXPECT_TRUE(glIsTexture(second));
  EXPECT_EQ(manager_->GetTextureID(dir_.path() + "/x.bmp"), second);
  for (GLuint old : {first, loaded}) {
    if (old != second) {
      EXPECT_FALSE(glIsTexture(old)) << old;
    }
  }
}

TEST_F(TextureManagerTest, SingletonIsFreshAfterFreeSingleton) {
  Ready();
  EXPECT_EQ(CTextureManager::GetSingleton(), manager_);
  CTextureManager::FreeSingleton();
  log_.Take();
  CTextureManager::FreeSingleton();  // no instance: nothing happens
  manager_ = CTextureManager::GetSingleton();
  manager_->FreeAllTextures();
  EXPECT_EQ(log_.Take(), "CTextureManager : cleaning all textures!!! size = 0 // cleaned! size = 0\n");
}

}  // namespace
