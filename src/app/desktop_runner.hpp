#pragma once

struct GLFWwindow;

namespace qf {

struct LibraryApp;
struct UiContext;

// ImGui's frame of the library window (update_frame inside it), built but not drawn.
void build_frame(LibraryApp& app, UiContext& ui);
// Draws the frame built last into the window and shows it.
void present_frame(GLFWwindow* window, const UiContext& ui);

// Opens the library window and runs it until it is closed; the exit status.
int run_desktop_mode();

}  // namespace qf
