/*
 * Drives the texture manager through a real OpenGL context and checks its log text, texture ids
 * and texels read back from the driver. Small BMP files are encoded from generated pictures into a
 * temporary folder, loaded by path, and compared with the same pictures turned bottom row first.
 * The manager is a process-wide singleton, so each fixture frees it before the base teardown, and
 * a test that frees it earlier must fetch it again before using it. Its output is captured, and
 * taking the capture empties it, so each expected text covers just the calls since the last take.
 * A second, parameterized suite repeats one session in several kinds of context.
 */
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "GLTest.h"
#include <orlevane/TextureManager.h>
#include "imagegen.h"

namespace {

// The 24-bit format stores no alpha, so a picture compared in full with its loaded texture must
// have alpha 255 throughout.
std::vector<unsigned char> EncodeRgb24(const orl::enc::Image& image) {
  orl::enc::Options options;
  options.format = orl::enc::Format::Rgb24;
  return orl::enc::Encode(image, options);
}

// A picture whose every pixel differs, so an upload in the wrong order shows.
orl::enc::Image Gradient(int width, int height) {
  orl::enc::Image image{width, height, {}};
  // One byte at a time: GCC 12 takes inserting an initializer list into a vector
  // this small for an overflow (-Wstringop-overflow, a false alarm).
  image.rgba.reserve(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Pixel (4, 2) becomes 64, 32, 6, 255. Red repeats from x = 16 on, where 256 wraps to 0, but
      // blue still tells those pixels apart in small pictures.
      image.rgba.push_back(static_cast<unsigned char>(x * 16));
      image.rgba.push_back(static_cast<unsigned char>(y * 16));
      image.rgba.push_back(static_cast<unsigned char>(x + y));
      // Opaque, to match what comes back from a file without alpha.
      image.rgba.push_back(255);
    }
  }
  return image;
}

std::vector<unsigned char> Bmp24(int width, int height) {
  return EncodeRgb24(Gradient(width, height));
}

// Reads level 0 back as RGBA bytes in the texture's own row order, bottom row first for a loaded
// picture. The width and height must be the texture's real ones: glGetTexImage writes the whole
// level and is not told how large the buffer is. The texture stays bound afterwards, and callers
// may query it.
std::vector<unsigned char> TexImage(GLuint id, int width, int height) {
  std::vector<unsigned char> texels(static_cast<size_t>(width) * height * 4);
  glBindTexture(GL_TEXTURE_2D, id);
  // Rows must follow each other without padding. An alignment of 8, for example, would stretch a
  // row of 5 texels from 20 to 24 bytes.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  return texels;
}

std::string Id(GLuint id) { return std::to_string(id); }

// The checkerboard's texels: 8 x 8 squares of 8 x 8, texel (0, 0) black.
std::vector<unsigned char> Checkerboard() {
  std::vector<unsigned char> texels;
  for (int r = 0; r < 64; ++r) {
    for (int c = 0; c < 64; ++c) {
      // Row 9, column 3 lies in square (1, 0), sum 1, so it is white; row 9, column 12 lies in
      // square (1, 1), sum 2, so it is black.
      const unsigned char v = ((r / 8 + c / 8) % 2) ? 255 : 0;
      texels.push_back(v);
      texels.push_back(v);
      texels.push_back(v);
      texels.push_back(255);
    }
  }
  return texels;
}

// An image's rows in the order a texture takes them: bottom row first.
std::vector<unsigned char> BottomRowFirst(const orl::enc::Image& image) {
  const size_t row = static_cast<size_t>(image.width) * 4;
  std::vector<unsigned char> rows;
  // The index is signed so that the loop can end at -1; an unsigned one would wrap round and never
  // fail the test y >= 0.
  for (int y = image.height - 1; y >= 0; --y) {
    // For a 5 x 3 image a row is 20 bytes, and the copies start at bytes 40, 20 and 0.
    const auto first = image.rgba.begin() + static_cast<std::ptrdiff_t>(y * row);
    rows.insert(rows.end(), first, first + static_cast<std::ptrdiff_t>(row));
  }
  return rows;
}

// What a compatibility context reports as the internal format of the uploads,
// which give it as the component count.
constexpr GLint kCompatibilityFormat = 4;

