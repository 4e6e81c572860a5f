/*
 * Opens an SDL window with a GL context and turns SDL's event queue into InputEvents. create()
 * settles the video driver, tries for the wanted multisampling and then without it, and on failure
 * returns nothing and lets the destructor undo what was started. pollEvents() drains the queue in
 * arrival order and sends pointer positions through pointerEvent(), which maps them onto the
 * canvas size the window holds; that size starts at zero, so setCanvasSize belongs before the
 * first poll. A file-level flag outlives the single window, so a later create() can undo a forced
 * offscreen driver.
 */
#include "platform/window.h"

#include "platform/gl_api.h"
#include "platform/letterbox.h"
#include "platform/log.h"

#include <SDL.h>

namespace eng {
namespace {

// We force the driver through a hint rather than the environment so a test process can create an
// offscreen window even when SDL_VIDEODRIVER says x11; remember that we did, to undo it later.
bool g_forcedOffscreen = false;

// Keycodes follow the keyboard layout rather than the key's position, so Key::A is the key that
// types an "a". A key without a case here becomes Key::Other and is still reported.
Key keyFromSdl(SDL_Keycode code) {
    switch (code) {
    case SDLK_LEFT:
        return Key::Left;
    case SDLK_RIGHT:
        return Key::Right;
    case SDLK_a:
        return Key::A;
    case SDLK_d:
        return Key::D;
    case SDLK_F3:
        return Key::F3;
    case SDLK_F11:
        return Key::F11;
    case SDLK_ESCAPE:
        return Key::Escape;
    case SDLK_SPACE:
        return Key::Space;
    default:
        return Key::Other;
    }
}

// Key::Other has no row, so no name leads to it. A key added to the enum needs a row here and a
// case in keyFromSdl.
constexpr std::pair<std::string_view, Key> kKeyNames[] = {
    {"Left", Key::Left}, {"Right", Key::Right}, {"A", Key::A},           {"D", Key::D},
    {"F3", Key::F3},     {"F11", Key::F11},     {"Escape", Key::Escape}, {"Space", Key::Space},
};

void setError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

const char* str(const GLubyte* s) { return s ? reinterpret_cast<const char*>(s) : "?"; }

} // namespace

// The comparison is exact and case-sensitive: "Space" is found, "space" is not.
std::optional<Key> keyFromName(std::string_view name) {
    for (const auto& [n, k] : kKeyNames)
        if (n == name) return k;
    return std::nullopt;
}

std::unique_ptr<Window> Window::create(const WindowDesc& desc, std::string* error) {
    if (desc.offscreen) {
        if (SDL_WasInit(SDL_INIT_VIDEO)) {
            const char* driver = SDL_GetCurrentVideoDriver();
            if (!driver || std::string(driver) != "offscreen")
                log().writef("window: video already running on '{}', offscreen ignored", driver ? driver : "?");
        } else {
            SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
            // SDL turns SIGINT and SIGTERM into a quit event, which only a window's loop reads: a
            // headless run that drew a picture would then run on through a kill. Offscreen, the
            // signals keep their default action and end the run.
            SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
            g_forcedOffscreen = true;
        }
    } else if (g_forcedOffscreen && !SDL_WasInit(SDL_INIT_VIDEO)) {
        // A driver hint is read while SDL's video starts, so it is undone only when video is down.
        // Without this, a normal window opened after an offscreen one would still get the
        // offscreen driver.
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);
        SDL_ResetHint(SDL_HINT_NO_SIGNAL_HANDLERS);
        g_forcedOffscreen = false;
    }
    // SDL counts these starts, and ~Window gives one back. A failure here returns before a Window
    // exists, so no unmatched quit follows.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        setError(error, std::string("SDL video: ") + SDL_GetError());
        return nullptr;
    }

    std::unique_ptr<Window> w(new Window());
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (desc.hidden || desc.offscreen) flags |= SDL_WINDOW_HIDDEN;

    std::string failure;
    // With the default of -1 a visible window asks for 4 samples and an offscreen one for 0. A
    // request for 1 becomes 0 in the choices below, and the equal second choice then ends the loop
    // after one attempt.
    const int wanted = desc.msaaSamples < 0 ? (desc.offscreen ? 0 : 4) : desc.msaaSamples;
    const int sampleChoices[2] = {wanted > 1 ? wanted : 0, 0};
    for (int attempt = 0; attempt < 2 && !w->m_context; ++attempt) {
        const int samples = sampleChoices[attempt];
        if (attempt == 1 && samples == sampleChoices[0]) break;
        // GL attributes are global to SDL and stay set, so leftovers from an earlier attempt or
        // window are cleared first.
        SDL_GL_ResetAttributes();
#ifdef __EMSCRIPTEN__
        // OpenGL ES 3.0 is WebGL 2 in the browser.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
#else
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
#endif
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        // These have to be set before the window is created, because on some platforms the
        // window's pixel format is fixed at that moment.
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples > 0 ? 1 : 0);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples);

        w->m_window = SDL_CreateWindow(desc.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, desc.width,
                                       desc.height, flags);
        if (!w->m_window) {
            failure = std::string("window: ") + SDL_GetError();
            continue;
        }
        w->m_context = SDL_GL_CreateContext(w->m_window);
        if (!w->m_context) {
            failure = std::string("GL 3.3 core context: ") + SDL_GetError();
            // The window was made for this attempt's sample count, so the next attempt needs a new
            // one. The pointer is cleared so that the destructor does not destroy the window a
            // second time.
            SDL_DestroyWindow(w->m_window);
            w->m_window = nullptr;
        }
    }
    if (!w->m_context) {
        // After two failed attempts this is the reason for the last one, the try without
        // multisampling.
        setError(error, failure);
        return nullptr; // the destructor shuts video down again
    }
