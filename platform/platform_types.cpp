/*
 * Registers the component types with the reflection system by name, through one entry point that
 * does its work on the first call only. Colliders go through a helper that also attaches their
 * shared field list; the other types are registered here by name alone.
 */
#include "platform/audio_source.h"
#include "platform/physics.h"
#include "platform/reflection.h"
#include "platform/render_components.h"
#include "platform/spline.h"
#include "platform/ui.h"

namespace eng {

namespace {
// One list serves the three shapes because the pointers are to Collider's members, so a
// BoxCollider exposes radius and height too.
template <class T> void colliderFields(TypeBuilder<T>& t) {
    t.field("isTrigger", &Collider::isTrigger);
    t.field("center", &Collider::center);
    t.field("size", &Collider::size);
    t.field("radius", &Collider::radius);
    t.field("height", &Collider::height);
}
template <class T> void registerCollider(const char* name) {
    TypeInfo& info = const_cast<TypeInfo&>(registerType<T>(name));
    TypeBuilder<T> b(info);
    colliderFields(b);
}
} // namespace

void registerPlatformTypes() {
    static bool done = false;
    // The flag is set before the work, so a nested or repeated call returns without registering
    // again.
    if (done) return;
    done = true;
    registerCollider<BoxCollider>("BoxCollider");
    registerCollider<SphereCollider>("SphereCollider");
    registerCollider<CapsuleCollider>("CapsuleCollider");
    registerType<SplinePath>("SplinePath");
    registerType<SplineFollower>("SplineFollower");
    registerType<AudioSource>("AudioSource");
    registerType<MeshRenderer>("MeshRenderer");
    registerType<Camera>("Camera");
    registerType<Animator>("Animator");
    registerType<ParticleBurst>("ParticleBurst");
    registerType<RectTransform>("RectTransform");
    registerType<Canvas>("Canvas");
    registerType<CanvasGroup>("CanvasGroup");
    registerType<Text>("Text");
    registerType<Image>("Image");
    registerType<RawImage>("RawImage");
    registerType<Button>("Button");
    registerType<Slider>("Slider");
    registerType<DragArea>("DragArea");
}

} // namespace eng
