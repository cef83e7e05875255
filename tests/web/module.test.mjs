// The WebAssembly module against the native library: the same PCM, bit for
// bit, for the bundled sample, encoder-made files of several shapes and a
// damaged file; the same files from its encoder; sample-exact seeks;
// encodes that round-trip; refusals of what is not a container.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { loadTarqa, TarqaError, TARQA_ERR_INVALID_ARGUMENT, TARQA_ERR_NOT_TARQA, TARQA_ERR_TRUNCATED } from '../../web/tarqa.js';
import { material, nativeDecode, nativeEncode, root, scratch, sha256 } from './native.mjs';

const tarqa = await loadTarqa();
const samplePath = path.join(root, 'examples/sample.tarqa');

// The whole decode of `bytes` through the module, as raw little-endian PCM.
function wasmDecode(bytes, frames = 4096) {
    const file = tarqa.open(bytes);
    const parts = [];
    for (;;) {
        const pcm = file.read(frames);
        if (pcm.length === 0) break;
        parts.push(Buffer.from(pcm.buffer, pcm.byteOffset, pcm.byteLength));
    }
    const result = { pcm: Buffer.concat(parts), info: file.info, length: file.length,
                     losses: file.losses.slice() };
    file.close();
    return result;
}

test('the conversion forms of the WebAssembly build round as x86-64 does', () => {
    const check = path.join(root, 'build/wasm/bin/tarqa_wasm_conversion_check.js');
    const out = execFileSync(process.execPath, [check], { encoding: 'utf8' });
    assert.match(out, /^ok: 0 failures$/m);
});

test('the bundled sample decodes to the native PCM', () => {
    const bytes = fs.readFileSync(samplePath);
    const native = nativeDecode(samplePath);
    const wasm = wasmDecode(bytes);
    assert.equal(wasm.pcm.length, native.length);
    assert.equal(sha256(wasm.pcm), sha256(native));
    assert.equal(wasm.pcm.length, wasm.length * wasm.info.channels * 2);
    assert.deepEqual(wasm.losses, []);
});

test('read sizes do not change the PCM', () => {
    const bytes = fs.readFileSync(samplePath);
    const whole = sha256(wasmDecode(bytes).pcm);
    for (const frames of [1, 7, 1920, 1921, 100000]) {
        assert.equal(sha256(wasmDecode(bytes, frames).pcm), whole, `reads of ${frames}`);
    }
});

test('reads into a caller\'s array give the PCM of read', () => {
    const bytes = fs.readFileSync(samplePath);
    const whole = wasmDecode(bytes).pcm;
    // Whole frames, a length that is not a whole number of frames (the odd
    // value is left alone), and an array larger than the file.
    for (const values of [2, 3, 3842, 8191, 4 * 1024 * 1024]) {
        const file = tarqa.open(bytes);
        const channels = file.info.channels;
        const target = new Int16Array(values).fill(0x5a5a);
        const parts = [];
        for (;;) {
            const frames = file.readInto(target);
            if (frames === 0) break;
            assert.ok(frames <= Math.floor(values / channels), `frames into ${values}`);
            parts.push(Buffer.from(target.slice(0, frames * channels).buffer));
            if (values % channels !== 0) assert.equal(target[values - 1], 0x5a5a, `tail of ${values}`);
        }
        file.close();
        assert.equal(sha256(Buffer.concat(parts)), sha256(whole), `reads into ${values} values`);
    }
});

test('a read into what cannot take a frame is refused', () => {
    const file = tarqa.open(fs.readFileSync(samplePath));
    const refusals = [
        { name: 'an array shorter than a frame', target: new Int16Array(file.info.channels - 1) },
        { name: 'a float array', target: new Float32Array(64) },
        { name: 'an array of bytes', target: new Uint8Array(64) },
    ];
    for (const r of refusals) {
        assert.throws(() => file.readInto(r.target), (e) => e instanceof TarqaError &&
                      e.code === TARQA_ERR_INVALID_ARGUMENT, r.name);
    }
    assert.equal(file.tell(), 0, 'refused reads decode nothing');
    file.close();
    assert.throws(() => file.readInto(new Int16Array(64)), TarqaError, 'a closed file');
});

// Encoder-made files: mono, stereo, odd channel counts (a lone last group),
// eight channels, low and high rates and bitrates.
const shapes = [
    { name: 'mono-22050', rate: 22050, channels: 1, kbps: 48, seconds: 2.3 },
    { name: 'stereo-44100', rate: 44100, channels: 2, kbps: 128, seconds: 3.1 },
    { name: 'three-48000', rate: 48000, channels: 3, kbps: 200, seconds: 1.7 },
    { name: 'eight-32000', rate: 32000, channels: 8, kbps: 320, seconds: 1.2 },
    { name: 'mono-8000-low', rate: 8000, channels: 1, kbps: 8, seconds: 2.0 },
    { name: 'stereo-2000', rate: 2000, channels: 2, kbps: 16, seconds: 3.0 },
];

