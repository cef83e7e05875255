// Spectrogram columns collected while the whole file streams past: a fixed
// number of columns spread evenly over the file, each the level in dB of
// BINS frequency bands (linear, 0 to half the rate) of a Hann-windowed
// WINDOW-frame stretch of the channels' mix, quantised to 0..255 over the
// range FLOOR_DB..0 dB full scale.
export const WINDOW = 512;
export const BINS = 128;
const FLOOR_DB = -110;

// In-place radix-2 FFT of re/im (length a power of two).
function fft(re, im) {
    const n = re.length;
    for (let i = 1, j = 0; i < n; ++i) {
        let bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) {
            [re[i], re[j]] = [re[j], re[i]];
            [im[i], im[j]] = [im[j], im[i]];
        }
    }
    for (let size = 2; size <= n; size <<= 1) {
        const step = (-2 * Math.PI) / size;
        for (let start = 0; start < n; start += size) {
            for (let k = 0; k < size / 2; ++k) {
                const wr = Math.cos(step * k), wi = Math.sin(step * k);
                const a = start + k, b = a + size / 2;
                const tr = re[b] * wr - im[b] * wi, ti = re[b] * wi + im[b] * wr;
                re[b] = re[a] - tr; im[b] = im[a] - ti;
                re[a] += tr; im[a] += ti;
            }
        }
    }
}

export function spectrumColumns(channels, rate, length, columns = 600) {
    columns = Math.max(1, Math.min(columns, Math.floor(length / 64) || 1));
    const levels = new Uint8Array(columns * BINS);
    const ring = new Float32Array(WINDOW);
    const hann = Float32Array.from({ length: WINDOW },
                                   (_, i) => 0.5 - 0.5 * Math.cos((2 * Math.PI * i) / WINDOW));
    const re = new Float64Array(WINDOW), im = new Float64Array(WINDOW);
    // Column k's window ends behind frame end(k), evenly from the first full
    // window to the file's end.
    const last = Math.max(length, WINDOW);
    const end = (k) => WINDOW + Math.floor(((last - WINDOW) * k) / Math.max(columns - 1, 1));
    // Full scale: a sine of amplitude 1 under the Hann window peaks at WINDOW/4.
    const reference = WINDOW / 4;
    let frame = 0;
    let next = 0;

    function column(k) {
        for (let i = 0; i < WINDOW; ++i) {
            re[i] = ring[(frame + i) % WINDOW] * hann[i];
            im[i] = 0;
        }
        fft(re, im);
        const per = WINDOW / 2 / BINS;
        for (let b = 0; b < BINS; ++b) {
            let power = 0;
            for (let j = 0; j < per; ++j) {
                const i = b * per + j;
                power = Math.max(power, re[i] * re[i] + im[i] * im[i]);
            }
            const db = 10 * Math.log10(power / (reference * reference) + 1e-20);
            levels[k * BINS + b] = Math.max(0, Math.min(255, Math.round(((db - FLOOR_DB) / -FLOOR_DB) * 255)));
        }
    }

    return {
        // Takes interleaved 16-bit frames in file order.
        push(pcm) {
            const frames = pcm.length / channels;
            for (let f = 0; f < frames; ++f) {
                let sum = 0;
                for (let c = 0; c < channels; ++c) sum += pcm[f * channels + c];
                ring[frame % WINDOW] = sum / (channels * 32768);
                ++frame;
                while (next < columns && frame >= end(next)) column(next++);
            }
        },
        finish() {
            // A file shorter than a window, or cut short by losses: the
            // columns not reached take what the ring holds.
            while (next < columns) column(next++);
            return { columns, bins: BINS, rate, levels };
        },
    };
}
