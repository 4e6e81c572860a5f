#pragma once
// The mediation adapter of the partner network: it takes the player's consent flag, which the SDK
// records with every later load. Main thread only.
namespace adsdk::mediation {

class PartnerNetwork {
public:
    static void SetGDPRConsent(bool consent);
};

} // namespace adsdk::mediation
