#pragma once
// MP3 decoding through libmpg123 to the mixer's format: interleaved stereo 32-bit float.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace engine::audio {

// Encoded bytes shared by every stream that plays them.
using EncodedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// Decodes a stream a piece at a time, so playing a long track holds only a small buffer.
class Mp3Stream {
public:
    // Fails with libmpg123's text when the bytes hold no MP3 frame.
    static std::variant<Mp3Stream, std::string> open(EncodedBytes bytes, int rate);

    Mp3Stream(Mp3Stream&&) noexcept;
    Mp3Stream& operator=(Mp3Stream&&) noexcept;
    ~Mp3Stream();

    // Writes up to `frames` stereo frames; fewer only at the end of the stream.
    std::size_t read(float* out, std::size_t frames);
    // Starts again from the first frame.
    void rewind();
    // Decodes the rest of the stream, or gives up (none) once it is longer than `max_frames`.
    std::optional<std::vector<float>> read_all(std::size_t max_frames);

private:
    Mp3Stream() = default;
    bool start();

    struct Handle;
    std::unique_ptr<Handle> handle_;
    EncodedBytes bytes_;
    std::size_t fed_ = 0;
    int rate_ = 0;
};

// Decodes the whole of `bytes` at once, for short effects played many times.
std::variant<std::vector<float>, std::string> decode_mp3(EncodedBytes bytes, int rate);

}  // namespace engine::audio
