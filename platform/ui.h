#pragma once
// UI widgets on the game's canvas (canvas pixels, y down, origin top-left) that scales to the
// window. The canvas size is the game's reference (UiSystem::setCanvasSize, from the game's
// settings) fitted to the screen's shape (UiSystem::setScreenSize, fitCanvas in letterbox.h): a
// taller phone gets a taller canvas, a tablet a wider one, and widgets anchored to an edge stay at
// that edge. Every UI object carries a
// RectTransform; widgets sit beside it. Draw order is hierarchy order. Input reaches the topmost active, interactable
// widget under the pointer; clicks and slider changes are recorded as events that the World delivers at the start of
// the frame-update phase.
#include "platform/component.h"
#include "platform/event_list.h"
#include "platform/render_list.h"

#include <cstdint>
#include <functional>
#include <glm/glm.hpp>
#include <string>
#include <utility>
#include <vector>

namespace eng {

class SceneView;
template <class T> class TypeBuilder;

struct CanvasRect {
    glm::vec2 min{0.0f}, max{0.0f};
    bool contains(glm::vec2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
};

// Placement inside the parent rectangle. Anchors are fractions of the parent (0,0 top-left,
// 1,1 bottom-right); the rectangle is the anchor box grown by size and moved by offset, around
// the pivot.
class RectTransform : public Component {
public:
    glm::vec2 anchorMin{0.5f}, anchorMax{0.5f};
    glm::vec2 pivot{0.5f};
    glm::vec2 size{100.0f}; // added to the anchor box
    glm::vec2 offset{0.0f}; // pivot position relative to the anchor reference point
    // Lays out inside the parent's rectangle less the screen's safe area (the notch at the top,
    // the home bar at the bottom; UiSystem::safeInsets), where the parent reaches into it.
    bool safeArea = false;
    // The bottom edge lies on the screen's bottom edge, whatever the parent, the safe area and the
    // offset: a panel's dimming that opens under a top bar still covers the home bar's strip.
    bool reachBottom = false;
    CanvasRect rect() const; // in canvas pixels
    static void reflect(TypeBuilder<RectTransform>& t);
};

// The root of a UI tree. Its rectangle is the whole canvas.
class Canvas : public Component {
public:
    glm::vec2 referenceSize{0.0f}; // zero: the game's reference canvas size
    int sortOrder = 0;
    // referenceSize (or the game's reference when that is zero) fitted to the screen's shape.
    glm::vec2 size() const;
    static void reflect(TypeBuilder<Canvas>& t);
};

// Opacity of a subtree; while invisible (alpha 0) it can block input to itself if so marked.
class CanvasGroup : public Component {
public:
    float alpha = 1.0f;
    bool interactable = true;
    bool blocksRaycasts = true;
    static void reflect(TypeBuilder<CanvasGroup>& t);
};

class Graphic : public Component {
public:
    glm::vec4 color{1.0f};
    bool raycastTarget = true;
};

class Text : public Graphic {
public:
    Text() { color = {0.1f, 0.1f, 0.12f, 1.0f}; }
    std::string text;
    static constexpr float kMaxFontSize = 1000; // bounded in scene files: it sizes the text texture
    float fontSize = 48.0f;
    TextAlign alignment = TextAlign::Center;
    bool bold = false;
    bool display = false; // the rounded heavy display face
    float outline = 0.0f; // canvas pixels, 0 for none
    glm::vec4 outlineColor{0.1f, 0.12f, 0.2f, 1.0f};
    static void reflect(TypeBuilder<Text>& t);
};

class Image : public Graphic {
public:
    std::string sprite; // asset-relative image, empty for a flat rectangle
    float cornerRadius = 0.0f;
    static void reflect(TypeBuilder<Image>& t);
};

// An image whose texture is set at run time (for example a downloaded ad icon).
class RawImage : public Graphic {
public:
    std::string texture;
    static void reflect(TypeBuilder<RawImage>& t);
};

class Button : public Component {
public:
    bool interactable = true;
    EventList onClick;
    // Records a click as the pointer would: its list runs in the next frame-update phase.
    void click();
    static void reflect(TypeBuilder<Button>& t);
};

// Value in [minValue, maxValue]; setting it clamps and raises onValueChanged when it changes.
// Dragged by the pointer along its rectangle; a steering slider also follows the direction
// input (UiSystem::key; the game binds the keys).
class Slider : public Component {
public:
    float minValue = 0.0f, maxValue = 1.0f;
    bool interactable = true;
    bool steering = false; // follows the direction input
    float keySpeed = 3.0f; // value units per second of real time while a key is held
    // 0: a drag sets the value under the pointer. Above 0: a drag moves the value from where it
    // was when the pointer went down, by the whole range per this many canvas pixels sideways
    // (as a DragArea does).
    float dragTravel = 0.0f;
    EventList onValueChanged;
    std::vector<std::function<void(float)>> valueListeners; // code listeners, with the value

