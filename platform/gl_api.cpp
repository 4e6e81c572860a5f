#include "platform/gl_api.h"

#include <cstring>

namespace eng::gl {

bool hasExtension(const char* name) {
#ifdef __EMSCRIPTEN__
    // WebGL extensions are switched on when the context is made; they show under GL_ names here.
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const auto* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (e && std::strcmp(e, name) == 0) return true;
    }
    return false;
#else
    return epoxy_has_gl_extension(name);
#endif
}

std::string withPrelude(std::string_view source) {
    constexpr std::string_view kDesktopLine = "#version 330 core\n";
#ifdef __EMSCRIPTEN__
    // highp everywhere: positions and the fog distance need it, and every WebGL 2 device has it
    // in fragment shaders.
    constexpr std::string_view kPrelude = "#version 300 es\n"
                                          "precision highp float;\n"
                                          "precision highp int;\n"
                                          "precision highp sampler2D;\n";
#else
    constexpr std::string_view kPrelude = kDesktopLine;
#endif
    if (source.substr(0, kDesktopLine.size()) != kDesktopLine) return std::string(source);
    std::string out(kPrelude);
    out += source.substr(kDesktopLine.size());
    return out;
}

} // namespace eng::gl
