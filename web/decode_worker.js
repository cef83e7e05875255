// The page's decoding, off the main thread: one module Web Worker holding
// the library in WebAssembly. It keeps two handles on the open file: one
// for playback, read a chunk at a time as the player asks and moved by
// seeks, and one for the passes over the whole file (the overview: the PCM
// hash, the losses and the spectrogram columns; the WAV export).
//
// Requests (postMessage): {type: 'open', bytes}, {type: 'read', frames},
// {type: 'seek', frame}, {type: 'export'}, {type: 'encode', ...}.
// Every reply carries the request's type and `serial`.
import { loadTarqa } from './tarqa.js';
import { Sha256 } from './sha256.js';
import { spectrumColumns } from './spectrum.js';
import { wavFromChunks } from './wav.js';

const ready = loadTarqa();
let playback = null;
let bytes = null;

function reply(message, transfer = []) {
    self.postMessage(message, transfer);
}

function failure(serial, type, error) {
    reply({ type, serial, error: { code: error.code ?? 0, message: error.message } });
}

// Reads the whole file from its start through a fresh handle, handing each
// chunk of PCM to `visit`; returns the losses reading passed.
function wholeFile(tarqa, visit) {
    const file = tarqa.open(bytes);
    try {
        for (;;) {
            const pcm = file.read(8192);
            if (pcm.length === 0) break;
            visit(pcm, file.info.channels);
        }
        return file.losses.slice();
    } finally {
        file.close();
    }
}

// Frames the overview reads between two looks at the message queue, so
// that playback's reads and seeks never wait for the whole pass.
const OVERVIEW_SLICE_FRAMES = 65536;
let overviewGeneration = 0;

// The pass over the whole file for the PCM hash, the losses and the
// spectrogram, run beside the requests on its own handle; a newer open
// cancels it.
async function overview(tarqa, serial) {
    const mine = ++overviewGeneration;
    const file = tarqa.open(bytes);
    try {
        const info = file.info;
        const columns = spectrumColumns(info.channels, info.sample_rate, file.length);
        const digest = new Sha256();
        for (let done = false; !done;) {
            for (let frames = 0; frames < OVERVIEW_SLICE_FRAMES;) {
                const pcm = file.read(8192);
                if (pcm.length === 0) { done = true; break; }
                columns.push(pcm);
                digest.update(pcm);
                frames += pcm.length / info.channels;
            }
            await new Promise((resume) => setTimeout(resume, 0));
            if (mine !== overviewGeneration) return;
        }
        // SHA-256 of the PCM as little-endian 16-bit samples.
        const hash = digest.hex();
        const spectrum = columns.finish();
        reply({ type: 'overview', serial, losses: file.losses.slice(), hash, spectrum },
              [spectrum.levels.buffer]);
    } catch (error) {
        failure(serial, 'overview', error);
    } finally {
        file.close();
    }
}

async function handle(request) {
    const tarqa = await ready;
    const { type, serial } = request;
    try {
        switch (type) {
        case 'open': {
            ++overviewGeneration;
            if (playback) playback.close();
            playback = null;
            bytes = new Uint8Array(request.bytes);
            playback = tarqa.open(bytes);
            reply({ type, serial, info: playback.info, length: playback.length,
                    blocks: playback.blocks(), seekEnds: playback.seekEnds(),
                    version: tarqa.version });
            overview(tarqa, serial);
            break;
        }
        case 'read': {
            const start = playback.tell();
            const lossesBefore = playback.losses.length;
            const pcm = playback.read(request.frames);
            reply({ type, serial, start, pcm, losses: playback.losses.slice(lossesBefore) },
                  [pcm.buffer]);
            break;
        }
        case 'seek':
            playback.seek(request.frame);
            reply({ type, serial, frame: playback.tell() });
            break;
        case 'export': {
            const chunks = [];
            wholeFile(tarqa, (pcm) => chunks.push(pcm));
            const wav = wavFromChunks(chunks, playback.info.channels, playback.info.sample_rate);
            reply({ type, serial, wav });
            break;
        }
        case 'encode': {
            const result = tarqa.encode(request.pcm, request.rate, request.channels,
                                        request.options);
            reply({ type, serial, bytes: result.bytes, result: result.result },
                  [result.bytes.buffer]);
            break;
        }
        default:
            throw new Error(`unknown request ${type}`);
        }
    } catch (error) {
        failure(serial, type, error);
    }
}

// Requests run one at a time, in order.
let queue = Promise.resolve();
self.onmessage = (event) => {
    queue = queue.then(() => handle(event.data));
};
