#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "Controls.h"
#include "GLTest.h"
#include "Scene.h"

namespace {

// What the handlers see of the mouse and the keyboard, set by each test.
std::set<int> g_HeldButtons;
std::set<int> g_HeldKeys;
int g_CloseRequests = 0;

const InputQueries kFakeInput = {
    [](int button) { return g_HeldButtons.count(button) > 0; },
    [](int key) { return g_HeldKeys.count(key) > 0; },
    [] { ++g_CloseRequests; },
};

// Points the handlers at the fake input, with nothing held, and puts the camera
// where InitScene does.
class FakeInput {
 public:
  FakeInput() : saved_(g_Input) {
    g_Input = kFakeInput;
    g_HeldButtons.clear();
    g_HeldKeys.clear();
    g_CloseRequests = 0;
    g_PosX = g_PosY = 0;
    g_PosZ = 5;
    g_RotX = g_RotY = g_RotZ = 0;
    g_MouseX = g_MouseY = 0;
  }
  ~FakeInput() { g_Input = saved_; }
  FakeInput(const FakeInput&) = delete;
  FakeInput& operator=(const FakeInput&) = delete;

 private:
  InputQueries saved_;
};

struct Camera {
  float posX, posY, posZ, rotX, rotY;
};

constexpr Camera kStart = {0, 0, 5, 0, 0};

void ExpectCamera(const Camera& expected) {
  EXPECT_FLOAT_EQ(g_PosX, expected.posX);
  EXPECT_FLOAT_EQ(g_PosY, expected.posY);
  EXPECT_FLOAT_EQ(g_PosZ, expected.posZ);
  EXPECT_FLOAT_EQ(g_RotX, expected.rotX);
  EXPECT_FLOAT_EQ(g_RotY, expected.rotY);
  EXPECT_EQ(g_RotZ, 0.0f);
}

constexpr int kLeft = GLFW_MOUSE_BUTTON_LEFT;
constexpr int kRight = GLFW_MOUSE_BUTTON_RIGHT;
constexpr int kMiddle = GLFW_MOUSE_BUTTON_MIDDLE;
constexpr int kLeftShift = GLFW_KEY_LEFT_SHIFT;
constexpr int kRightShift = GLFW_KEY_RIGHT_SHIFT;

// One move of the pointer by (dx, dy) from (200, 100), with some buttons and keys held.
struct Drag {
  const char* name;
  std::set<int> buttons;
  std::set<int> keys;
  int dx, dy;
  Camera expected;
};

void PrintTo(const Drag& drag, std::ostream* os) { *os << drag.name; }

class DragTest : public ::testing::TestWithParam<Drag> {
  FakeInput input_;
};

TEST_P(DragTest, ChangesTheCameraByWhatIsHeld) {
  const Drag& drag = GetParam();
  g_HeldButtons = drag.buttons;
  g_HeldKeys = drag.keys;
  g_MouseX = 200;
  g_MouseY = 100;
  OnMouseMove(200 + drag.dx, 100 + drag.dy);
  ExpectCamera(drag.expected);
  EXPECT_EQ(g_MouseX, 200 + drag.dx);
  EXPECT_EQ(g_MouseY, 100 + drag.dy);
}

// A turn is one degree per pixel; pan and zoom one unit per 100 pixels.
INSTANTIATE_TEST_SUITE_P(
    Bindings, DragTest,
    ::testing::Values(
        Drag{"NothingHeld", {}, {}, 40, -30, kStart},
        Drag{"ShiftAlone", {}, {kLeftShift, kRightShift}, 40, -30, kStart},
        Drag{"LeftTurns", {kLeft}, {}, 40, -30, {0, 0, 5, -30, 40}},
        Drag{"LeftWithAnotherModifierTurns", {kLeft}, {GLFW_KEY_LEFT_CONTROL}, 40, -30, {0, 0, 5, -30, 40}},
        Drag{"LeftWithLeftShiftPans", {kLeft}, {kLeftShift}, 100, -200, {-1, -2, 5, 0, 0}},
        Drag{"LeftWithRightShiftPans", {kLeft}, {kRightShift}, -50, 300, {0.5f, 3, 5, 0, 0}},
        Drag{"RightZoomsAway", {kRight}, {}, 100, 0, {0, 0, 6, 0, 0}},
        Drag{"RightLeftwardsBringsCloser", {kRight}, {}, -250, 0, {0, 0, 2.5f, 0, 0}},
        Drag{"RightVerticalDoesNotZoom", {kRight}, {}, 0, 300, kStart},
        Drag{"RightDiagonalZoomsByItsHorizontalPart", {kRight}, {}, 100, -300, {0, 0, 6, 0, 0}},
        Drag{"BothButtonsZoomOnly", {kLeft, kRight}, {}, 100, 50, {0, 0, 6, 0, 0}},
        Drag{"RightWithShiftZoomsOnly", {kRight}, {kLeftShift}, 100, 50, {0, 0, 6, 0, 0}},
        Drag{"AllButtonsAndShiftZoomOnly", {kLeft, kRight, kMiddle}, {kRightShift}, 100, 50, {0, 0, 6, 0, 0}},
        Drag{"MiddleDoesNothing", {kMiddle}, {}, 40, -30, kStart},
        Drag{"MiddleWithShiftDoesNothing", {kMiddle}, {kLeftShift}, 40, -30, kStart}),
    [](const ::testing::TestParamInfo<Drag>& drag) { return std::string(drag.param.name); });

class MouseMoveTest : public ::testing::Test {
  FakeInput input_;
};

TEST_F(MouseMoveTest, EveryMoveRemembersThePointerForTheNext) {
  OnMouseMove(300, 200);  // nothing held: only the position is taken
  ExpectCamera(kStart);
  g_HeldButtons = {kLeft};
  OnMouseMove(310, 195);
  OnMouseMove(312, 195);
  ExpectCamera({0, 0, 5, -5, 12});
}

TEST_F(MouseMoveTest, AnglesGrowPastAFullTurnInBothDirections) {
  g_HeldButtons = {kLeft};
  OnMouseMove(360, 0);
  EXPECT_EQ(g_RotY, 360.0f);
  OnMouseMove(400, 720);
  EXPECT_EQ(g_RotY, 400.0f);
  EXPECT_EQ(g_RotX, 720.0f);
  OnMouseMove(-400, -90);
  EXPECT_EQ(g_RotY, -400.0f);
  EXPECT_EQ(g_RotX, -90.0f);
}

TEST_F(MouseMoveTest, ZoomPassesThroughZeroAndBeyondTheFarPlane) {
  g_HeldButtons = {kRight};
  OnMouseMove(-500, 0);
  EXPECT_EQ(g_PosZ, 0.0f);
  OnMouseMove(-600, 0);
  EXPECT_EQ(g_PosZ, -1.0f);
  OnMouseMove(100000, 0);
  EXPECT_EQ(g_PosZ, 1005.0f);
}

// Each step widens the float to double, adds the difference times the double 0.01
// and rounds the sum back to float. 5 + 1.22 rounds to 0x1.8e147ap+2 that way, but
// to the next float up when the factor or the sum is taken in float.
TEST_F(MouseMoveTest, EachStepIsSummedInDoubleAndStoredAsFloat) {
  constexpr float kFivePlus122Hundredths = 0x1.8e147ap+2f;
  g_HeldButtons = {kRight};
  OnMouseMove(122, 0);
  EXPECT_EQ(g_PosZ, kFivePlus122Hundredths);

  g_HeldButtons = {kLeft};
  g_HeldKeys = {kLeftShift};
  g_PosX = 5;
  g_PosY = 5;
  OnMouseMove(0, 122);
  EXPECT_EQ(g_PosX, kFivePlus122Hundredths);
  EXPECT_EQ(g_PosY, kFivePlus122Hundredths);
}

// The float is rounded after every step, so a hundred one-pixel steps do not sum
// to one unit exactly, as one step of a hundred pixels does.
TEST_F(MouseMoveTest, SinglePixelStepsRoundEachTime) {
  g_HeldButtons = {kRight};
  for (int x = 1; x <= 100; ++x) OnMouseMove(x, 0);
  EXPECT_EQ(g_PosZ, 0x1.80006p+2f);  // 6.0000229
}

// A sequence of key events and what it leaves behind.
struct KeyCase {
  const char* name;
  std::vector<std::pair<int, int>> events;  // key, action
  GLint mode;
  int closeRequests;
};

void PrintTo(const KeyCase& keys, std::ostream* os) { *os << keys.name; }

class KeyTest : public GLTest, public ::testing::WithParamInterface<KeyCase> {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    input_ = std::make_unique<FakeInput>();
  }
  void TearDown() override {
    input_.reset();
    GLTest::TearDown();
  }

