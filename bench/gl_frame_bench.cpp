/*
 * Measures the wall time of a real window frame that decodes and uploads thumbnails, beside one
 * that finds them cached. upload_frame_bench starts a private X server, opens a GLFW window with
 * ImGui on it, fills a temporary folder with pictures and alternates the two kinds of frame
 * through timed_frame. Everything that may own textures lives in an inner scope that closes before
 * the window and its GL context are torn down. A setup step that fails returns 1; the figures
 * themselves never do.
 */
#include <GLFW/glfw3.h>
#include <fmt/core.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <vector>

#include "app/library_app.hpp"
#include "app/support/child.hpp"
#include "app/support/test_images.hpp"
#include "app/ui/fonts.hpp"
#include "app/ui/gl_texture_factory.hpp"
#include "app/window/desktop_runner.hpp"
#include "bench_frame.hpp"
#include "database/database.hpp"
#include "library/support/video_edit.hpp"
#include "support/temp_dir.hpp"

namespace qf::bench {

namespace {

constexpr int kVideos = 600;
constexpr int kPictures = 12;
constexpr int kRuns = 41;

double wall_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One frame as the window draws it, finished on the GPU before the clock stops.
double timed_frame(GLFWwindow* window, LibraryApp& app, UiContext& ui) {
  const auto start = std::chrono::steady_clock::now();
  build_frame(app, ui);
  present_frame(window, ui);
  // GL calls may return before their work is done; waiting here charges the uploads and drawing to
  // this frame and not to a later one.
  glFinish();
  return wall_ms(start);
}

}  // namespace

int upload_frame_bench() {
  // Declared first so that it is destroyed last, after glfwTerminate has let go of the display.
  testing::Xvfb xvfb;
  if (!xvfb.ok()) {
    fmt::print(stderr, "Xvfb did not start\n");
    return 1;
  }
  ::setenv("DISPLAY", xvfb.display().c_str(), 1);
  // GLFW connects to the display named in DISPLAY here, so the variable has to be set beforehand.
  if (glfwInit() != GLFW_TRUE) {
    fmt::print(stderr, "no GLFW\n");
    return 1;
  }
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  GLFWwindow* window = glfwCreateWindow(1280, 820, "quillfern bench", nullptr, nullptr);
  if (window == nullptr) {
    fmt::print(stderr, "no window\n");
    glfwTerminate();
    return 1;
  }
  glfwMakeContextCurrent(window);
  // Without this, swapping could wait for the screen's refresh and hide the cost of the frame.
  glfwSwapInterval(0);
  ImGuiContext* context = ImGui::CreateContext();
  // Keeps ImGui from loading or saving window layout, so no earlier run affects this one.
  ImGui::GetIO().IniFilename = nullptr;
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  ImGui_ImplOpenGL3_Init("#version 130");
  {
    // Destroyed last in this scope, so the files outlast the app that reads them.
    const testing::TempDir dir("qf-gl-bench");
    std::vector<std::filesystem::path> pictures;
    for (int p = 0; p < kPictures; ++p) {
      RgbaImage img = testing::gradient_image(1280, 720);
      // One seed per picture gives each its own grain, from -10 to +10 on the same gradient.
      std::mt19937 rng(static_cast<unsigned>(p));
      for (auto& px : img.pixels)
        px = static_cast<std::uint8_t>(std::clamp(int(px) + int(rng() % 21) - 10, 0, 255));
      pictures.push_back(dir.path() / fmt::format("{}.jpg", p));
      testing::write_bytes(pictures.back(), testing::encode_jpeg(img, 90));
    }
    UiContext ui;
    ui.imgui = context;
    auto fonts = UiFontSet::open(1.0f);
    // The atlas is filled before the device objects are created, because the backend makes its
    // font texture from it.
    if (fonts) (void)refresh_ui_fonts(*fonts, *ImGui::GetIO().Fonts, ui);
    (void)ImGui_ImplOpenGL3_CreateDeviceObjects();
    // `ui` holds a bare pointer to this. It is declared before `app`, so it outlives the app's
    // thumbnails.
    GlTextureFactory textures;
    ui.textures = &textures;
    LibraryApp app;
    app.db = std::move(open_in_memory().value());
    Channel channel;
    channel.name = "Channel";
    channel.path = dir.path();
    for (int i = 0; i < kVideos; ++i) {
      Video v;
      v.title = fmt::format("Video {:04}", i);
      v.id = fmt::format("vid{:08}", i);
      const auto thumb = dir.path() / fmt::format("{} [{}].jpg", v.title, v.id);
      // Each video gets a thumbnail path of its own while only 12 JPEGs are encoded and stored;
      // video 13 links to picture 1.
      std::filesystem::create_hard_link(pictures[static_cast<std::size_t>(i % kPictures)], thumb);
      qf::testing::set_thumbnail_path(v, thumb);
      qf::testing::set_video_path(v, dir.path() / fmt::format("{} [{}].mkv", v.title, v.id));
      v.duration_secs = 60.0 + i;
      channel.videos.push_back(std::move(v));
    }
    app.channels.edit().push_back(std::move(channel));
    for (int i = 0; i < 10; ++i) (void)timed_frame(window, app, ui);  // layout settles, the first cards load

    // Loading: every frame meets cards whose thumbnails are not cached yet (the cache is
    // emptied before it), so it decodes and uploads its six; at rest the same cards are cached.
    std::vector<double> loading, resting;
    for (int run = 0; run < kRuns; ++run) {
      app.thumbnails.clear();
      loading.push_back(timed_frame(window, app, ui));
      // With six decodes a frame, the loading frame and these three cover up to 24 cards, so the
      // resting frame finds its thumbnails cached.
      for (int k = 0; k < 3; ++k) (void)timed_frame(window, app, ui);
      resting.push_back(timed_frame(window, app, ui));
    }
    const double load = median_of(loading), rest = median_of(resting);
    fmt::print(
        "a frame of the library window under Xvfb (Mesa), 1280 x 720 JPEG thumbnails (median wall ms of {} "
        "frames)\n",
        kRuns);
    fmt::print("  drawing cached thumbnails (reference)        {:7.2f}\n", rest);
    // The extra time is shared among the six thumbnails: 20 ms loading against 2 ms at rest prints
    // 10.00x and 3.00 ms each.
    fmt::print(
        "  decoding and uploading 6 and drawing them    {:7.2f}   {:.2f}x the reference, {:.2f} ms a "
        "thumbnail\n",
        load, load / rest, (load - rest) / 6.0);
    app.thumbnails.clear();  // textures go while the context is current
  }
  // The backends go first: they keep their state in the ImGui context, and the OpenGL one deletes
  // GL objects, which needs the window's context.
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext(context);
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}

}  // namespace qf::bench
