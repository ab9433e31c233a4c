/*
 * Renders the textured cube through the scene's own functions, then checks pixels, GL state and
 * log text read back afterwards. Each test runs inside a temporary directory made current, so the
 * names in kFaceFiles resolve to whatever the test wrote there, or to nothing. Face images
 * therefore have to be written before InitScene, and the window size set before a frame is drawn.
 * The camera is shared through the g_Pos and g_Rot globals, which InitScene resets and tests may
 * change between frames.
 */
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <GL/glu.h>
#include <gtest/gtest.h>

#include "GLTest.h"
#include "Scene.h"
#include <orlevane/TextureManager.h>
#include "imagegen.h"

namespace {

std::vector<unsigned char> EncodeRgb24(const orl::enc::Image& image) {
  orl::enc::Options options;
  options.format = orl::enc::Format::Rgb24;
  return orl::enc::Encode(image, options);
}

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Face images of four quadrants: red and green tell the quadrant apart, blue
// tells the face.
unsigned char QuadrantRed(int quadrant) { return (quadrant & 1) ? 220 : 20; }
unsigned char QuadrantGreen(int quadrant) { return (quadrant & 2) ? 220 : 20; }
// Runs from 20 for face 0 to 220 for face 5; the steps of 40 far exceed the tolerance of 3 used on
// samples, so one face cannot pass for another.
unsigned char FaceBlue(int face) { return static_cast<unsigned char>(20 + 40 * face); }

// Quadrant numbers as the picture is seen: 0 top left, 1 top right, 2 bottom left,
// 3 bottom right.
orl::enc::Image QuadrantImage(int face) {
  orl::enc::Image image{64, 64, {}};
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      // Row 10, column 40 gives 0 + 1 = 1, top right; row 40, column 10 gives 2 + 0 = 2, bottom
      // left.
      const int quadrant = (y >= 32 ? 2 : 0) + (x >= 32 ? 1 : 0);
      image.rgba.insert(image.rgba.end(), {QuadrantRed(quadrant), QuadrantGreen(quadrant), FaceBlue(face), 255});
    }
  }
  return image;
}

class SceneTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override {
    // Has to come before GLTest::TearDown, while the fixture's GL set-up is still in place.
    ShutdownScene();
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // Leaves the temporary directory before dir_ is destroyed, which happens only after TearDown
    // returns.
    std::filesystem::current_path(saved_);
    GLTest::TearDown();
  }

  void WriteQuadrantFaces() {
    for (int face = 0; face < 6; ++face) {
      dir_.Write(kFaceFiles[face], EncodeRgb24(QuadrantImage(face)));
    }
  }

  // Draws one frame of the scene as set up for a 640 x 480 window.
  std::vector<unsigned char> Frame() {
    DrawScene();
    glFinish();
    return ReadBackBuffer(kWidth, kHeight);
  }

  // The pixel at x from the left and y from the top of the window.
  static std::vector<int> At(const std::vector<unsigned char>& frame, int x, int y) {
    // The buffer holds the bottom row first with four bytes per pixel, so y is flipped: (5, 5)
    // reads row 474, at byte (474 * 640 + 5) * 4 = 1213460. The index is unchecked; x and y must
    // lie inside the window.
    const unsigned char* p = &frame[((kHeight - 1 - y) * kWidth + x) * 4];
    return {p[0], p[1], p[2]};
  }

  std::filesystem::path saved_;
  TempDir dir_;
  CoutCapture log_;
};

void ExpectNear(const std::vector<int>& actual, const std::vector<int>& expected, int tolerance,
                const std::string& what) {
  // A size mismatch ends only this helper, before the loop could index past the shorter vector;
  // the calling test carries on.
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    EXPECT_NEAR(actual[i], expected[i], tolerance) << what << ", channel " << i;
  }
}

TEST_F(SceneTest, FirstFrameShowsTheFrontFaceSquarelyAtDistanceFive) {
  WriteQuadrantFaces();
  OnWindowResize(kWidth, kHeight);
  InitScene(0, nullptr);
  const std::vector<unsigned char> frame = Frame();

  // The cube's centre is at distance 5, its front face at 4: with a 45 degree field
  // of view one unit there is 240 / (4 tan 22.5°) pixels, about 145.
  const double unit = (kHeight / 2.0) / (4.0 * std::tan(22.5 * M_PI / 180.0));
  // About 72 pixels, which puts each sample in the middle of its quadrant, away from the seams
  // where texture filtering may blend colours.
  const int half = static_cast<int>(unit / 2);
  for (int quadrant = 0; quadrant < 4; ++quadrant) {
    const int x = kWidth / 2 + ((quadrant & 1) ? half : -half);
    const int y = kHeight / 2 + ((quadrant & 2) ? half : -half);
    ExpectNear(At(frame, x, y), {QuadrantRed(quadrant), QuadrantGreen(quadrant), FaceBlue(0)}, 3,
               "quadrant " + std::to_string(quadrant));
  }
  // Truncated to 144, while the true edge lies near x = 464.8; the samples at 461 and 467 fall on
  // either side of it.
  const int edge = static_cast<int>(unit);
  ExpectNear(At(frame, kWidth / 2 + edge - 3, kHeight / 2 - half), {220, 20, FaceBlue(0)}, 3,
             "just inside the right edge");
  // The clear colour 0.2 is 51 of 255, and no texture is involved, so the match is exact.
  ExpectNear(At(frame, kWidth / 2 + edge + 3, kHeight / 2 - half), {51, 51, 51}, 0, "just outside the right edge");
  ExpectNear(At(frame, 5, 5), {51, 51, 51}, 0, "background");
}

