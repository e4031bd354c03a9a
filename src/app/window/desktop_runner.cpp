#include "app/window/desktop_runner.hpp"

#include <GLFW/glfw3.h>
#include <fmt/core.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/actions.hpp"
#include "app/ui/fonts.hpp"
#include "app/ui/gl_texture_factory.hpp"
#include "app/ui/key_queue.hpp"
#include "app/ui/layout.hpp"
#include "app/library_app.hpp"
#include "app/window/frame.hpp"
#include "app/window/quit_signals.hpp"
#include "app/ui/text_layer.hpp"
#include "app/ui/themes.hpp"
#include "app/ui/ui_context.hpp"
#include "text.hpp"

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

constexpr ModifierKeys kGlfwModifiers{{GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL},
                                      {GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT},
                                      {GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT},
                                      {GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER}};

// What the window's callbacks tell the loop; reached through the window's user pointer.
struct InputFlags {
  bool seen = false;
  KeyQueue keys{kGlfwModifiers};
};

InputFlags* input_of(GLFWwindow* window) {
  return static_cast<InputFlags*>(glfwGetWindowUserPointer(window));
}

void mark_input(GLFWwindow* window) {
  if (auto* flags = input_of(window)) flags->seen = true;
}

// Wakes the loop's wait from any thread (the position poller, the signal watcher) while GLFW lives.
class LoopWaker {
 public:
  void wake() {
    woken_.store(true);
    const std::lock_guard lock(mutex_);
    if (live_) glfwPostEmptyEvent();
  }
  // Whether a wake came since the last call.
  bool take() { return woken_.exchange(false); }
  // From here on nothing reaches GLFW, which is about to end.
  void end() {
    const std::lock_guard lock(mutex_);
    live_ = false;
  }

 private:
  std::mutex mutex_;
  bool live_ = true;
  std::atomic<bool> woken_{false};
};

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

// Replaces ImGui's key and character hooks with ones that queue (characters through the
// text layer), and its clipboard hooks with ones that pass through the text layer.
void route_keys_through_queue(GLFWwindow* window) {
  glfwSetKeyCallback(window, [](GLFWwindow* w, int key, int, int action, int) {
    InputFlags* input = input_of(w);
    if (input == nullptr) return;
    input->seen = true;
    // Repeats are ImGui's own, from how long a key is held.
    if (action == GLFW_PRESS) input->keys.push_key(key, true);
    if (action == GLFW_RELEASE) input->keys.push_key(key, false);
  });
  glfwSetCharCallback(window, [](GLFWwindow* w, unsigned int c) {
    InputFlags* input = input_of(w);
    if (input == nullptr) return;
    input->seen = true;
    const char32_t shown = to_display_char(c);
    // Debian's ImGui holds 16-bit characters; the text layer maps the rest below that.
    if (shown <= 0xFFFF) input->keys.push_char(static_cast<ImWchar>(shown));
  });
  route_clipboard_through_layer(ImGui::GetIO());
}

std::optional<UiFontSet> open_fonts(UiContext& ui) {
  auto fonts = UiFontSet::open(ui.scale);
  if (!fonts) {
    fmt::print(stderr, "Warning: {}\n", escaped_controls(fonts.error().text));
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
bool draw_frame(GLFWwindow* window, LibraryApp& app, UiContext& ui, InputFlags& input,
                std::optional<UiFontSet>& fonts, bool may_hold) {
  refresh_fonts(fonts, ui);
  build_frame(app, ui, &input.keys);
  if (may_hold && fonts && fonts->outdated()) return false;
  present_frame(window, ui);
  return true;
}

void run_loop(GLFWwindow* window, LibraryApp& app, UiContext& ui, InputFlags& input, LoopWaker& waker,
              std::optional<UiFontSet>& fonts) {
  using Clock = std::chrono::steady_clock;
  int settle = kSettleFrames;
  bool immediate = true;  // the first frame
  bool shown = true;      // the last frame reached the screen
  constexpr Clock::time_point kNoDeadline = Clock::time_point::max();
  Clock::time_point deadline = kNoDeadline;  // of a delayed repaint
  while (!glfwWindowShouldClose(window) && QuitSignals::received() == 0) {
    if (immediate || settle > 0) {
      glfwPollEvents();
    } else if (deadline != kNoDeadline) {
      const double wait = std::chrono::duration<double>(deadline - Clock::now()).count();
      if (wait > 0.0)
        glfwWaitEventsTimeout(wait);
      else
        glfwPollEvents();
    } else {
      glfwWaitEvents();  // nothing to do until input arrives: no CPU while idle
    }
    // A wake (a position from the player) is taken in a frame, so it is stored and shown.
    bool due = waker.take();
    if (deadline != kNoDeadline && Clock::now() >= deadline) due = true;
    if (input.seen) settle = kSettleFrames;
    if (!(immediate || due || input.seen || settle > 0)) continue;
    if (!input.seen && !immediate && !due) --settle;
    input.seen = false;
    // A frame is held back once at most, so new text never shows placeholders for a frame.
    shown = draw_frame(window, app, ui, input, fonts, shown);
    // Keys still queued are handed over in the frames that follow at once.
    immediate = ui.repaint_now || !shown || (fonts && fonts->outdated()) || !input.keys.empty();
    deadline = ui.repaint_after ? Clock::now() + *ui.repaint_after : kNoDeadline;
  }
}

}  // namespace

void build_frame(LibraryApp& app, UiContext& ui, KeyQueue* keys) {
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  if (keys != nullptr) (void)keys->hand_over(ImGui::GetIO());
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
  route_keys_through_queue(window);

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
    const auto waker = std::make_shared<LoopWaker>();
    const QuitSignals quit([waker] { waker->wake(); });
    LibraryApp app = new_library_app(ui);
    app.wake_loop = [waker] { waker->wake(); };
    run_loop(window, app, ui, input, *waker, fonts);
    // Positions the player reported since the last frame: a quit must not lose them.
    take_positions(app);
    waker->end();
  }  // textures and the app go while the GL context is still current

  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext(context);
  glfwDestroyWindow(window);
  glfwTerminate();
  // Ended by a signal: end as that signal would have, now that everything is stored.
  if (const int sig = QuitSignals::received(); sig != 0) {
    std::signal(sig, SIG_DFL);
    std::raise(sig);
  }
  return status;
}

}  // namespace qf