for (const shape of shapes) {
    test(`an encoder-made ${shape.name} file decodes to the native PCM`, () => {
        const frames = Math.round(shape.rate * shape.seconds);
        const file = nativeEncode(shape.name, material(frames, shape.rate, shape.channels),
                                  shape.rate, shape.channels, shape.kbps);
        const wasm = wasmDecode(fs.readFileSync(file));
        assert.equal(wasm.info.channels, shape.channels);
        assert.equal(wasm.info.sample_rate, shape.rate);
        assert.equal(wasm.info.total_samples, frames);
        assert.equal(sha256(wasm.pcm), sha256(nativeDecode(file)));
    });

    test(`the module's encoder makes the native encoder's ${shape.name} file`, () => {
        const frames = Math.round(shape.rate * shape.seconds);
        const pcm = material(frames, shape.rate, shape.channels, 3);
        const native = fs.readFileSync(nativeEncode(`${shape.name}-again`, pcm, shape.rate,
                                                    shape.channels, shape.kbps));
        const made = tarqa.encode(pcm, shape.rate, shape.channels, { bitrate_kbps: shape.kbps });
        assert.equal(made.bytes.length, native.length);
        assert.equal(sha256(made.bytes), sha256(native));
        assert.equal(made.result.total_samples, frames);
        assert.equal(made.result.file_size, made.bytes.length);
        assert.equal(wasmDecode(made.bytes).length, frames);
    });
}

test('an encode round-trips: the length, the facts and audio close to the input', () => {
    const rate = 44100, channels = 2, frames = 3 * rate;
    const pcm = material(frames, rate, channels, 5);
    const made = tarqa.encode(pcm, rate, channels, { bitrate_kbps: 192 });
    const back = wasmDecode(made.bytes);
    assert.equal(back.length, frames);
    assert.equal(back.info.channels, channels);
    assert.equal(back.info.sample_rate, rate);
    assert.equal(back.info.file_size, made.bytes.length);
    assert.ok(Math.abs(made.result.bitrate - back.info.bitrate) < 1, `${made.result.bitrate} bit/s`);
    // The decode against the input: a signal-to-noise ratio of a coded
    // signal, far above what a shifted or garbled decode would give.
    const out = new Int16Array(back.pcm.buffer, back.pcm.byteOffset, back.pcm.length / 2);
    let signal = 0, noise = 0;
    for (let i = 0; i < pcm.length; ++i) {
        signal += pcm[i] * pcm[i];
        noise += (pcm[i] - out[i]) ** 2;
    }
    const snr = 10 * Math.log10(signal / noise);
    assert.ok(snr > 12, `SNR ${snr.toFixed(1)} dB`);
});

test('float input, quality and the default quality encode as the library says', () => {
    const rate = 32000, channels = 1, frames = rate;
    const pcm = material(frames, rate, channels, 9);
    const floats = Float32Array.from(pcm, (v) => v / 32768);
    const bySamples = tarqa.encode(pcm, rate, channels, { quality: 7 });
    assert.equal(sha256(tarqa.encode(floats, rate, channels, { quality: 7 }).bytes),
                 sha256(bySamples.bytes), 'floats times 32768 are the same samples');
    const low = tarqa.encode(pcm, rate, channels, { quality: 1 });
    assert.ok(low.bytes.length < bySamples.bytes.length, 'a lower quality makes a smaller file');
    const byDefault = tarqa.encode(pcm, rate, channels);
    assert.equal(sha256(byDefault.bytes), sha256(tarqa.encode(pcm, rate, channels, { quality: 5 }).bytes));
});

test('encode refusals carry the library\'s codes', () => {
    const pcm = material(1000, 8000, 2);
    const cases = [
        { name: 'nine channels', call: () => tarqa.encode(new Int16Array(900), 8000, 9), code: -10 },
        { name: 'rate 0', call: () => tarqa.encode(pcm, 0, 2), code: -10 },
        { name: 'quality 11', call: () => tarqa.encode(pcm, 8000, 2, { quality: 11 }), code: -10 },
        { name: 'no frames', call: () => tarqa.encode(new Int16Array(0), 8000, 2), code: -12 },
        { name: 'a partial frame', call: () => tarqa.encode(new Int16Array(3), 8000, 2), code: -1 },
        { name: 'not PCM', call: () => tarqa.encode([1, 2], 8000, 2), code: -1 },
    ];
    for (const c of cases) {
        assert.throws(c.call, (e) => e instanceof TarqaError && e.code === c.code, c.name);
    }
});