// Members are built before SetUp runs, so the capture is already in place when the manager is
// first fetched.
class TextureManagerTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    manager_ = CTextureManager::GetSingleton();
  }
  void TearDown() override {
    // Must come before the base teardown, because freeing the manager deletes textures and that
    // needs a current context. It does no harm after a test that has freed the singleton itself,
    // since a call without an instance does nothing.
    CTextureManager::FreeSingleton();
    GLTest::TearDown();
  }

  // Creates the checkerboard and returns its id, leaving the capture empty.
  GLuint Ready() {
    manager_->CreateDefaultTexture();
    log_.Take();
    // The lookup must follow the creation: without a "default" entry it would register one with id
    // 0 and return that.
    return manager_->GetTextureID("default");
  }

  // Not owned here: the class holds the instance, and this pointer dangles after FreeSingleton
  // until it is fetched again.
  CTextureManager* manager_ = nullptr;
  TempDir dir_;
  CoutCapture log_;
};

TEST_F(TextureManagerTest, TypicalSessionWritesTheExactLog) {
  const std::string cube = dir_.Write("cube.bmp", Bmp24(3, 2));
  const std::string missing = dir_.path() + "/missing.bmp";

  // Creating the checkerboard first clears the list, which is why the log opens with a cleaning
  // line of size 0.
  manager_->CreateDefaultTexture();
  const GLuint checker = manager_->GetTextureID("default");
  const GLuint loaded = manager_->LoadTexture(cube);
  EXPECT_EQ(manager_->LoadTexture(cube), loaded);
  EXPECT_EQ(manager_->LoadTexture(missing), checker);
  // Freed inside the test so that the last cleaning line reaches the capture. Its size is 2, the
  // checkerboard and the cube; neither the repeated load nor the failed one added an entry.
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
  // The textures must be gone from OpenGL too, not just from the manager's list.
  EXPECT_FALSE(glIsTexture(loaded));
  EXPECT_FALSE(glIsTexture(checker));
}

