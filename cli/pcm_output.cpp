#include "cli/pcm_output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(TARQA_HAVE_SNDFILE)
#include <sndfile.h>
#endif

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

bool wav_output_available() {
#if defined(TARQA_HAVE_SNDFILE)
    return true;
#else
    return false;
#endif
}

#if defined(TARQA_HAVE_SNDFILE)
// libsndfile's virtual I/O over pcm_output::wav_memory_: a WAV header is
// patched at close, which standard output cannot do, so the file is built
// in memory and written out whole.
struct wav_memory_io {
    static pcm_output *self(void *user) { return static_cast<pcm_output *>(user); }
    static sf_count_t length(void *user) { return sf_count_t(self(user)->wav_memory_.size()); }
    static sf_count_t seek(sf_count_t offset, int whence, void *user) {
        pcm_output *o = self(user);
        sf_count_t base = whence == SEEK_SET ? 0
                          : whence == SEEK_CUR ? sf_count_t(o->wav_memory_at_)
                                               : sf_count_t(o->wav_memory_.size());
        if (base + offset < 0) return -1;
        o->wav_memory_at_ = uint64_t(base + offset);
        return sf_count_t(o->wav_memory_at_);
    }
    static sf_count_t read(void *ptr, sf_count_t count, void *user) {
        pcm_output *o = self(user);
        if (o->wav_memory_at_ >= o->wav_memory_.size()) return 0;
        const uint64_t n = std::min<uint64_t>(uint64_t(count), o->wav_memory_.size() - o->wav_memory_at_);
        std::memcpy(ptr, o->wav_memory_.data() + o->wav_memory_at_, n);
        o->wav_memory_at_ += n;
        return sf_count_t(n);
    }
    static sf_count_t write(const void *ptr, sf_count_t count, void *user) {
        pcm_output *o = self(user);
        const uint64_t end = o->wav_memory_at_ + uint64_t(count);
        if (end > o->wav_memory_.size()) o->wav_memory_.resize(end);
        std::memcpy(o->wav_memory_.data() + o->wav_memory_at_, ptr, size_t(count));
        o->wav_memory_at_ = end;
        return count;
    }
    static sf_count_t tell(void *user) { return sf_count_t(self(user)->wav_memory_at_); }
};
#endif

pcm_output::~pcm_output() {
    std::string ignored;
    if (raw_ != nullptr || wav_ != nullptr) close(ignored);
}

bool pcm_output::open(const std::string &path, pcm_format format, uint32_t channels,
                      uint32_t sample_rate, std::string &error) {
    path_ = path;
    format_ = format;
    channels_ = channels;
    const bool to_stdout = path == "-";
    if (format == pcm_format::raw) {
        if (to_stdout) {
#if defined(_WIN32)
            _setmode(_fileno(stdout), _O_BINARY);
#endif
            raw_ = stdout;
        } else {
            raw_ = std::fopen(path.c_str(), "wb");
        }
        if (raw_ == nullptr) {
            error = "cannot create " + path + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }
#if defined(TARQA_HAVE_SNDFILE)
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    info.samplerate = int(sample_rate);
    info.channels = int(channels);
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file;
    if (to_stdout) {
        static SF_VIRTUAL_IO io = {wav_memory_io::length, wav_memory_io::seek, wav_memory_io::read,
                                   wav_memory_io::write, wav_memory_io::tell};
        file = sf_open_virtual(&io, SFM_WRITE, &info, this);
    } else {
        file = sf_open(path.c_str(), SFM_WRITE, &info);
    }
    if (file == nullptr) {
        error = "cannot create WAV " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    wav_ = file;
    return true;
#else
    (void)sample_rate;
    error = "WAV output is not available in this build (it has no libsndfile); "
            "write raw PCM with --raw or an output name ending in .raw";
    return false;
#endif
}

bool pcm_output::flush_wav_frames() {
#if defined(TARQA_HAVE_SNDFILE)
    const size_t frame_bytes = size_t(channels_) * 2;
    const size_t whole = wav_pending_.size() / frame_bytes * frame_bytes;
    if (whole == 0) return true;
    std::vector<short> samples(whole / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = short(uint16_t(wav_pending_[2 * i] | wav_pending_[2 * i + 1] << 8));
    const sf_count_t items = sf_count_t(samples.size());
    const bool ok = sf_write_short(static_cast<SNDFILE *>(wav_), samples.data(), items) == items;
    wav_pending_.erase(wav_pending_.begin(), wav_pending_.begin() + std::ptrdiff_t(whole));
    return ok;
#else
    return false;
#endif
}

bool pcm_output::write(const void *pcm, uint32_t bytes) {
    const uint8_t *p = static_cast<const uint8_t *>(pcm);
    if (raw_ != nullptr) {
        if (std::fwrite(p, 1, bytes, raw_) != bytes) failed_ = true;
    } else if (wav_ != nullptr) {
        wav_pending_.insert(wav_pending_.end(), p, p + bytes);
        if (!flush_wav_frames()) failed_ = true;
    } else {
        return false;
    }
    written_ += bytes;
    return !failed_;
}

bool pcm_output::close(std::string &error) {
    bool ok = !failed_;
    if (raw_ != nullptr) {
        if (raw_ == stdout) {
            if (std::fflush(stdout) != 0) ok = false;
        } else if (std::fclose(raw_) != 0) {
            ok = false;
        }
        raw_ = nullptr;
    }
#if defined(TARQA_HAVE_SNDFILE)
    if (wav_ != nullptr) {
        if (!wav_pending_.empty()) ok = false;  // a partial frame cannot go into WAV
        if (sf_close(static_cast<SNDFILE *>(wav_)) != 0) ok = false;
        wav_ = nullptr;
        if (path_ == "-") {
            if (std::fwrite(wav_memory_.data(), 1, wav_memory_.size(), stdout) != wav_memory_.size() ||
                std::fflush(stdout) != 0)
                ok = false;
        }
    }
#endif
    if (!ok) error = "cannot write " + (path_ == "-" ? std::string("standard output") : path_);
    return ok;
}
