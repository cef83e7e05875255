// The page's own pieces that need no browser: the WAV reader and writer,
// the streaming SHA-256 behind the page's PCM hash, the spectrogram columns.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { test } from 'node:test';

import { Sha256 } from '../../web/sha256.js';
import { BINS, spectrumColumns } from '../../web/spectrum.js';
import { parseWav, wavFromChunks } from '../../web/wav.js';

// A WAV file from its chunks: [id, bytes] pairs behind RIFF/WAVE.
function riff(chunks) {
    const parts = chunks.map(([id, body]) => {
        const b = Buffer.from(body);
        const head = Buffer.alloc(8);
        head.write(id, 0, 'latin1');
        head.writeUInt32LE(b.length, 4);
        return Buffer.concat([head, b, Buffer.alloc(b.length & 1)]);
    });
    const all = Buffer.concat(parts);
    const head = Buffer.alloc(12);
    head.write('RIFF', 0, 'latin1');
    head.writeUInt32LE(4 + all.length, 4);
    head.write('WAVE', 8, 'latin1');
    const out = Buffer.concat([head, all]);
    return out.buffer.slice(out.byteOffset, out.byteOffset + out.length);
}

function fmt(code, channels, rate, bits, extensibleCode = null) {
    const b = Buffer.alloc(extensibleCode === null ? 16 : 40);
    b.writeUInt16LE(extensibleCode === null ? code : 0xfffe, 0);
    b.writeUInt16LE(channels, 2);
    b.writeUInt32LE(rate, 4);
    b.writeUInt32LE(rate * channels * bits / 8, 8);
    b.writeUInt16LE(channels * bits / 8, 12);
    b.writeUInt16LE(bits, 14);
    if (extensibleCode !== null) {
        b.writeUInt16LE(22, 16);
        b.writeUInt16LE(extensibleCode, 24);
    }
    return b;
}

// The same five 16-bit values written in each sample format.
const values = [0, 1, -1, 32767, -32768];
const encodings = [
    { name: '16-bit', code: 1, bits: 16, write: (v) => { const b = Buffer.alloc(2); b.writeInt16LE(v); return b; } },
    { name: '24-bit', code: 1, bits: 24, write: (v) => { const b = Buffer.alloc(3); b.writeIntLE(v * 256, 0, 3); return b; } },
    { name: '32-bit', code: 1, bits: 32, write: (v) => { const b = Buffer.alloc(4); b.writeInt32LE(v * 65536); return b; } },
    { name: 'float', code: 3, bits: 32, write: (v) => { const b = Buffer.alloc(4); b.writeFloatLE(v / 32768); return b; } },
    { name: 'extensible 16-bit', code: 1, bits: 16, extensible: true,
      write: (v) => { const b = Buffer.alloc(2); b.writeInt16LE(v); return b; } },
];

test('WAV samples of each format read as 16-bit', () => {
    for (const e of encodings) {
        const data = Buffer.concat(values.map(e.write));
        const file = riff([['fmt ', fmt(e.code, 1, 22050, e.bits, e.extensible ? e.code : null)],
                           ['LIST', Buffer.from('odd')], ['data', data]]);
        const wav = parseWav(file);
        assert.equal(wav.rate, 22050, e.name);
        assert.equal(wav.channels, 1, e.name);
        assert.deepEqual(Array.from(wav.pcm), values, e.name);
    }
});

test('8-bit WAV samples centre on 128', () => {
    const wav = parseWav(riff([['fmt ', fmt(1, 2, 8000, 8)], ['data', Buffer.from([128, 0, 255, 129])]]));
    assert.deepEqual(Array.from(wav.pcm), [0, -32768, 32512, 256]);
});

test('wider samples round to 16 bits and clip', () => {
    const int24 = Buffer.alloc(6);
    int24.writeIntLE(0x7fffff, 0, 3);  // rounds past 32767: clipped
    int24.writeIntLE(-129, 3, 3);      // -0.504 of a step: rounds to -1
    const floats = Buffer.alloc(8);
    floats.writeFloatLE(1.5, 0);
    floats.writeFloatLE(-2, 4);
    assert.deepEqual(Array.from(parseWav(riff([['fmt ', fmt(1, 1, 1000, 24)], ['data', int24]])).pcm), [32767, -1]);
    assert.deepEqual(Array.from(parseWav(riff([['fmt ', fmt(3, 1, 1000, 32)], ['data', floats]])).pcm), [32767, -32768]);
});

test('what is not a readable WAV is refused with a reason', () => {
    const bad = [
        [Buffer.from('not a wav at all').buffer, /RIFF/],
        [riff([['data', Buffer.alloc(4)]]), /format chunk/],
        [riff([['fmt ', fmt(1, 1, 8000, 16)]]), /data chunk/],
        [riff([['fmt ', fmt(2, 1, 8000, 4)], ['data', Buffer.alloc(4)]]), /not supported/],
        [riff([['fmt ', Buffer.concat([fmt(1, 2, 8000, 16).subarray(0, 12), Buffer.from([2, 0, 16, 0])])],
               ['data', Buffer.alloc(4)]]), /inconsistent/],
    ];
    for (const [file, reason] of bad) assert.throws(() => parseWav(file), reason);
});

test('the WAV writer makes what the reader reads back', async () => {
    const a = Int16Array.from([1, -2, 3, -4]);
    const b = Int16Array.from([32767, -32768]);
    const blob = wavFromChunks([a, b], 2, 44100);
    const bytes = await blob.arrayBuffer();
    assert.equal(bytes.byteLength, 44 + 12);
    const wav = parseWav(bytes);
    assert.equal(wav.rate, 44100);
    assert.equal(wav.channels, 2);
    assert.deepEqual(Array.from(wav.pcm), [1, -2, 3, -4, 32767, -32768]);
});

test('the streaming SHA-256 equals the one-shot digest for any split', () => {
    let seed = 7;
    const random = () => (seed = (Math.imul(seed, 1103515245) + 12345) >>> 0);
    for (const n of [0, 1, 55, 56, 63, 64, 65, 127, 128, 1000, 70000]) {
        const data = crypto.randomBytes(n);
        const h = new Sha256();
        for (let i = 0; i < n;) {
            const k = Math.min(n - i, 1 + (random() % 150));
            h.update(data.subarray(i, i + k));
            i += k;
        }
        assert.equal(h.hex(), crypto.createHash('sha256').update(data).digest('hex'), `${n} bytes`);
    }
});

test('a sine shows in its own band of every spectrogram column', () => {
    const rate = 16000, hz = 3000, length = 16000;
    const columns = spectrumColumns(1, rate, length, 20);
    const pcm = Int16Array.from({ length }, (_, i) => Math.round(16000 * Math.sin((2 * Math.PI * hz * i) / rate)));
    for (let i = 0; i < length; i += 1000) columns.push(pcm.subarray(i, i + 1000));
    const s = columns.finish();
    assert.equal(s.columns, 20);
    const band = Math.floor((hz / (rate / 2)) * BINS);
    for (let c = 0; c < s.columns; ++c) {
        const column = s.levels.subarray(c * BINS, (c + 1) * BINS);
        const loudest = column.indexOf(Math.max(...column));
        assert.ok(Math.abs(loudest - band) <= 1, `column ${c}: band ${loudest}, want ${band}`);
        assert.ok(column[loudest] > column[Math.floor(BINS / 8)] + 60, `column ${c} stands out`);
    }
});
