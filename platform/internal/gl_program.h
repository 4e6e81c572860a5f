#pragma once
// A linked GLSL program. Needs a current GL context for its whole life; main thread only.
#include "platform/gl_api.h"

#include <memory>
#include <string>

namespace eng::gl {

class Program {
public:
    // nullptr with *error holding the compiler or linker log (prefixed with name) on failure.
    static std::unique_ptr<Program> build(const std::string& name, const char* vertexSource, const char* fragmentSource,
                                          std::string* error);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    GLuint id() const { return m_id; }
    void use() const { glUseProgram(m_id); }
    // -1 for a uniform the compiler dropped; GL ignores sets to -1, so callers need not check.
    GLint uniform(const char* name) const { return glGetUniformLocation(m_id, name); }

private:
    explicit Program(GLuint id) : m_id(id) {}
    GLuint m_id = 0;
};

} // namespace eng::gl
