// The native programs the WebAssembly module is compared with, from a
// native build's bin folder (TARQA_NATIVE_BIN, else build/dev/bin): the
// library's decode to raw PCM and the command's encoder.
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const nativeBin = process.env.TARQA_NATIVE_BIN || path.join(root, 'build/dev/bin');

// A private folder for this process's files, removed at exit.
export const scratch = fs.mkdtempSync(path.join(os.tmpdir(), `tarqa-web-${process.pid}-`));
process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));

export function sha256(bytes) {
    return crypto.createHash('sha256').update(bytes).digest('hex');
}

// The native library's decode of `file`: raw interleaved 16-bit PCM.
export function nativeDecode(file) {
    const out = path.join(scratch, `${path.basename(file)}.raw`);
    execFileSync(path.join(nativeBin, 'tarqa_decode_raw'), [file, out], { stdio: 'pipe' });
    return fs.readFileSync(out);
}

// Encodes raw 16-bit PCM with the native command; returns the file's path.
export function nativeEncode(name, pcm, rate, channels, bitrate) {
    const raw = path.join(scratch, `${name}.raw`);
    const out = path.join(scratch, `${name}.tarqa`);
    fs.writeFileSync(raw, Buffer.from(pcm.buffer, pcm.byteOffset, pcm.byteLength));
    execFileSync(path.join(nativeBin, 'tarqa'),
                 ['encode', raw, '--raw', '--rate', String(rate), '--channels', String(channels),
                  '--bitrate', String(bitrate), '-o', out, '-f', '-q'], { stdio: 'pipe' });
    return out;
}

// Deterministic test material: a chord per channel with a little noise,
// `frames` frames of `channels` interleaved 16-bit samples.
export function material(frames, rate, channels, seed = 1) {
    const pcm = new Int16Array(frames * channels);
    let s = seed >>> 0;
    for (let i = 0; i < frames; ++i) {
        for (let c = 0; c < channels; ++c) {
            s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
            const t = i / rate;
            const v = 9000 * Math.sin(2 * Math.PI * (220 + 110 * c) * t) +
                      5000 * Math.sin(2 * Math.PI * (1250 + 40 * c) * t) *
                          Math.sin(2 * Math.PI * 0.7 * t) +
                      ((s >>> 16) - 32768) / 16;
            pcm[i * channels + c] = Math.max(-32768, Math.min(32767, Math.round(v)));
        }
    }
    return pcm;
}
