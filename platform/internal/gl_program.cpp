/*
 * Builds a GL program from two shader sources: each stage is compiled with the prelude added, then
 * both are linked. A failure at any step frees what was created and returns null, with the
 * driver's log as the message.
 */
#include "platform/internal/gl_program.h"

#include <vector>

namespace eng::gl {
namespace {

std::string shaderLog(GLuint shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // At least one zeroed byte, so a log of length 0 still reads as an empty string.
    std::vector<char> text(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
    glGetShaderInfoLog(shader, static_cast<GLsizei>(text.size()), nullptr, text.data());
    return text.data();
}

std::string programLog(GLuint program) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::vector<char> text(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
    glGetProgramInfoLog(program, static_cast<GLsizei>(text.size()), nullptr, text.data());
    return text.data();
}

// Returns 0 on failure and writes to error unchecked, so it must not be null; build passes its own
// string.
GLuint compile(GLenum stage, const char* source, std::string* error) {
    GLuint shader = glCreateShader(stage);
    const std::string text = withPrelude(source);
    const char* text0 = text.c_str();
    glShaderSource(shader, 1, &text0, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        *error = (stage == GL_VERTEX_SHADER ? "vertex shader: " : "fragment shader: ") + shaderLog(shader);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

} // namespace

std::unique_ptr<Program> Program::build(const std::string& name, const char* vertexSource, const char* fragmentSource,
                                        std::string* error) {
    std::string why;
    GLuint vs = compile(GL_VERTEX_SHADER, vertexSource, &why);
    // Skipped when the vertex stage failed, so why keeps that stage's message.
    GLuint fs = vs ? compile(GL_FRAGMENT_SHADER, fragmentSource, &why) : 0;
    if (!vs || !fs) {
        if (vs) glDeleteShader(vs);
        if (error) *error = name + " " + why;
        return nullptr;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // Attached shaders are only marked for deletion here; GL frees them along with the program, on
    // the failed link path too.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        // The log has to be read before the program is deleted.
        if (error) *error = name + " link: " + programLog(program);
        glDeleteProgram(program);
        return nullptr;
    }
    return std::unique_ptr<Program>(new Program(program));
}

Program::~Program() { glDeleteProgram(m_id); }

} // namespace eng::gl
