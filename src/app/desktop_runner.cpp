#include "app/desktop_runner.hpp"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "app/fonts.hpp"
#include "app/gl_texture_factory.hpp"
#include "app/library_app.hpp"
#include "app/text_layer.hpp"
#include "app/themes.hpp"
#include "app/ui_context.hpp"

namespace qf {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 820;
constexpr int kMinWidth = 800;
constexpr int kMinHeight = 500;
// Frames drawn after the last input, so hover and press states settle.
constexpr int kSettleFrames = 2;
constexpr int kLargeAllocationBytes = 64 * 1024;

int report_glfw_error() {
  const char* description = nullptr;
  glfwGetError(&description);
  std::fprintf(stderr, "Error: %s\n", description != nullptr ? description : "cannot open the window");
  return 1;
}

// What the window's callbacks tell the loop; reached through the window's user pointer.
struct InputFlags {
  bool seen = false;
};

void mark_input(GLFWwindow* window) {
  if (auto* flags = static_cast<InputFlags*>(glfwGetWindowUserPointer(window))) flags->seen = true;
}

// Installed before ImGui's backend, which chains to them.
void install_input_callbacks(GLFWwindow* window) {
  glfwSetCursorPosCallback(window, [](GLFWwindow* w, double, double) { mark_input(w); });
  glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int, int, int) { mark_input(w); });
  glfwSetScrollCallback(window, [](GLFWwindow* w, double, double) { mark_input(w); });
  glfwSetKeyCallback(window, [](GLFWwindow* w, int, int, int, int) { mark_input(w); });
  glfwSetCharCallback(window, [](GLFWwindow* w, unsigned int) { mark_input(w); });
  glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int) { mark_input(w); });
  glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int) { mark_input(w); });
  glfwSetWindowSizeCallback(window, [](GLFWwindow* w, int, int) { mark_input(w); });
  glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) { mark_input(w); });
}

// Replaces ImGui's character and clipboard hooks with ones that pass through the text layer.
void route_text_through_layer(GLFWwindow* window) {
  glfwSetCharCallback(window, [](GLFWwindow* w, unsigned int c) {
    ImGui_ImplGlfw_CharCallback(w, static_cast<unsigned int>(to_display_char(c)));
  });
  route_clipboard_through_layer(ImGui::GetIO());
}

std::optional<UiFontSet> open_fonts(UiContext& ui) {
  auto fonts = UiFontSet::open(ui.scale);
  if (!fonts) {
    std::fprintf(stderr, "Warning: %s\n", fonts.error().text.c_str());
    ImFontConfig config;
    config.SizePixels = kBodyTextSize * ui.scale;
    ImGui::GetIO().Fonts->AddFontDefault(&config);
    return std::nullopt;
  }
  (void)refresh_ui_fonts(*fonts, *ImGui::GetIO().Fonts, ui);
  return std::move(*fonts);
}

// New characters since the last frame: the atlas is rebuilt and uploaded before the next one.
void refresh_fonts(std::optional<UiFontSet>& fonts, UiContext& ui) {
  if (!fonts) return;
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  if (!refresh_ui_fonts(*fonts, atlas, ui)) return;
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  (void)ImGui_ImplOpenGL3_CreateFontsTexture();
  // The texture holds the pixels now.
  atlas.ClearTexData();
}

// Draws one frame; false when it was held back because its text has
// characters the atlas lacks (the next frame, drawn at once, shows them).
bool draw_frame(GLFWwindow* window, LibraryApp& app, UiContext& ui, std::optional<UiFontSet>& fonts,
                bool may_hold) {
  refresh_fonts(fonts, ui);
  build_frame(app, ui);
  if (may_hold && fonts && fonts->outdated()) return false;
  present_frame(window, ui);
  return true;
}

