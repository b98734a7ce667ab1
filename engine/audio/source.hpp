#pragma once
// The audio asset: an MP3 file decoded once (short sounds) or kept encoded to stream (music).

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/audio/mixer.hpp"

namespace engine {

struct AudioSource {
    audio::VoiceSource data;
};

// Sounds up to this long are decoded at load time; longer ones are decoded while they play.
inline constexpr double kDecodeOnceSeconds = 10.0;

// The MP3 loader: checks the bytes decode, then keeps PCM or the encoded bytes by length.
std::variant<AudioSource, std::string> load_mp3(std::vector<std::uint8_t> bytes, std::string_view path);

}  // namespace engine
