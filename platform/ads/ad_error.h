#pragma once
// Errors reported by the ads SDK: a code, a message and the domain "ads.sdk"; never a cause.
#include <optional>
#include <string>

namespace adsdk {

class AdError {
public:
    AdError() = default;
    AdError(int code, std::string message) : m_code(code), m_message(std::move(message)) {}
    int GetCode() const { return m_code; }
    const std::string& GetDomain() const { return m_domain; }
    const std::string& GetMessage() const { return m_message; }
    std::optional<AdError> GetCause() const { return std::nullopt; }
    // One line of JSON: {"Code":3,"Message":"No fill.","Domain":"ads.sdk","Cause":"null"}.
    std::string ToString() const;

private:
    int m_code = 0;
    std::string m_message;
    std::string m_domain = "ads.sdk";
};

class LoadAdError : public AdError {
public:
    using AdError::AdError;
};

struct AdFailedToLoadEventArgs {
    adsdk::LoadAdError LoadAdError;
};

struct AdErrorEventArgs {
    adsdk::AdError AdError;
};

// Load failure codes and show failure codes, with the messages the SDK gives them.
namespace error_code {
inline constexpr int InternalError = 0;
inline constexpr int InvalidRequest = 1;
inline constexpr int NetworkError = 2;
inline constexpr int NoFill = 3;
inline constexpr int AppIdMissing = 8;
inline constexpr int MediationNoFill = 9;

inline constexpr int ShowInternalError = 0;
inline constexpr int ShowAlreadyShown = 1;
inline constexpr int ShowNotReady = 2;
inline constexpr int ShowNotForeground = 3;
inline constexpr int ShowMediationFailed = 4;
} // namespace error_code

// The message of a load failure code of the model; empty for a code the SDK does not give.
std::string loadErrorMessage(int code);
// The message of a show failure code; empty for a code the SDK does not give.
std::string showErrorMessage(int code);

} // namespace adsdk