TEST_F(TextureManagerTest, CheckerboardTexelsAreEightByEightSquaresStartingBlack) {
  const std::vector<unsigned char> texels = TexImage(Ready(), 64, 64);
  for (int r = 0; r < 64; ++r) {
    for (int c = 0; c < 64; ++c) {
      const unsigned char v = ((r / 8 + c / 8) % 2) ? 255 : 0;
      // Four bytes a texel in rows of 64: row 1, column 2 starts at byte (64 + 2) * 4 = 264.
      const unsigned char* t = &texels[(r * 64 + c) * 4];
      // An assertion rather than an expectation, so a wrong pattern stops at its first texel
      // instead of reporting up to 4096 of them.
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
  // A row of 5 pixels takes 20 bytes, so y = 2 copies bytes 40 to 59 and y = 0, the top row, comes
  // last.
  for (int y = 2; y >= 0; --y) {
    expected.insert(expected.end(), image.rgba.begin() + y * 20, image.rgba.begin() + (y + 1) * 20);
  }
  EXPECT_EQ(TexImage(id, 5, 3), expected);
  GLint filter = 0;
  // Queries the texture that TexImage has left bound. The filter matters because OpenGL's initial
  // minifying filter expects mipmaps, and a texture with level 0 alone would be incomplete under
  // it.
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
  EXPECT_EQ(filter, GL_LINEAR);
}

TEST_F(TextureManagerTest, TexturesRepeatAndFilterLinearly) {
  const GLuint checker = Ready();
  const GLuint loaded = manager_->LoadTexture(dir_.Write("wrap.bmp", Bmp24(2, 2)));
  // A failed load returns the checkerboard's id, and the loop below would then check one texture
  // twice.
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
  // With the file gone, a second read would fail and give the checkerboard's id; getting the first
  // id again shows that the stored entry answered.
  std::filesystem::remove(path);
  EXPECT_EQ(manager_->LoadTexture(path), first);
  EXPECT_EQ(manager_->GetTextureID(path), first);
}

// Keys are the path strings exactly as passed. The "/./" spelling reaches the same file but is
// neither normalized nor matched with the first, so it gets its own texture and keeps its own
// name.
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
  // An empty file, a PNG signature under a .bmp name, and a BMP that ends after 16 bytes, inside
  // its headers.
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
  // Seven loads have failed by now, two for each of the three files and one for the absent file,
  // yet the checkerboard is still the sole entry.
  EXPECT_EQ(log_.Take(), "CTextureManager : cleaning all textures!!! size = 1 // cleaned! size = 0\n");
}

TEST_F(TextureManagerTest, AnUploadOpenGLRefusesIsAFailedLoad) {
  const GLuint checker = Ready();
  GLint max = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
  // One pixel wider than the driver allows, but a single row high, so the file stays small: a
  // limit of 16384 gives 16385 * 4 = 65540 bytes. The BMP itself is valid, so decoding is not what
  // fails.
  const orl::enc::Image wide{max + 1, 1, std::vector<unsigned char>((max + 1) * 4u, 200)};
  const std::string path = dir_.Write("wide.bmp", EncodeRgb24(wide));
  EXPECT_EQ(manager_->LoadTexture(path), checker);
  EXPECT_EQ(log_.Take(),
            "CTextureManager : failed to load " + path + "! giving default texture id [" + Id(checker) + "]\n");
  // The manager must consume the error its refused upload raised; otherwise the caller's next
  // glGetError would report it.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  manager_->FreeAllTextures();
  EXPECT_EQ(log_.Take(), "CTextureManager : cleaning all textures!!! size = 1 // cleaned! size = 0\n");
}

TEST_F(TextureManagerTest, LoadingTheNameDefaultGivesTheCheckerboard) {
  const GLuint checker = Ready();
  // "default" is a key like the others, and stored keys are looked up before a file is opened, so
  // no file of that name is needed.
  EXPECT_EQ(manager_->LoadTexture("default"), checker);
  EXPECT_EQ(log_.Take(), "CTextureManager : default is already stored, id [" + Id(checker) + "]\n");
}

// Ready is not called here, so no checkerboard exists. The first lookup falls back to "default",
// inserts it with id 0 and logs nothing; the failed load then finds that same entry, which leaves
// a size of 1 rather than 0 or 2.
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
  // An erased key is unknown again, so the lookup falls back to the checkerboard.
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
  // The size is taken before the erasure: the checkerboard, a and b make 3.
  EXPECT_EQ(log_.Take(), "CTextureManager : erasing " + b + " [" + Id(idB) + "], size = 3\n");
  EXPECT_FALSE(glIsTexture(idB));

  // Ids OpenGL does not know, and live textures that the manager does not hold.
  GLuint foreign = 0;
  glGenTextures(1, &foreign);
  // glGenTextures merely reserves a name; the first bind makes the texture object, and until then
  // glIsTexture would be false for it.
  glBindTexture(GL_TEXTURE_2D, foreign);
  // OpenGL may hand the freed idB out again as foreign. The expectations hold either way, because
  // the manager no longer has an entry for that id.
  for (GLuint id : {0u, idB, foreign}) {
    manager_->FreeTexture(id);
    EXPECT_EQ(log_.Take(), "") << id;
  }
  EXPECT_TRUE(glIsTexture(foreign));
  EXPECT_TRUE(glIsTexture(checker));
  // The manager never held this texture, so the test must delete it.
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
  // The fallback differs from lookups by key: an unknown id gives the text "failed", not the
  // checkerboard's name, and no line is logged.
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
  // The loaded file's entry went with the rest, so its path now gives the new checkerboard.
  EXPECT_EQ(manager_->GetTextureID(dir_.path() + "/x.bmp"), second);
  for (GLuint old : {first, loaded}) {
    // OpenGL may reuse a name it has just freed. An old id equal to the new checkerboard's is
    // rightly alive, so it is left out.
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
  // The old pointer is dangling by now. The new instance starts with an empty list, hence size 0
  // below although Ready had stored a checkerboard in the earlier one.
  manager_ = CTextureManager::GetSingleton();
  manager_->FreeAllTextures();
  EXPECT_EQ(log_.Take(), "CTextureManager : cleaning all textures!!! size = 0 // cleaned! size = 0\n");
}

TEST_F(TextureManagerTest, SetLogStreamSendsTheLinesThereAndNullSilencesThem) {
  const std::string missing = dir_.path() + "/missing.bmp";
  const std::string logPath = dir_.path() + "/log.txt";
  // Opened for writing and reading so that one handle serves both, and in binary so that Windows
  // keeps each newline as a single byte.
  std::FILE* file = std::fopen(logPath.c_str(), "w+b");
  ASSERT_NE(file, nullptr);
  manager_->SetLogStream(file);
  manager_->CreateDefaultTexture();
  const GLuint checker = manager_->GetTextureID("default");
  manager_->LoadTexture(missing);
  // Must come before fclose below, since the manager would otherwise go on writing to a closed
  // stream. The load and the cleaning that follow must leave no line in the file or on standard
  // output.
  manager_->SetLogStream(nullptr);
  manager_->LoadTexture(missing);
  manager_->FreeAllTextures();

  std::string written(4096, '\0');
  // C requires a repositioning call between writing to a stream and reading from it; this one also
  // flushes what was written.
  std::rewind(file);
  // The buffer is cut to the number of bytes read, so the comparison sees no trailing zeros.
  written.resize(std::fread(written.data(), 1, written.size(), file));
  std::fclose(file);
  EXPECT_EQ(written,
            "CTextureManager : cleaning all textures!!! size = 0 // cleaned! size = 0\n"
            "CTextureManager : Texture list is empty, creating default texture...\n"
            "CTextureManager : creating default texture, id [" + Id(checker) + "]\n"
            "CTextureManager : failed to load " + missing + "! giving default texture id [" + Id(checker) + "]\n");
  EXPECT_EQ(log_.Take(), "");

  // A new instance writes to standard output again.
  CTextureManager::FreeSingleton();
  manager_ = CTextureManager::GetSingleton();
  manager_->FreeAllTextures();
  EXPECT_EQ(log_.Take(), "CTextureManager : cleaning all textures!!! size = 0 // cleaned! size = 0\n");
}

TEST_F(TextureManagerTest, GetSingletonFromManyThreadsMakesOneInstance) {
  // SetUp has already made an instance. It is removed so that the threads compete to create one
  // rather than find it ready.
  CTextureManager::FreeSingleton();
  constexpr int kThreads = 8;
  std::vector<CTextureManager*> seen(kThreads, nullptr);
  // Holds the threads back until all have been started, which makes their calls likely to overlap.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      // Each thread writes its own slot of a vector that is never resized meanwhile, so no lock is
      // needed, and the joins make the writes visible here. The index is captured by value because
      // the loop goes on changing it.
      seen[static_cast<size_t>(i)] = CTextureManager::GetSingleton();
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  manager_ = CTextureManager::GetSingleton();
  ASSERT_NE(manager_, nullptr);
  for (CTextureManager* instance : seen) EXPECT_EQ(instance, manager_);
}

// The same session in compatibility contexts and in contexts without the deprecated
// features (forward-compatible 3.0 and 3.1, core profile from 3.2): the same log,
// the same texels; the internal format is the component count 4 where the context
// still takes it, GL_RGBA8 where it does not. Mesa makes contexts of 4.5 whatever
// version is asked for; `mesaVersion` has it make the version itself
// (MESA_GL_VERSION_OVERRIDE, read once a process: CTest runs each case in its own).
struct ContextCase {
  // Used as the suffix of the test's name, so it must be unique and made of letters, digits and
  // underscores, as GoogleTest requires.
  const char* name;
  const char* mesaVersion;  // "" for none
  GLContextRequest request;
  bool withoutDeprecated;   // the context has no deprecated features: GL_RGBA8
};

// GoogleTest finds this by argument-dependent lookup; without it, a failure would show the
// parameter as raw bytes.
void PrintTo(const ContextCase& c, std::ostream* os) { *os << c.name; }

// The request gives the version, then core, then forward-compatible. The first three characters of
// mesaVersion are also what the context must report, so they have to agree with the request.
const ContextCase kContexts[] = {
    {"Compatibility", "", {}, false},
    {"Core33", "", {3, 3, true, true}, true},
    {"ForwardCompatible30", "3.0FC", {3, 0, false, true}, true},
    {"ForwardCompatible31", "3.1FC", {3, 1, false, true}, true},
    {"Core32", "3.2", {3, 2, true, false}, true},
    {"Compatibility30", "3.0", {3, 0, false, false}, false},
    {"Compatibility31", "3.1", {3, 1, false, false}, false},
    {"Compatibility32", "3.2COMPAT", {3, 2, false, false}, false},
};

// The override and the request are set in the constructor because GoogleTest runs it before SetUp.
// The manager is fetched in the test body instead, after the kind of context has been checked.
class TextureManagerContextTest : public GLTest, public ::testing::WithParamInterface<ContextCase> {
 protected:
  TextureManagerContextTest() {
    // Under Wine the override would have to reach the Unix side of the process.
#ifndef _WIN32
    if (*GetParam().mesaVersion != '\0') setenv("MESA_GL_VERSION_OVERRIDE", GetParam().mesaVersion, 1);
#endif
    request_ = GetParam().request;
  }
  void TearDown() override {
    // Also right for a skipped test, which has made no instance.
    CTextureManager::FreeSingleton();
    GLTest::TearDown();
  }

  // The context's version, "3.0FC"-like flags and profile as it reports them.
  static std::string Describe() {
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // Zero at the start because a context too old for one of these queries raises an error and
    // leaves the variable untouched, which then reads as no flag and no profile.
    GLint flags = 0, mask = 0;
    glGetIntegerv(0x821E, &flags);  // GL_CONTEXT_FLAGS (OpenGL 3.0)
    glGetIntegerv(0x9126, &mask);   // GL_CONTEXT_PROFILE_MASK (OpenGL 3.2)
    // Clears the errors such queries may have raised, so that the test's own error checks start
    // from none.
    while (glGetError() != GL_NO_ERROR) {
    }
    return std::string(version != nullptr ? version : "?").substr(0, 3) + ((flags & 0x1) != 0 ? " forward-compatible" : "") +
           ((mask & 0x1) != 0 ? " core" : "");  // GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT, GL_CONTEXT_CORE_PROFILE_BIT
  }

  // What the case asks for, as Describe gives it; "" where only the profile counts.
  static std::string Expected(const ContextCase& c) {
    if (*c.mesaVersion == '\0') return "";
    // "3.1FC" with a forward-compatible request gives "3.1 forward-compatible", "3.2" with a core
    // request gives "3.2 core", and "3.2COMPAT" gives plain "3.2".
    return std::string(c.mesaVersion).substr(0, 3) + (c.request.forwardCompatible ? " forward-compatible" : "") +
           (c.request.core ? " core" : "");
  }

  // Reads one property of level 0 and leaves the texture bound.
  static GLint Level0(GLuint id, GLenum name) {
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, name, &value);
    return value;
  }

  TempDir dir_;
  CoutCapture log_;
};

