#pragma once

struct GLFWwindow;

namespace qf {

class KeyQueue;
struct LibraryApp;
struct UiContext;

// ImGui's frame of the library window (update_frame inside it), built but not drawn; the key
// transitions queued since the last frame, when given, are handed to ImGui first.
void build_frame(LibraryApp& app, UiContext& ui, KeyQueue* keys = nullptr);
// Draws the frame built last into the window and shows it.
void present_frame(GLFWwindow* window, const UiContext& ui);

// Opens the library window and runs it until it is closed; the exit status.
int run_desktop_mode();

}  // namespace qf