TEST_F(SceneTest, EveryFaceShowsItsImageUprightFromOutside) {
  WriteQuadrantFaces();
  OnWindowResize(kWidth, kHeight);
  InitScene(0, nullptr);
  struct Turn {
    int face;
    float rotX, rotY;
  };
  // A rotation that brings each face to the front with its image upright; turned
  // any other way the image would show rotated, never mirrored.
  const Turn turns[] = {{0, 0, 0}, {1, 0, 180}, {2, 90, 0}, {3, -90, 180}, {4, 0, -90}, {5, 0, 90}};
  // The angles are set after InitScene, which would zero them. A mirrored image would swap the red
  // values and an upside-down one the green, while blue shows which face is in front.
  for (const Turn& turn : turns) {
    g_RotX = turn.rotX;
    g_RotY = turn.rotY;
    const std::vector<unsigned char> frame = Frame();
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
      const int x = kWidth / 2 + ((quadrant & 1) ? 50 : -50);
      const int y = kHeight / 2 + ((quadrant & 2) ? 50 : -50);
      ExpectNear(At(frame, x, y), {QuadrantRed(quadrant), QuadrantGreen(quadrant), FaceBlue(turn.face)}, 3,
                 "face " + std::to_string(turn.face) + ", quadrant " + std::to_string(quadrant));
    }
  }
}

TEST_F(SceneTest, InitSceneSetsTheCameraAndTheGLState) {
  // Sevens differ from the expected zeros, so values left at zero from start-up cannot pass for a
  // reset.
  g_PosX = g_PosY = g_RotX = g_RotY = g_RotZ = 7;
  InitScene(0, nullptr);
  EXPECT_EQ(std::vector<float>({g_PosX, g_PosY, g_PosZ, g_RotX, g_RotY, g_RotZ}),
            std::vector<float>({0, 0, 5, 0, 0, 0}));
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
  EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
  GLfloat clear[4] = {};
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  EXPECT_EQ(std::vector<float>(clear, clear + 4), std::vector<float>({0.2f, 0.2f, 0.2f, 0.0f}));
}

TEST_F(SceneTest, WithNoImagesEveryFaceIsTheCheckerboard) {
  OnWindowResize(kWidth, kHeight);
  InitScene(0, nullptr);
  const GLuint checker = CTextureManager::GetSingleton()->GetTextureID("default");
  for (int face = 0; face < 6; ++face) EXPECT_EQ(g_Textures[face], checker) << face;

  // The texture id is chosen at run time, so it is spliced into the text. The comparison is exact:
  // an extra message, or failures reported in an order other than that of kFaceFiles, fails the
  // test.
  std::string expected =
      "CTextureManager : cleaning all textures!!! size = 0 // cleaned! size = 0\n"
      "CTextureManager : Texture list is empty, creating default texture...\n"
      "CTextureManager : creating default texture, id [" + std::to_string(checker) + "]\n";
  for (const char* file : kFaceFiles) {
    expected += std::string("CTextureManager : failed to load ") + file + "! giving default texture id [" +
                std::to_string(checker) + "]\n";
  }
  EXPECT_EQ(log_.Take(), expected);

  // 8 squares across the face's 290 pixels: the two beside the centre differ.
  const std::vector<unsigned char> frame = Frame();
  // A square is about 36 pixels wide, so 18 pixels either side of the centre hits the middle of
  // two neighbouring squares. Either may be the dark one.
  const std::vector<int> a = At(frame, kWidth / 2 - 18, kHeight / 2 - 18);
  const std::vector<int> b = At(frame, kWidth / 2 + 18, kHeight / 2 - 18);
  EXPECT_TRUE((a[0] < 10 && b[0] > 245) || (a[0] > 245 && b[0] < 10)) << a[0] << " " << b[0];
}

std::vector<double> Matrix(GLenum which) {
  GLdouble m[16] = {};
  glGetDoublev(which, m);
  return {m, m + 16};
}

// Builds the expected matrix on a pushed copy of the projection stack, so the current projection
// survives. It always leaves GL_MODELVIEW selected.
std::vector<double> Perspective(double aspect) {
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  gluPerspective(45, aspect, 0.1, 1000);
  std::vector<double> m = Matrix(GL_PROJECTION_MATRIX);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  return m;
}

std::vector<int> Viewport() {
  GLint v[4] = {};
  glGetIntegerv(GL_VIEWPORT, v);
  return {v, v + 4};
}

TEST_F(SceneTest, ResizeSetsViewportAndProjection) {
  struct Case {
    int width, height;
    std::vector<int> viewport;
    double aspect;
  };
  const Case cases[] = {
      {640, 480, {0, 0, 640, 480}, 640.0 / 480.0},
      {3, 2, {0, 0, 3, 2}, 1.5},  // not an integer division
      {800, 0, {0, 0, 800, 1}, 800.0},
  };
  for (const Case& c : cases) {
    // Computed before the resize because Perspective itself ends in GL_MODELVIEW; called
    // afterwards, it would hide a handler that left GL_PROJECTION selected.
    const std::vector<double> expected = Perspective(c.aspect);
    OnWindowResize(c.width, c.height);
    EXPECT_EQ(Viewport(), c.viewport) << c.width << " x " << c.height;
    const std::vector<double> projection = Matrix(GL_PROJECTION_MATRIX);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(projection[i], expected[i], 1e-9) << c.width << " x " << c.height;
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
  }
  // Minimised: both sizes 0 pass through; restoring sets everything right again.
  OnWindowResize(0, 0);
  // The height is raised to 1 but the width stays 0. That makes the aspect 0, for which there is
  // no perspective matrix to compare, so only the viewport is checked.
  EXPECT_EQ(Viewport(), (std::vector<int>{0, 0, 0, 1}));
  OnWindowResize(640, 480);
  EXPECT_EQ(Viewport(), (std::vector<int>{0, 0, 640, 480}));
}

}  // namespace
