/*
 * Turns two kinds of input into the same interleaved float frames behind the audio_input
 * interface: headerless 16-bit samples read with stdio, and audio files decoded by libsndfile
 * where the build has it. open_audio_input picks the kind from layout.raw, opens it and hands it
 * over only if that succeeded. Opening fills in the facts, so channels, rate and any known length
 * are ready before the first read. The caller then calls read until it returns 0 or -1, each call
 * going on where the last one stopped.
 */
#include "cli/audio_input.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "cli/native_file.h"
#include "cli/scratch_file.h"

#if defined(_WIN32)
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#if defined(TARQA_HAVE_SNDFILE)
#include <sndfile.h>
#endif

namespace {

// The size of an open regular file; false for a pipe, a console or a
// device, whose length is not known before reading.
bool regular_file_size(std::FILE *file, uint64_t &size) {
#if defined(_WIN32)
    // A pipe's length reads as 0 there: only a disk file has one.
    if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) != FILE_TYPE_DISK)
        return false;
#endif
    return open_file_size(file, size);
}

std::string shown_input_name(const std::string &path) {
    return path == "-" ? std::string("standard input") : path;
}

// Raw signed 16-bit little-endian interleaved samples.
class raw_input : public audio_input {
public:
    // Only a file opened here is closed; own_ stays false for standard input, which belongs to the
    // process.
    ~raw_input() override {
        if (file_ != nullptr && own_) std::fclose(file_);
    }

    // layout.channels must not be 0: the file size is divided by the frame size derived from it.
    // command_encode checks the shape before it gets here.
    bool open(const std::string &path, const raw_layout &layout, std::string &error) {
        name_ = shown_input_name(path);
        if (path == "-") {
            file_ = stdin;
#if defined(_WIN32)
            // In text mode Windows would translate line endings and take a 0x1A byte as the end,
            // both of which occur in ordinary samples.
            _setmode(_fileno(stdin), _O_BINARY);
#endif
        } else {
            file_ = open_file(path, "rb");
            if (file_ == nullptr) {
                error = "cannot open " + path + ": " + error_text(errno);
                return false;
            }
            own_ = true;
        }
        facts_.channels = layout.channels;
        facts_.sample_rate = layout.sample_rate;
        // Two bytes for each channel's sample, so a stereo frame is 4 bytes.
        frame_bytes_ = 2 * layout.channels;
        uint64_t size = 0;
        if (regular_file_size(file_, size)) {
            // A length known up front lets a truncated file or a wrong channel count fail before
            // any encoding starts. With 2 channels, 10 bytes are refused, while 12 bytes give 3
            // frames. A pipe skips this check and is caught in read instead.
            if (size % frame_bytes_ != 0) {
                error = name_ + ": " + std::to_string(size) + " bytes are not whole frames of " +
                        std::to_string(layout.channels) + " 16-bit samples";
                return false;
            }
            facts_.frames_known = true;
            facts_.frames = size / frame_bytes_;
        }
        return true;
    }

    const audio_facts &facts() const override { return facts_; }

    long long read(float *frames, uint32_t frame_count, std::string &error) override {
        bytes_.resize(size_t(frame_count) * frame_bytes_);
        // The first carry_ bytes of the buffer are left from the previous call, so new data goes
        // in after them.
        size_t got = carry_;
        // A pipe may deliver less than was asked for, so reading goes on until the buffer is full
        // or fread returns nothing. A short count therefore means the end of the input or an
        // error.
        while (got < bytes_.size()) {
            const size_t n = std::fread(bytes_.data() + got, 1, bytes_.size() - got, file_);
            got += n;
            if (n == 0) break;
        }
        if (std::ferror(file_)) {
            error = "cannot read " + name_ + ": " + error_text(errno);
            return -1;
        }
        const size_t whole = got / frame_bytes_;
        // Leftover bytes are reported only once no whole frame precedes them. A 10-byte stereo
        // pipe first gives 2 frames and carries 2 bytes; the next call finds just those 2 and
        // fails here.
        if (whole == 0 && got > 0) {
            error = name_ + ": the input ends inside a frame (" + std::to_string(got) +
                    " bytes left over)";
            return -1;
        }
        const size_t samples = whole * facts_.channels;
        for (size_t i = 0; i < samples; ++i) {
            // Putting the value together byte by byte makes it independent of the host's byte
            // order. Bytes 00 80 form 0x8000, which is -32768 and becomes -1.0; FF 7F form 32767,
            // just below 1.0.
            const int16_t v = int16_t(uint16_t(bytes_[2 * i]) | uint16_t(bytes_[2 * i + 1]) << 8);
            frames[i] = float(v) / 32768.0f;
        }
        // Bytes short of a whole frame are kept for the next call, where
        // nothing more follows them: the input ended inside a frame.
        carry_ = got - whole * frame_bytes_;
        if (carry_ > 0)
            std::copy(bytes_.begin() + std::ptrdiff_t(whole * frame_bytes_),
                      bytes_.begin() + std::ptrdiff_t(got), bytes_.begin());
        return (long long)whole;
    }

private:
    std::string name_;
    std::FILE *file_ = nullptr;
    bool own_ = false;
    audio_facts facts_;
    uint32_t frame_bytes_ = 2;
    // Kept between calls both to reuse its memory and because the carried bytes sit at its front.
    std::vector<uint8_t> bytes_;
    size_t carry_ = 0;
};