void run_loop(GLFWwindow* window, LibraryApp& app, UiContext& ui, InputFlags& input,
              std::optional<UiFontSet>& fonts) {
  using Clock = std::chrono::steady_clock;
  int settle = kSettleFrames;
  bool immediate = true;  // the first frame
  bool shown = true;      // the last frame reached the screen
  std::optional<Clock::time_point> deadline;
  while (!glfwWindowShouldClose(window)) {
    if (immediate || settle > 0) {
      glfwPollEvents();
    } else if (deadline) {
      const double wait = std::chrono::duration<double>(*deadline - Clock::now()).count();
      if (wait > 0.0)
        glfwWaitEventsTimeout(wait);
      else
        glfwPollEvents();
    } else {
      glfwWaitEvents();  // nothing to do until input arrives: no CPU while idle
    }
    const bool due = deadline && Clock::now() >= *deadline;
    if (input.seen) settle = kSettleFrames;
    if (!(immediate || due || input.seen || settle > 0)) continue;
    if (!input.seen && !immediate && !due) --settle;
    input.seen = false;
    // A frame is held back once at most, so new text never shows placeholders for a frame.
    shown = draw_frame(window, app, ui, fonts, shown);
    immediate = ui.repaint_now || !shown || (fonts && fonts->outdated());
    deadline.reset();
    if (ui.repaint_after) deadline = Clock::now() + *ui.repaint_after;
  }
}

}  // namespace

void build_frame(LibraryApp& app, UiContext& ui) {
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  ImGui::NewFrame();
  begin_ui_frame(ui);
  update_frame(app, ui);
  ImGui::Render();
}

void present_frame(GLFWwindow* window, const UiContext& ui) {
  int fb_w = 0;
  int fb_h = 0;
  glfwGetFramebufferSize(window, &fb_w, &fb_h);
  glViewport(0, 0, fb_w, fb_h);
  const ImVec4 clear = to_imvec4(ui.look.panel_fill);
  glClearColor(clear.x, clear.y, clear.z, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  glfwSwapBuffers(window);
}

int run_desktop_mode() {
  // Thumbnail textures and their decode buffers are 64 KiB and more, made and freed as the
  // list scrolls: mapped on their own, freeing one hands it back to the system at once, where
  // glibc's rising threshold would let them fragment the heap and stay resident.
  (void)mallopt(M_MMAP_THRESHOLD, kLargeAllocationBytes);
  if (glfwInit() != GLFW_TRUE) return report_glfw_error();
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
  glfwWindowHintString(GLFW_X11_CLASS_NAME, "quillfern");
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "quillfern");
  GLFWwindow* window = glfwCreateWindow(kWidth, kHeight, "quillfern", nullptr, nullptr);
  if (window == nullptr) {
    const int status = report_glfw_error();
    glfwTerminate();
    return status;
  }
  // Points to screen units: GLFW has already scaled the window to the monitor.
  int win_w = kWidth;
  int win_h = kHeight;
  glfwGetWindowSize(window, &win_w, &win_h);
  const double points = static_cast<double>(win_w) / kWidth;
  glfwSetWindowSizeLimits(window, static_cast<int>(kMinWidth * points), static_cast<int>(kMinHeight * points),
                          GLFW_DONT_CARE, GLFW_DONT_CARE);
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);

  InputFlags input;
  glfwSetWindowUserPointer(window, &input);
  install_input_callbacks(window);

  IMGUI_CHECKVERSION();
  ImGuiContext* context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // nothing about the window is kept between runs
  io.LogFilename = nullptr;
  // A blinking caret would need frames while idle.
  io.ConfigInputTextCursorBlink = false;
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  ImGui_ImplOpenGL3_Init("#version 130");
  route_text_through_layer(window);

  int status = 0;
  {
    UiContext ui;
    ui.imgui = context;
    float xscale = 1.0f;
    float yscale = 1.0f;
    glfwGetWindowContentScale(window, &xscale, &yscale);
    ui.scale = xscale > 0.0f ? xscale : 1.0f;
    std::optional<UiFontSet> fonts = open_fonts(ui);
    (void)ImGui_ImplOpenGL3_CreateDeviceObjects();  // uploads the first atlas
    if (fonts) io.Fonts->ClearTexData();
    GlTextureFactory textures;
    ui.textures = &textures;
    LibraryApp app = new_library_app(ui);
    run_loop(window, app, ui, input, fonts);
  }  // textures and the app go while the GL context is still current

  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext(context);
  glfwDestroyWindow(window);
  glfwTerminate();
  return status;
}

}  // namespace qf