#ifndef __EMSCRIPTEN__
    // The version comes as ten times the major plus the minor number: 3.3 is 33, so a 3.2 context
    // gives 32 and is refused.
    if (epoxy_gl_version() < 33) {
        setError(error, "GL 3.3 needed, context gives " + std::to_string(epoxy_gl_version()));
        return nullptr;
    }
#endif
    SDL_GL_SetSwapInterval(1); // vsync when the driver has it; offscreen has nothing to wait for

    int samples = 0;
    // Asks what the context really has, since the driver may grant another sample count than the
    // one requested.
    SDL_GL_GetAttribute(SDL_GL_MULTISAMPLESAMPLES, &samples);
    w->m_description = std::string(SDL_GetCurrentVideoDriver()) + ", " + str(glGetString(GL_VERSION)) + ", " +
                       str(glGetString(GL_RENDERER)) + (samples > 1 ? ", " + std::to_string(samples) + "x MSAA" : "");
    log().writef("window: {}", w->m_description);
    return w;
}

// The context goes before its window, and both before video. Either pointer may still be null when
// create() gave up early.
Window::~Window() {
    if (m_context) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_context));
    if (m_window) SDL_DestroyWindow(m_window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Both sizes are read anew for each event, so a resize counts at once. They differ on high-DPI
// screens, where a 540-wide window may have 1080 drawable pixels.
InputEvent Window::pointerEvent(InputEvent::Type type, glm::vec2 windowPos, std::int64_t id) const {
    InputEvent e;
    e.type = type;
    e.pointerId = id;
    const CanvasPoint p = windowToCanvas(windowPos, windowSize(), drawableSize(), m_canvasSize);
    e.canvasPos = p.pos;
    e.insideCanvas = p.inside;
    return e;
}

void Window::pollEvents(std::vector<InputEvent>& out) {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        switch (ev.type) {
        case SDL_QUIT:
            // A default InputEvent already has the type Quit.
            out.push_back(InputEvent{});
            break;
        case SDL_WINDOWEVENT:
            // SIZE_CHANGED also arrives when the program itself changes the size, as a fullscreen
            // switch does; SDL's RESIZED event covers only changes from outside.
            if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                InputEvent e;
                e.type = InputEvent::Type::Resize;
                out.push_back(e);
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            // Touches arrive as finger events below, so letting SDL's mouse copies through would
            // count each tap twice.
            if (ev.button.which == SDL_TOUCH_MOUSEID || ev.button.button != SDL_BUTTON_LEFT) break;
            out.push_back(pointerEvent(
                ev.type == SDL_MOUSEBUTTONDOWN ? InputEvent::Type::PointerDown : InputEvent::Type::PointerUp,
                {static_cast<float>(ev.button.x), static_cast<float>(ev.button.y)}, InputEvent::kMousePointer));
            break;
        case SDL_MOUSEMOTION:
            if (ev.motion.which == SDL_TOUCH_MOUSEID) break;
            out.push_back(pointerEvent(InputEvent::Type::PointerMove,
                                       {static_cast<float>(ev.motion.x), static_cast<float>(ev.motion.y)},
                                       InputEvent::kMousePointer));
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            const InputEvent::Type type = ev.type == SDL_FINGERDOWN ? InputEvent::Type::PointerDown
                                          : ev.type == SDL_FINGERUP ? InputEvent::Type::PointerUp
                                                                    : InputEvent::Type::PointerMove;
            // SDL gives finger positions as fractions of the window: (0.5, 0.25) in a 540 by 960
            // window becomes (270, 240), the same units as the mouse.
            const glm::vec2 pos = glm::vec2(ev.tfinger.x, ev.tfinger.y) * glm::vec2(windowSize());
            out.push_back(pointerEvent(type, pos, static_cast<std::int64_t>(ev.tfinger.fingerId)));
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            if (ev.key.repeat) break;
            InputEvent e;
            e.type = ev.type == SDL_KEYDOWN ? InputEvent::Type::KeyDown : InputEvent::Type::KeyUp;
            const Key key = keyFromSdl(ev.key.keysym.sym);
            e.key = static_cast<int>(key);
            // Acts on the press alone; toggling on the release as well would undo it.
            if (key == Key::F11 && ev.type == SDL_KEYDOWN) setFullscreen(!fullscreen());
            out.push_back(e);
            break;
        }
        default:
            break;
        }
    }
}

void Window::swap() { SDL_GL_SwapWindow(m_window); }

void Window::keepScreenOn() { SDL_DisableScreenSaver(); }

glm::ivec2 Window::drawableSize() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(m_window, &w, &h);
    return {w, h};
}

glm::ivec2 Window::windowSize() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(m_window, &w, &h);
    return {w, h};
}

void Window::setTitle(const std::string& title) { SDL_SetWindowTitle(m_window, title.c_str()); }

// Desktop fullscreen keeps the screen's current mode, and 0 goes back to a window. A failure is
// only logged, so a caller that needs the result asks fullscreen(), which reads SDL's own flags.
void Window::setFullscreen(bool fullscreen) {
    if (SDL_SetWindowFullscreen(m_window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
        log().writef("window: fullscreen switch failed: {}", SDL_GetError());
}

bool Window::fullscreen() const { return (SDL_GetWindowFlags(m_window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0; }

} // namespace eng
