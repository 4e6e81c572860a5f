#include "platform/physics.h"
#include "platform/reflection.h"

namespace eng {

namespace {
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
    if (done) return;
    done = true;
    registerCollider<BoxCollider>("BoxCollider");
    registerCollider<SphereCollider>("SphereCollider");
    registerCollider<CapsuleCollider>("CapsuleCollider");
}

} // namespace eng
