// RAII owners of OpenGL objects, counted per context so tests can see that nothing leaks.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <string>
#include <utility>

namespace engine::render::gl {

// Live objects of each kind created through the wrappers below.
struct ObjectCounts {
    std::int64_t buffers = 0, vertex_arrays = 0, textures = 0, framebuffers = 0, renderbuffers = 0, programs = 0;
    std::int64_t total() const { return buffers + vertex_arrays + textures + framebuffers + renderbuffers + programs; }
    bool operator==(const ObjectCounts&) const = default;
};

enum class Kind { Buffer, VertexArray, Texture, Framebuffer, Renderbuffer, Program };

// One GL object name; deleted with the wrapper. Needs the context current at both ends.
template <Kind K>
class Object {
public:
    Object() = default;
    explicit Object(ObjectCounts& counts) : counts_(&counts) {
        create();
        ++count();
    }
    Object(Object&& other) noexcept : name_(std::exchange(other.name_, 0)), counts_(other.counts_) {}
    Object& operator=(Object&& other) noexcept {
        if (this != &other) {
            reset();
            name_ = std::exchange(other.name_, 0);
            counts_ = other.counts_;
        }
        return *this;
    }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    ~Object() { reset(); }

    GLuint get() const { return name_; }
    explicit operator bool() const { return name_ != 0; }
    void reset() {
        if (!name_) return;
        destroy();
        name_ = 0;
        --count();
    }

private:
    std::int64_t& count() {
        switch (K) {
            case Kind::Buffer: return counts_->buffers;
            case Kind::VertexArray: return counts_->vertex_arrays;
            case Kind::Texture: return counts_->textures;
            case Kind::Framebuffer: return counts_->framebuffers;
            case Kind::Renderbuffer: return counts_->renderbuffers;
            case Kind::Program: return counts_->programs;
        }
        return counts_->buffers;
    }
    void create() {
        if constexpr (K == Kind::Buffer) glGenBuffers(1, &name_);
        else if constexpr (K == Kind::VertexArray) glGenVertexArrays(1, &name_);
        else if constexpr (K == Kind::Texture) glGenTextures(1, &name_);
        else if constexpr (K == Kind::Framebuffer) glGenFramebuffers(1, &name_);
        else if constexpr (K == Kind::Renderbuffer) glGenRenderbuffers(1, &name_);
        else name_ = glCreateProgram();
    }
    void destroy() {
        if constexpr (K == Kind::Buffer) glDeleteBuffers(1, &name_);
        else if constexpr (K == Kind::VertexArray) glDeleteVertexArrays(1, &name_);
        else if constexpr (K == Kind::Texture) glDeleteTextures(1, &name_);
        else if constexpr (K == Kind::Framebuffer) glDeleteFramebuffers(1, &name_);
        else if constexpr (K == Kind::Renderbuffer) glDeleteRenderbuffers(1, &name_);
        else glDeleteProgram(name_);
    }

    GLuint name_ = 0;
    ObjectCounts* counts_ = nullptr;
};

using Buffer = Object<Kind::Buffer>;
using VertexArray = Object<Kind::VertexArray>;
using Texture = Object<Kind::Texture>;
using Framebuffer = Object<Kind::Framebuffer>;
using Renderbuffer = Object<Kind::Renderbuffer>;
using Program = Object<Kind::Program>;

// Compiles and links a vertex + fragment program; a failure stops the program with the GL log
// (shaders are part of the engine, so a failure is a broken invariant).
Program link_program(ObjectCounts& counts, const char* name, const char* vertex_source, const char* fragment_source);

}  // namespace engine::render::gl
