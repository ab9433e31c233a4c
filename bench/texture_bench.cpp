// The texture manager's LoadTexture of six 1024 x 1024 files, decode plus upload,
// in the formats of the cube's faces; beside it the six decodes alone, so the
// upload's share shows. Needs a display: the context belongs to a hidden window.
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <orlevane/TextureManager.h>
#include "benches.h"
#include <orlevane/bmp.h>

namespace orl::bench {
namespace {

GLFWwindow* g_Window = nullptr;
bool g_Tried = false;

// The context is made once and kept for the remaining benchmarks.
bool MakeContext() {
  if (g_Tried) return g_Window != nullptr;
  g_Tried = true;
  if (glfwInit() != GLFW_TRUE) return false;
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  g_Window = glfwCreateWindow(64, 64, "orlevane_bench", nullptr, nullptr);
  if (g_Window == nullptr) {
    glfwTerminate();
    return false;
  }
  glfwMakeContextCurrent(g_Window);
  return true;
}

// The manager logs every step on standard output; the benchmark's report goes
// there too, so the log is dropped while it runs.
class QuietStdout {
 public:
  QuietStdout() : saved_(std::cout.rdbuf(sink_.rdbuf())) {}
  ~QuietStdout() { std::cout.rdbuf(saved_); }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  std::ostringstream sink_;
  std::streambuf* saved_;
};

void BM_LoadTexture(benchmark::State& state) {
  const InputSet& inputs = Inputs();
  if (!MakeContext()) {
    state.SkipWithError("no OpenGL context (is DISPLAY set?)");
    return;
  }
  bool failed = false;
  {
    QuietStdout quiet;
    CTextureManager* manager = CTextureManager::GetSingleton();
    for (auto _ : state) {
      state.PauseTiming();
      manager->CreateDefaultTexture();  // forgets the previous pass's textures
      glFinish();
      state.ResumeTiming();
      for (const Input& face : inputs.faces) benchmark::DoNotOptimize(manager->LoadTexture(face.path));
      glFinish();
    }
    const GLuint fallback = manager->GetTextureID("default");
    for (const Input& face : inputs.faces) failed = failed || manager->GetTextureID(face.path) == fallback;
    CTextureManager::FreeSingleton();
  }
  if (failed) state.SkipWithError("a face did not load");
}

void BM_DecodeFaces(benchmark::State& state) {
  const InputSet& inputs = Inputs();
  for (auto _ : state) {
    for (const Input& face : inputs.faces) {
      unsigned char* pixels = nullptr;
      int w = 0, h = 0;
      if (LoadBMP(face.path.c_str(), &pixels, &w, &h, false) != 1) state.SkipWithError("LoadBMP failed");
      benchmark::DoNotOptimize(pixels);
      delete[] pixels;
    }
  }
}

}  // namespace

void RegisterTextureBenchmarks() {
  const auto best = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
  benchmark::RegisterBenchmark("LoadTexture/six_1024", BM_LoadTexture)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->ComputeStatistics("min", best);
  benchmark::RegisterBenchmark("LoadBMP/six_1024", BM_DecodeFaces)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->ComputeStatistics("min", best);
}

void CloseTextureContext() {
  if (g_Window == nullptr) return;
  glfwDestroyWindow(g_Window);
  glfwTerminate();
  g_Window = nullptr;
}

}  // namespace orl::bench
