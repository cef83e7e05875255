/*
 * Moves interleaved 16-bit PCM between wav_pcm and sound files through libsndfile, which counts in
 * frames of one sample per channel while the vector counts single values, so both directions
 * convert by the channel count.
 */
#include "bench/encoder/wav_io.h"

#include <sndfile.h>

bool read_wav(const std::string &path, wav_pcm &out) {
    SF_INFO info{};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return false;
    out.channels = (uint32_t)info.channels;
    out.sample_rate = (uint32_t)info.samplerate;
    out.samples.resize((size_t)info.frames * info.channels);
    const sf_count_t got = sf_readf_short(f, out.samples.data(), info.frames);
    // A read may deliver fewer frames than the header announced; this cuts off the zeros left
    // behind them.
    out.samples.resize((size_t)got * info.channels);
    sf_close(f);
    return true;
}

bool write_wav(const std::string &path, const wav_pcm &pcm) {
    SF_INFO info{};
    info.channels = (int)pcm.channels;
    info.samplerate = (int)pcm.sample_rate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    const sf_count_t frames = (sf_count_t)(pcm.samples.size() / pcm.channels);
    const bool ok = sf_writef_short(f, pcm.samples.data(), frames) == frames;
    // sf_close stands first so that the file is closed even after a short write.
    return sf_close(f) == 0 && ok;
}
