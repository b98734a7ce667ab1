/*
 * Turns MP3 bytes held in memory into interleaved stereo float through libmpg123's feed interface.
 * open() configures a decoder, proves with one decoded frame that the bytes hold audio, and
 * rewinds. read() then pulls samples and hands over more input whenever the library runs dry, and
 * read_all() and decode_mp3() are built on it. fed_ marks how much input the library has been
 * given, so it has to be reset together with the library's own state, as start() does.
 */
#include "engine/audio/mp3.hpp"

#include <mpg123.h>

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace engine::audio {
namespace {

constexpr std::size_t kFeedChunk = 16 * 1024;

void init_library() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

}  // namespace

struct Mp3Stream::Handle {
    mpg123_handle* mh = nullptr;
    // The pointer stays null when mpg123_new fails, and open() then returns early through this
    // destructor.
    ~Handle() {
        if (mh != nullptr) mpg123_delete(mh);
    }
};

// Defaulted here, not in the header, because unique_ptr needs the complete Handle to delete it.
Mp3Stream::Mp3Stream(Mp3Stream&&) noexcept = default;
Mp3Stream& Mp3Stream::operator=(Mp3Stream&&) noexcept = default;
Mp3Stream::~Mp3Stream() = default;

std::variant<Mp3Stream, std::string> Mp3Stream::open(EncodedBytes bytes, int rate) {
    init_library();
    Mp3Stream stream;
    stream.handle_ = std::make_unique<Handle>();
    stream.bytes_ = std::move(bytes);
    stream.rate_ = rate;
    int err = MPG123_OK;
    stream.handle_->mh = mpg123_new(nullptr, &err);
    if (stream.handle_->mh == nullptr) return std::string("Cannot create an MP3 decoder: ") + mpg123_plain_strerror(err);
    mpg123_handle* mh = stream.handle_->mh;
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // A new handle accepts many formats; clearing them leaves only the one added next.
    mpg123_format_none(mh);
    // libmpg123 resamples and up-mixes to the one format it is allowed to produce.
    if (mpg123_format(mh, rate, MPG123_STEREO, MPG123_ENC_FLOAT_32) != MPG123_OK)
        return std::string("MP3 decoder cannot produce ") + std::to_string(rate) + " Hz: " + mpg123_strerror(mh);
    if (!stream.start()) return std::string("Cannot open MP3 stream: ") + mpg123_strerror(mh);
    // Decode the first frame now, so bytes without MP3 frames fail here and not while playing.
    float probe[2];
    if (stream.read(probe, 1) == 0) return std::string("Not an MP3 stream: no audio frame found");
    // The probe used up a frame, so without this the first caller would miss the start.
    stream.rewind();
    return stream;
}

bool Mp3Stream::start() {
    fed_ = 0;
    return mpg123_open_feed(handle_->mh) == MPG123_OK;
}

void Mp3Stream::rewind() {
    mpg123_close(handle_->mh);
    start();
}

std::size_t Mp3Stream::read(float* out, std::size_t frames) {
    mpg123_handle* mh = handle_->mh;
    std::size_t produced = 0;
    while (produced < frames) {
        std::size_t done = 0;
        int rc = mpg123_read(mh, reinterpret_cast<unsigned char*>(out + 2 * produced),
                             (frames - produced) * 2 * sizeof(float), &done);
        // Counted before looking at rc, since a call can deliver samples and ask for more input at
        // once.
        produced += done / (2 * sizeof(float));
        if (rc == MPG123_OK || rc == MPG123_NEW_FORMAT) continue;
        if (rc == MPG123_NEED_MORE && fed_ < bytes_->size()) {
            std::size_t n = std::min(kFeedChunk, bytes_->size() - fed_);
            mpg123_feed(mh, bytes_->data() + fed_, n);
            fed_ += n;
            continue;
        }
        break;  // the end of the data, or a decoding error: either way the stream is over
    }
    return produced;
}

std::optional<std::vector<float>> Mp3Stream::read_all(std::size_t max_frames) {
    constexpr std::size_t kChunk = 4096;
    std::vector<float> pcm;
    std::size_t frames = 0;
    while (frames <= max_frames) {
        pcm.resize(2 * (frames + kChunk));
        const std::size_t got = read(pcm.data() + 2 * frames, kChunk);
        frames += got;
        // A short read marks the end. A stream of exactly 8192 frames takes a third read, which
        // returns 0.
        if (got < kChunk) {
            pcm.resize(2 * frames);
            pcm.shrink_to_fit();
            return pcm;
        }
    }
    return std::nullopt;
}

std::variant<std::vector<float>, std::string> decode_mp3(EncodedBytes bytes, int rate) {
    auto opened = Mp3Stream::open(std::move(bytes), rate);
    if (auto* error = std::get_if<std::string>(&opened)) return *error;
    // This limit is out of reach, so read_all() returns at the end of the stream and the optional
    // holds a value.
    return *std::get<Mp3Stream>(opened).read_all(SIZE_MAX - 4096);
}

}  // namespace engine::audio
