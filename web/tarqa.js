// The JavaScript API of libtarqa in WebAssembly, for pages, workers and
// node:
//
//   import { loadTarqa } from './tarqa.js';
//   const tarqa = await loadTarqa();
//   const file = tarqa.open(arrayBuffer);   // throws a TarqaError
//   file.info;                              // the file's facts
//   const pcm = file.read(4096);            // Int16Array, interleaved
//   const frames = file.readInto(int16s);   // the same into the caller's array
//   file.seek(44100);                       // sample-exact
//   file.close();
//   const made = tarqa.encode(int16OrFloat32Pcm, 44100, 2, { bitrate_kbps: 128 });
//   made.bytes;                             // Uint8Array, the .tarqa file
//
// The module's code is read once per loadTarqa: with fetch next to this
// file in a browser or worker, with fs in node, or taken from
// options.wasmBinary.
import createTarqaModule from './wasm/tarqa_wasm.js';

// Error codes, as the library numbers them.
export const TARQA_ERR_INVALID_ARGUMENT = -1;
export const TARQA_ERR_OUT_OF_MEMORY = -2;
export const TARQA_ERR_NOT_TARQA = -3;
export const TARQA_ERR_TRUNCATED = -4;
export const TARQA_ERR_LOSS = -8;

// A failed call: `code` is the library's negative code, `message` its text.
export class TarqaError extends Error {
    constructor(code, message) {
        super(message);
        this.name = 'TarqaError';
        this.code = code;
    }
}

const INFO_FIELDS = 11;
const LOSS_FIELDS = 3;

async function readModuleCode() {
    const url = new URL('./wasm/tarqa_wasm.wasm', import.meta.url);
    if (typeof process === 'object' && process.versions && process.versions.node) {
        const fs = await import('fs');
        return fs.readFileSync(url);
    }
    const response = await fetch(url);
    if (!response.ok) throw new Error(`cannot load ${url}: ${response.status}`);
    return new Uint8Array(await response.arrayBuffer());
}

