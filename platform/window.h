#pragma once
// The game window: an SDL2 window with an OpenGL 3.3 core context (calls go through libepoxy),
// and the translation of SDL's mouse, touch, keyboard and window events into InputEvent.
// Main thread only; one Window at a time. The GL context is current on the creating thread for
// the window's whole life, so GlRenderer must be created after and destroyed before it.
#include <cstdint>
#include <glm/glm.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct SDL_Window;

namespace eng {

struct WindowDesc {
    int width = 540; // window size in window coordinates (drawable pixels may be more on high-DPI)
    int height = 960;
    bool hidden = false;
    // Headless: SDL's offscreen video driver (EGL, Mesa's llvmpipe on a machine without a GPU).
    // Needs no X or Wayland. The driver is chosen when SDL's video starts, so this only takes
    // effect if nothing else has started it already (the log says so otherwise).
    bool offscreen = false;
    std::string title;
    // Multisampling of the window's framebuffer: samples, 0 for none, -1 for 4 on screen and none
    // offscreen (llvmpipe pays for every sample on the CPU). Falls back to none when refused.
    int msaaSamples = -1;
};

enum class Key : int { Left, Right, A, D, F3, F11, Escape, Space, Other };
// "Left", "Right", "A", "D", "F3", "F11", "Escape", "Space"; nothing for any other name.
std::optional<Key> keyFromName(std::string_view name);

struct InputEvent {
    enum class Type { PointerDown, PointerMove, PointerUp, KeyDown, KeyUp, Quit, Resize };
    Type type = Type::Quit;
    glm::vec2 canvasPos{0.0f};              // pointer events: canvas pixels through the letterbox
    bool insideCanvas = false;              // pointer events: false over the bars
    int key = static_cast<int>(Key::Other); // key events: a Key value
    std::int64_t pointerId = 0;             // pointer events: kMousePointer or the finger's id

    static constexpr std::int64_t kMousePointer = -1;
    Key keyCode() const { return static_cast<Key>(key); }
};

class Window {
public:
    // nullptr (and *error set when error is not null) when SDL's video, the window or a
    // GL 3.3 core context cannot be had.
    static std::unique_ptr<Window> create(const WindowDesc& desc, std::string* error);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Appends the events that arrived since the last call. Mouse (left button) and touch both
    // become pointer events; synthetic mouse events that SDL makes from touches are dropped.
    // Key repeats are dropped. F11 toggles desktop fullscreen here and is reported too. Resize
    // is reported when the drawable size changes.
    void pollEvents(std::vector<InputEvent>& out);

    void swap();
    // Keeps the screen from blanking or locking while the window is open.
    void keepScreenOn();
    glm::ivec2 drawableSize() const; // pixels of the GL framebuffer
    glm::ivec2 windowSize() const;   // window coordinates, as used by mouse events
    void setTitle(const std::string& title);
    // The canvas pointer positions are mapped to (the game's canvas size).
    void setCanvasSize(glm::vec2 canvasSize) { m_canvasSize = canvasSize; }
    glm::vec2 canvasSize() const { return m_canvasSize; }
    void setFullscreen(bool fullscreen);
    bool fullscreen() const;

    // "SDL driver, GL version, GL renderer", for the log.
    const std::string& description() const { return m_description; }

private:
    Window() = default;
    InputEvent pointerEvent(InputEvent::Type type, glm::vec2 windowPos, std::int64_t id) const;

    SDL_Window* m_window = nullptr;
    void* m_context = nullptr; // SDL_GLContext
    glm::vec2 m_canvasSize{0.0f};
    std::string m_description;
};

} // namespace eng
