#include "ads/link_text.h"

#include "ads/ads_plugin_script.h"
#include "platform/game_object.h"
#include "platform/reflection.h"
#include "platform/world.h"

namespace chainrunner {

void LinkText::start() {
    if (AdsPluginScript* f = AdsPluginScript::Instance(world())) privacyPolicy = f->privacyPolicyURL;
}

void LinkText::onPointerClick() {
    if (isPrivacyPolicy) {
        world().openURL(privacyPolicy);
        return;
    }
    // The address the label shows, exactly; openURL refuses anything but http and https.
    if (const auto* label = gameObject().getComponent<eng::Text>()) world().openURL(label->text);
}

void LinkText::reflect(eng::TypeBuilder<LinkText>& t) {
    t.field("isPrivacyPolicy", &LinkText::isPrivacyPolicy);
    t.state("privacyPolicy", &LinkText::privacyPolicy);
}

} // namespace chainrunner
