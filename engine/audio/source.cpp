#include "engine/audio/source.hpp"

#include "engine/audio/device.hpp"

namespace engine {

std::variant<AudioSource, std::string> load_mp3(std::vector<std::uint8_t> bytes, std::string_view path) {
    bytes.shrink_to_fit();  // a track stays in memory while it plays
    auto encoded = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    auto opened = audio::Mp3Stream::open(encoded, audio::AudioDevice::kRate);
    if (auto* error = std::get_if<std::string>(&opened))
        return "Failed to load audio " + std::string(path) + ": " + *error;
    // Decode up to the limit; a sound that ends before it keeps its samples.
    const auto limit = static_cast<std::size_t>(kDecodeOnceSeconds * audio::AudioDevice::kRate);
    if (auto pcm = std::get<audio::Mp3Stream>(opened).read_all(limit))
        return AudioSource{std::make_shared<const std::vector<float>>(std::move(*pcm))};
    return AudioSource{audio::EncodedBytes(std::move(encoded))};
}

}  // namespace engine