  std::unique_ptr<FakeInput> input_;
};

TEST_P(KeyTest, SetsThePolygonModeOrAsksToClose) {
  const KeyCase& c = GetParam();
  for (const auto& [key, action] : c.events) OnKey(key, action);
  GLint mode[2] = {0, 0};
  glGetIntegerv(GL_POLYGON_MODE, mode);
  EXPECT_EQ(mode[0], c.mode) << "front faces";
  EXPECT_EQ(mode[1], c.mode) << "back faces";
  EXPECT_EQ(g_CloseRequests, c.closeRequests);
}

constexpr int kS = GLFW_KEY_S;
constexpr int kW = GLFW_KEY_W;
constexpr int kEscape = GLFW_KEY_ESCAPE;

INSTANTIATE_TEST_SUITE_P(
    Bindings, KeyTest,
    ::testing::Values(
        KeyCase{"FilledAtStart", {}, GL_FILL, 0},
        KeyCase{"WDrawsOutlines", {{kW, GLFW_PRESS}}, GL_LINE, 0},
        KeyCase{"SFillsAgain", {{kW, GLFW_PRESS}, {kS, GLFW_PRESS}}, GL_FILL, 0},
        KeyCase{"RepeatOfWCountsAsPress", {{kW, GLFW_REPEAT}}, GL_LINE, 0},
        KeyCase{"RepeatOfSCountsAsPress", {{kW, GLFW_PRESS}, {kS, GLFW_REPEAT}}, GL_FILL, 0},
        KeyCase{"ReleaseOfWDoesNothing", {{kW, GLFW_RELEASE}}, GL_FILL, 0},
        KeyCase{"ReleaseOfSDoesNothing", {{kS, GLFW_PRESS}, {kW, GLFW_PRESS}, {kS, GLFW_RELEASE}}, GL_LINE, 0},
        KeyCase{"OtherKeysDoNothing",
                {{kW, GLFW_PRESS}, {GLFW_KEY_Q, GLFW_PRESS}, {kLeftShift, GLFW_PRESS}, {GLFW_KEY_ENTER, GLFW_PRESS}},
                GL_LINE,
                0},
        KeyCase{"EscapeAsksToClose", {{kEscape, GLFW_PRESS}}, GL_FILL, 1},
        KeyCase{"RepeatOfEscapeAsksAgain", {{kEscape, GLFW_PRESS}, {kEscape, GLFW_REPEAT}}, GL_FILL, 2},
        KeyCase{"ReleaseOfEscapeDoesNothing", {{kEscape, GLFW_RELEASE}}, GL_FILL, 0},
        KeyCase{"EscapeLeavesTheModeAlone", {{kW, GLFW_PRESS}, {kEscape, GLFW_PRESS}}, GL_LINE, 1}),
    [](const ::testing::TestParamInfo<KeyCase>& keys) { return std::string(keys.param.name); });

}  // namespace
