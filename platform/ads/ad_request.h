#pragma once
// One ad request: string extras such as "npa" = "1" (non-personalised ads). Built with
// AdRequest::Builder().AddExtra(key, value).Build(). Plain value, any thread.
#include <map>
#include <string>

namespace adsdk {

class AdRequest {
public:
    class Builder {
    public:
        Builder& AddExtra(const std::string& key, const std::string& value) {
            m_extras[key] = value;
            return *this;
        }
        AdRequest Build() const { return AdRequest(m_extras); }

    private:
        std::map<std::string, std::string> m_extras;
    };

    AdRequest() = default;
    const std::map<std::string, std::string>& Extras() const { return m_extras; }

private:
    explicit AdRequest(std::map<std::string, std::string> extras) : m_extras(std::move(extras)) {}
    std::map<std::string, std::string> m_extras;
};

} // namespace adsdk
