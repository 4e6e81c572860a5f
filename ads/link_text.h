#pragma once
// Clickable text: a click opens the privacy policy kept by the facade, or the address written in
// the element's own label. Only http and https addresses are opened. Main thread only.
#include "platform/component.h"
#include "platform/ui.h"

#include <string>

namespace chainrunner {

class LinkText : public eng::Component, public eng::PointerClickHandler {
public:
    bool isPrivacyPolicy = true;

    // Copies the facade's privacy-policy address.
    void start() override;
    void onPointerClick() override;

    const std::string& privacyPolicyAddress() const { return privacyPolicy; }
    static void reflect(eng::TypeBuilder<LinkText>& t);

private:
    std::string privacyPolicy;
};

} // namespace chainrunner
