/*
 * Builds shader programs from source text: each stage is compiled on its own, then both are
 * attached to a new counted program and linked. A compile or link error ends in a fatal log call
 * that does not return, so a caller only gets back a linked program. A GL context must be current.
 */
#include "engine/render/gl.hpp"

#include "engine/log/log.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace engine::render::gl {

namespace {

[[noreturn]] void shader_failure(const char* name, const std::string& info) {
    log::fatal("Shader \"{}\" failed: {}", name, info);
}

GLuint compile(const char* name, GLenum type, const char* source) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        std::string log(4096, '\0');
        GLsizei length = 0;
        glGetShaderInfoLog(shader, GLsizei(log.size()), &length, log.data());
        // GL's length leaves out the terminating zero, so this trims the buffer to the text; a log
        // over 4095 characters arrives cut off.
        log.resize(std::size_t(length));
        glDeleteShader(shader);
        shader_failure(name, log);
    }
    return shader;
}

}  // namespace

Program link_program(ObjectCounts& counts, const char* name, const char* vertex_source, const char* fragment_source) {
    Program program(counts);
    GLuint vs = compile(name, GL_VERTEX_SHADER, vertex_source);
    GLuint fs = compile(name, GL_FRAGMENT_SHADER, fragment_source);
    glAttachShader(program.get(), vs);
    glAttachShader(program.get(), fs);
    glLinkProgram(program.get());
    // Only flags the shaders: GL keeps them while they are attached and frees them with the
    // program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program.get(), GL_LINK_STATUS, &ok);
    if (!ok) {
        std::string log(4096, '\0');
        GLsizei length = 0;
        glGetProgramInfoLog(program.get(), GLsizei(log.size()), &length, log.data());
        log.resize(std::size_t(length));
        shader_failure(name, log);
    }
    return program;
}

}  // namespace engine::render::gl