    float value() const { return m_value; }
    void setValue(float v);
    void setValueFromPointer(float fraction);
    void update() override;
    static void reflect(TypeBuilder<Slider>& t);

private:
    friend class UiSystem;
    float m_value = 0.0f;
    int m_keyDirection = 0;
};

// A rectangle that steers a slider: a drag that starts on it moves `slider` relative to where the
// pointer went down, by the slider's whole range per `travel` canvas pixels sideways (the
// slider's own dragTravel when this is 0, else the area's width), clamped to the slider's range;
// pushing past an end and coming back moves the value back at once. Widgets above it in draw
// order (buttons) still take the pointer first.
class DragArea : public Component {
public:
    Ref<Slider> slider;
    float travel = 0.0f;
    bool interactable = true;
    static void reflect(TypeBuilder<DragArea>& t);
};

// Receives pointer clicks on its rectangle (for components such as a clickable link text).
class PointerClickHandler {
public:
    virtual ~PointerClickHandler() = default;
    virtual void onPointerClick() = 0;
};

struct PointerEvent {
    enum class Type : std::uint8_t { Down, Move, Up } type = Type::Down;
    glm::vec2 position{0.0f}; // canvas pixels
    std::int64_t id = 0;
};

// A widget event waiting for the frame-update phase. The widget is held by handle: it may be
// gone by then, and the event is dropped.
struct UiEvent {
    enum class Kind : std::uint8_t {
        Click,        // a Button's onClick list, if it is still interactable, active and enabled
        PointerClick, // a PointerClickHandler component's onPointerClick
        SetValue,     // a Slider set to value
        PointerValue, // a Slider set to the fraction value of its range (the pointer's drag)
    } kind = Kind::Click;
    Ref<Component> widget;
    float value = 0.0f;
};

// Routes pointer and key input to widgets and records their events for the frame-update phase.
class UiSystem {
public:
    explicit UiSystem(const SceneView& scene);
    // The game's reference canvas in canvas pixels; zero (nothing laid out) until the game sets it.
    void setCanvasSize(glm::vec2 size) { m_canvasSize = size; }
    glm::vec2 referenceSize() const { return m_canvasSize; }
    // The screen the canvas is shown on, in drawable pixels; zero (the default) when not known,
    // and then the canvas is the reference itself.
    void setScreenSize(glm::ivec2 drawable) { m_screen = drawable; }
    glm::ivec2 screenSize() const { return m_screen; }
    // The canvas as shown: the reference fitted to the screen (fitCanvas).
    glm::vec2 canvasSize() const { return fit(m_canvasSize); }
    // A reference size fitted to the screen.
    glm::vec2 fit(glm::vec2 reference) const;
    // The screen's safe area: the insets of a notch (top) and a home bar (bottom) in screen
    // pixels. Zero by default, as on the desktop.
    void setSafeArea(float topPixels, float bottomPixels) { m_safe = {topPixels, bottomPixels}; }
    // The insets in canvas pixels of the shown canvas: x the top, y the bottom.
    glm::vec2 safeInsets() const;
    void pointer(const PointerEvent& e);
    void key(int direction, bool down); // -1 left, +1 right
    // Records an event for the next delivery, after those already recorded.
    void queueClick(Button& b);
    void queueValue(Slider& s, float value);
    // The events recorded since the last call, in the order they were made.
    [[nodiscard]] std::vector<UiEvent> takeEvents() { return std::exchange(m_events, {}); }
    [[nodiscard]] std::size_t pendingEvents() const { return m_events.size(); }
    // Carries out one event (the World calls this inside its callback boundary).
    static void deliver(const UiEvent& e);
    // The topmost active, interactable widget object under a canvas point, or nullptr.
    GameObject* hit(glm::vec2 canvasPos) const;
    // The topmost raycast target under a canvas point (a widget, or a panel or card that catches
    // the pointer without acting on it), or nullptr where the pointer reaches no UI.
    GameObject* surface(glm::vec2 canvasPos) const;
    // Appends the UI draw entries of every active canvas in hierarchy order. A button held down
    // by the pointer draws its own image slightly smaller and darker.
    void buildRenderList(RenderList& out) const;
    // The object under the pointer since it went down, until it comes up (nullptr otherwise).
    GameObject* pressed() const { return m_pressed.get(); }
    // True while the pointer `id` drags a slider (on the slider or through a DragArea): the rest
    // of that touch belongs to the drag, wherever it goes.
    bool dragging(std::int64_t id) const { return id == m_pointerId && m_dragging.get() != nullptr; }

private:
    // Queues the dragged slider's value for a pointer at p (nothing when no slider is held).
    void dragTo(glm::vec2 p);
    const SceneView& m_scene;
    glm::vec2 m_canvasSize{0.0f};
    glm::ivec2 m_screen{0};
    glm::vec2 m_safe{0.0f};
    std::vector<UiEvent> m_events;
    Ref<GameObject> m_pressed;
    Ref<Slider> m_dragging;
    float m_dragTravel = 0.0f; // above 0: the drag is relative, canvas pixels per whole range
    float m_dragFromX = 0.0f;  // pointer x the relative drag counts from
    float m_dragFromValue = 0.0f;
    std::int64_t m_pointerId = -1;
};

} // namespace eng