test('a damaged file decodes to the native PCM and reports its losses', () => {
    const bytes = Buffer.from(fs.readFileSync(samplePath));
    const file = tarqa.open(bytes);
    const blocks = file.blocks();
    file.close();
    // Break the sync word of block 40 and scribble over the middle of block 90.
    bytes[blocks[40].offset] ^= 0xff;
    for (let i = 8; i < 40; ++i) bytes[blocks[90].offset + i] = (i * 37) & 0xff;
    const damaged = path.join(scratch, 'damaged.tarqa');
    fs.writeFileSync(damaged, bytes);
    const wasm = wasmDecode(bytes);
    assert.equal(sha256(wasm.pcm), sha256(nativeDecode(damaged)));
    // Without the sync word behind it block 39 is no longer framed: the
    // loss starts there, and so does the walk's first damaged stretch, which
    // ends where block 41 is framed again.
    assert.ok(wasm.losses.length >= 1, 'a loss is reported');
    assert.equal(wasm.losses[0].block, 39);
    assert.equal(wasm.losses[0].byte_offset, blocks[39].offset);
    const walked = tarqa.open(bytes);
    const damagedStretches = walked.blocks().filter((b) => b.damaged);
    walked.close();
    assert.equal(damagedStretches[0].offset, blocks[39].offset);
    assert.equal(damagedStretches[0].offset + damagedStretches[0].bytes, blocks[41].offset);
});

test('the block walk covers the file and matches the header', () => {
    const bytes = fs.readFileSync(samplePath);
    const file = tarqa.open(bytes);
    const blocks = file.blocks();
    const ends = file.seekEnds();
    const first = 24 + 2 * file.info.seek_entries;
    assert.equal(blocks[0].offset, first);
    let offset = first;
    for (const b of blocks) {
        assert.equal(b.offset, offset);
        assert.equal(b.damaged, false);
        offset += b.bytes;
    }
    assert.equal(offset, bytes.length);
    assert.equal(Math.max(...blocks.map((b) => b.bytes)), file.info.largest_block);
    assert.equal(blocks.length, Math.ceil(file.length / file.info.block_frames));
    assert.equal(ends.length, file.info.seek_entries);
    const starts = new Set(blocks.map((b) => b.offset).concat([bytes.length]));
    for (const end of ends) assert.ok(starts.has(end), `stretch end ${end} is a block start`);
    file.close();
});

test('seeks land on the exact frame', () => {
    const bytes = fs.readFileSync(samplePath);
    const whole = wasmDecode(bytes);
    const channels = whole.info.channels;
    const all = new Int16Array(whole.pcm.buffer, whole.pcm.byteOffset, whole.pcm.length / 2);
    const file = tarqa.open(bytes);
    const n = file.length;
    const b = file.info.block_frames;
    const span = 3000;
    // Block boundaries and their neighbours, the start, the middle, backward
    // and forward jumps, the end and beyond.
    const targets = [0, 1, b - 1, b, b + 1, 5 * b + 17, Math.floor(n / 2), 3, n - 1 - span,
                     n - 5, 77 * b, 2 * b - 1, n, n + 1000];
    for (const target of targets) {
        file.seek(target);
        const at = Math.min(target, n);
        assert.equal(file.tell(), at, `tell after seek ${target}`);
        const got = file.read(span);
        const want = all.subarray(at * channels, Math.min(n, at + span) * channels);
        assert.equal(got.length, want.length, `frames after seek ${target}`);
        assert.ok(Buffer.from(got.buffer).equals(
            Buffer.from(want.buffer, want.byteOffset, want.byteLength)), `PCM after seek ${target}`);
    }
    file.close();
});

test('what is not a container is refused with the library\'s code', () => {
    const sample = fs.readFileSync(samplePath);
    const cases = [
        { name: 'a WAV header', bytes: Buffer.from('RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00'.padEnd(64, '\0')),
          code: TARQA_ERR_NOT_TARQA },
        { name: 'empty', bytes: Buffer.alloc(0), code: TARQA_ERR_TRUNCATED },
        { name: 'the header cut short', bytes: sample.subarray(0, 10), code: TARQA_ERR_TRUNCATED },
        { name: 'the seek table cut short', bytes: sample.subarray(0, 100), code: TARQA_ERR_TRUNCATED },
    ];
    for (const c of cases) {
        assert.throws(() => tarqa.open(c.bytes), (e) => {
            assert.ok(e instanceof TarqaError, c.name);
            assert.equal(e.code, c.code, c.name);
            assert.equal(e.message, tarqa.strerror(c.code));
            return true;
        });
    }
});