export async function loadTarqa(options = {}) {
    const wasmBinary = options.wasmBinary || await readModuleCode();
    const m = await createTarqaModule({ wasmBinary });
    const strerror = (code) => m.UTF8ToString(m._tarqa_strerror(code));
    const fail = (code) => { throw new TarqaError(code, strerror(code)); };

    // Copies `bytes` into the module's memory; the caller frees.
    function copyIn(bytes) {
        const pointer = m._malloc(Math.max(bytes.length, 1));
        if (!pointer) fail(TARQA_ERR_OUT_OF_MEMORY);
        m.HEAPU8.set(bytes, pointer);
        return pointer;
    }

    // The layout of a container in memory (see block_walk.h): blocks and
    // damaged stretches in file order, and the seek table's stretch ends.
    function walkBlocks(pointer, size) {
        let capacity = 1024;
        for (;;) {
            const out = m._malloc(capacity * 12);
            const count = m._web_block_walk(pointer, size, out, capacity);
            if (count <= capacity) {
                const words = m.HEAPU32.slice(out >> 2, (out >> 2) + 3 * Math.max(count, 0));
                m._free(out);
                const entries = [];
                for (let i = 0; i < count; ++i) {
                    entries.push({ damaged: words[3 * i] === 1, offset: words[3 * i + 1],
                                   bytes: words[3 * i + 2] });
                }
                return entries;
            }
            m._free(out);
            capacity = count;
        }
    }

    function seekEnds(pointer, size) {
        const capacity = 65536;
        const out = m._malloc(capacity * 4);
        const count = Math.max(m._web_seek_ends(pointer, size, out, capacity), 0);
        const ends = Array.from(m.HEAPU32.slice(out >> 2, (out >> 2) + Math.min(count, capacity)));
        m._free(out);
        return ends;
    }

    function open(arrayBuffer) {
        const bytes = arrayBuffer instanceof Uint8Array ? arrayBuffer : new Uint8Array(arrayBuffer);
        const data = copyIn(bytes);
        const scratch = m._malloc(8 * INFO_FIELDS);
        const errorSlot = scratch;
        m.HEAP32[errorSlot >> 2] = 0;
        const handle = m._tarqa_open_memory(data, bytes.length, 0, errorSlot);
        if (!handle) {
            const code = m.HEAP32[errorSlot >> 2];
            m._free(scratch);
            m._free(data);
            fail(code);
        }
        m._web_get_info(handle, scratch);
        const v = m.HEAPF64.slice(scratch >> 3, (scratch >> 3) + INFO_FIELDS);
        const info = {
            channels: v[0], sample_rate: v[1], total_samples: v[2], duration_ms: v[3],
            bitrate: v[4], file_size: v[5], largest_block: v[6], seek_entries: v[7],
            block_count: v[8], block_frames: v[9],
        };
        const length = v[10];
        const channels = info.channels;
        let pcm = 0;
        let pcmFrames = 0;
        let closed = false;
        const losses = [];

        function lastLoss() {
            if (m._web_last_loss(handle, scratch) < 0) return null;
            const l = m.HEAPF64.slice(scratch >> 3, (scratch >> 3) + LOSS_FIELDS);
            return { block: l[0], byte_offset: l[1], frames_skipped: l[2] };
        }

        function checkOpen() {
            if (closed) fail(TARQA_ERR_INVALID_ARGUMENT);
        }

        // Decodes up to `frames` frames into the module's buffer at `pcm`,
        // which grows to the largest request; returns the frames decoded.
        function decodeFrames(frames) {
            checkOpen();
            if (frames > pcmFrames) {
                if (pcm) m._free(pcm);
                pcm = m._malloc(frames * channels * 2);
                if (!pcm) { pcmFrames = 0; fail(TARQA_ERR_OUT_OF_MEMORY); }
                pcmFrames = frames;
            }
            for (;;) {
                const got = m._tarqa_read_s16(handle, pcm, frames);
                if (got === TARQA_ERR_LOSS) {
                    const loss = lastLoss();
                    if (loss) losses.push(loss);
                    continue;
                }
                if (got < 0) fail(got);
                return got;
            }
        }

        return {
            info,
            // The frames the file delivers in all.
            length,
            // Every loss reading has passed, in order (tarqa_last_loss after
            // each TARQA_ERR_LOSS).
            losses,
            // Up to `frames` interleaved frames as 16-bit samples; an empty
            // array at the end. A loss on the way is recorded in `losses`
            // and reading goes on behind it.
            read(frames) {
                const got = decodeFrames(frames);
                return m.HEAP16.slice(pcm >> 1, (pcm >> 1) + got * channels);
            },
            // As read, into the caller's Int16Array `target` from its start:
            // up to as many whole frames as it holds. Returns the frames
            // written, 0 at the end. Saves the new array per call that read
            // makes, for a caller that reuses one buffer.
            readInto(target) {
                if (!(target instanceof Int16Array)) fail(TARQA_ERR_INVALID_ARGUMENT);
                const frames = Math.floor(target.length / channels);
                if (frames === 0) fail(TARQA_ERR_INVALID_ARGUMENT);
                const got = decodeFrames(frames);
                target.set(m.HEAP16.subarray(pcm >> 1, (pcm >> 1) + got * channels));
                return got;
            },
            // Moves to frame `frame`; at or past the length moves to the end.
            seek(frame) {
                checkOpen();
                const error = m._web_seek(handle, frame);
                if (error < 0) fail(error);
            },
            // The frame the next read delivers first.
            tell() {
                checkOpen();
                return m._web_tell(handle);
            },
            lastLoss() {
                checkOpen();
                return lastLoss();
            },
            // The blocks and damaged stretches as the headers lie in the data.
            blocks() {
                checkOpen();
                return walkBlocks(data, bytes.length);
            },
            // Byte offsets where the seek table's stretches end.
            seekEnds() {
                checkOpen();
                return seekEnds(data, bytes.length);
            },
            close() {
                if (closed) return;
                closed = true;
                m._tarqa_close(handle);
                if (pcm) m._free(pcm);
                m._free(scratch);
                m._free(data);
            },
        };
    }

    const ENCODE_RESULT_FIELDS = 5;

    // Encodes interleaved PCM (an Int16Array, or a Float32Array of samples
    // in -1..1) into a .tarqa file in memory: {bytes, result}, where result
    // holds total_samples, file_size, block_count, bitrate (bit/s) and
    // target_out_of_reach. options: bitrate_kbps (average kbit/s counting
    // every byte of the file) or quality (0..10; the default quality when
    // neither is given). Throws a TarqaError.
    function encode(pcm, rate, channels, options = {}) {
        const isFloat = pcm instanceof Float32Array;
        if (!isFloat && !(pcm instanceof Int16Array)) fail(TARQA_ERR_INVALID_ARGUMENT);
        if (!(channels >= 1) || pcm.length % channels !== 0) fail(TARQA_ERR_INVALID_ARGUMENT);
        const bytes = new Uint8Array(pcm.buffer, pcm.byteOffset, pcm.byteLength);
        const input = copyIn(bytes);
        const scratch = m._malloc(8 * ENCODE_RESULT_FIELDS + 8);
        const errorSlot = scratch + 8 * ENCODE_RESULT_FIELDS;
        const dataSlot = errorSlot + 4;
        m.HEAP32[errorSlot >> 2] = 0;
        try {
            const bitrate = options.bitrate_kbps ?? 0;
            const quality = options.quality ?? -1;
            const encoder = m._web_encode(input, isFloat ? 1 : 0, pcm.length / channels, rate,
                                          channels, bitrate, quality, scratch, errorSlot);
            if (!encoder) fail(m.HEAP32[errorSlot >> 2]);
            const size = m._web_encoder_output(encoder, dataSlot);
            if (size < 0) {
                m._tarqa_encoder_close(encoder);
                fail(size);
            }
            const at = m.HEAPU32[dataSlot >> 2];
            const out = m.HEAPU8.slice(at, at + size);
            const v = m.HEAPF64.slice(scratch >> 3, (scratch >> 3) + ENCODE_RESULT_FIELDS);
            m._tarqa_encoder_close(encoder);
            return {
                bytes: out,
                result: { total_samples: v[0], file_size: v[1], block_count: v[2], bitrate: v[3],
                          target_out_of_reach: v[4] !== 0 },
            };
        } finally {
            m._free(scratch);
            m._free(input);
        }
    }

    return {
        version: m.UTF8ToString(m._tarqa_version_string()),
        strerror,
        open,
        encode,
    };
}