#if defined(TARQA_HAVE_SNDFILE)

// Anything libsndfile reads. Standard input that cannot seek (a pipe) is
// first copied into an anonymous temporary file, since several formats
// need to seek while their header is read; memory use stays flat.
class sndfile_input : public audio_input {
public:
    ~sndfile_input() override {
        // This runs before the members are destroyed, so the decoder is closed while the
        // descriptor of spool_ still exists.
        if (file_ != nullptr) sf_close(file_);
    }

    bool open(const std::string &path, std::string &error) {
        name_ = shown_input_name(path);
        // libsndfile requires the format field to be zero when a file is opened for reading,
        // except for headerless data.
        SF_INFO info = {};
        if (path == "-") {
            struct stat st;
            int fd = 0;
            // Standard input redirected from a regular file can seek, so descriptor 0 is used
            // directly and nothing is copied.
            if (fstat(0, &st) != 0 || !S_ISREG(st.st_mode)) {
                if (!spool_.open(error)) return false;
                std::vector<char> chunk(1 << 16);
                for (;;) {
                    const ssize_t n = ::read(0, chunk.data(), chunk.size());
                    // A signal may interrupt the read before any data arrives; that is no failure,
                    // so the read is repeated.
                    if (n < 0 && errno == EINTR) continue;
                    if (n < 0) {
                        error = "cannot read standard input: " + error_text(errno);
                        return false;
                    }
                    if (n == 0) break;
                    if (!spool_.append(chunk.data(), size_t(n), error)) return false;
                }
                // The copy left the position at the end of the data, and the decoder has to start
                // at the header.
                if (!spool_.rewind(error)) return false;
                fd = spool_.descriptor();
            }
            // The final 0 tells libsndfile not to close the descriptor in sf_close, as it belongs
            // to spool_ or is standard input.
            file_ = sf_open_fd(fd, SFM_READ, &info, 0);
        } else {
            file_ = sf_open(path.c_str(), SFM_READ, &info);
        }
        if (file_ == nullptr) {
            // There is no handle after a failed open; with a null one, sf_strerror describes that
            // failure.
            error = "cannot read " + name_ + ": " + sf_strerror(nullptr);
            return false;
        }
        if (info.channels <= 0 || info.samplerate <= 0) {
            error = name_ + ": " + std::to_string(info.channels) + " channels at " +
                    std::to_string(info.samplerate) + " Hz cannot be encoded";
            return false;
        }
        facts_.channels = uint32_t(info.channels);
        facts_.sample_rate = uint32_t(info.samplerate);
        // SF_COUNT_MAX is how libsndfile marks a length it could not determine, so it must not
        // pass as a real frame count.
        facts_.frames_known = info.frames >= 0 && info.frames != SF_COUNT_MAX;
        facts_.frames = facts_.frames_known ? uint64_t(info.frames) : 0;
        return true;
    }

    const audio_facts &facts() const override { return facts_; }

    long long read(float *frames, uint32_t frame_count, std::string &error) override {
        const sf_count_t n = sf_readf_float(file_, frames, frame_count);
        // A count of 0 may mean the end or a failure, and only the handle's error state tells them
        // apart.
        if (n < 0 || (n == 0 && sf_error(file_) != SF_ERR_NO_ERROR)) {
            error = "cannot read " + name_ + ": " + sf_strerror(file_);
            return -1;
        }
        return (long long)n;
    }

private:
    std::string name_;
    SNDFILE *file_ = nullptr;
    scratch_file spool_;
    audio_facts facts_;
};

#endif

}  // namespace

bool audio_files_readable() {
#if defined(TARQA_HAVE_SNDFILE)
    return true;
#else
    return false;
#endif
}

std::unique_ptr<audio_input> open_audio_input(const std::string &path, const raw_layout &layout,
                                              std::string &error) {
    if (layout.raw) {
        auto in = std::make_unique<raw_input>();
        // On failure the unique_ptr destroys the half-opened object, whose destructor closes
        // whatever it had opened.
        if (!in->open(path, layout, error)) return nullptr;
        return in;
    }
#if defined(TARQA_HAVE_SNDFILE)
    auto in = std::make_unique<sndfile_input>();
    if (!in->open(path, error)) return nullptr;
    return in;
#else
    error = "this build reads raw PCM only: give --raw --rate R --channels C";
    return nullptr;
#endif
}