TEST_P(TextureManagerContextTest, LoadsAndMakesTheCheckerboardWithTheSameLog) {
#ifdef _WIN32
  if (*GetParam().mesaVersion != '\0') GTEST_SKIP() << "Mesa's version override is set from the Unix side only";
#endif
  const std::string context = Describe();
  // Without an override the driver chooses the version, so the profile alone is compared.
  if (Expected(GetParam()).empty()) {
    ASSERT_EQ(context.find(" core") != std::string::npos, GetParam().request.core) << context;
  } else {
    ASSERT_EQ(context, Expected(GetParam())) << "the context is not of the kind asked for";
  }
  // Starting without a pending error means that one found after the session was raised by the
  // manager's calls.
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  const std::string file = dir_.Write("g.bmp", Bmp24(5, 3));
  const std::string missing = dir_.path() + "/missing.bmp";

  CTextureManager* manager = CTextureManager::GetSingleton();
  manager->CreateDefaultTexture();
  const GLuint checker = manager->GetTextureID("default");
  const GLuint loaded = manager->LoadTexture(file);
  EXPECT_EQ(manager->LoadTexture(missing), checker);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  EXPECT_NE(checker, 0u);
  EXPECT_NE(loaded, checker);
  // There is no closing cleaning line, because the singleton is freed in TearDown, after this
  // comparison.
  EXPECT_EQ(log_.Take(),
            "CTextureManager : cleaning all textures!!! size = 0 // cleaned! size = 0\n"
            "CTextureManager : Texture list is empty, creating default texture...\n"
            "CTextureManager : creating default texture, id [" + Id(checker) + "]\n"
            "CTextureManager : " + file + " successfully loaded!\n"
            " # creating new texture, id [" + Id(loaded) + "], (5 * 3)\n"
            "CTextureManager : failed to load " + missing + "! giving default texture id [" + Id(checker) + "]\n");

  // The internal format shows which upload path was taken; the texels below must be the same for
  // both.
  const GLint format = GetParam().withoutDeprecated ? GL_RGBA8 : kCompatibilityFormat;
  EXPECT_EQ(Level0(checker, GL_TEXTURE_WIDTH), 64);
  EXPECT_EQ(Level0(checker, GL_TEXTURE_HEIGHT), 64);
  EXPECT_EQ(Level0(checker, GL_TEXTURE_INTERNAL_FORMAT), format);
  EXPECT_EQ(TexImage(checker, 64, 64), Checkerboard());
  EXPECT_EQ(Level0(loaded, GL_TEXTURE_WIDTH), 5);
  EXPECT_EQ(Level0(loaded, GL_TEXTURE_INTERNAL_FORMAT), format);
  EXPECT_EQ(TexImage(loaded, 5, 3), BottomRowFirst(Gradient(5, 3)));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The generator returns the case's name, so tests end in /Core33 rather than a bare index.
INSTANTIATE_TEST_SUITE_P(Contexts, TextureManagerContextTest, ::testing::ValuesIn(kContexts),
                         [](const ::testing::TestParamInfo<ContextCase>& param) { return std::string(param.param.name); });

}  // namespace

