// WAV files: writing 16-bit PCM, and reading the PCM of one as it lies in
// the file (8-, 16-, 24- and 32-bit integer and 32-bit float samples, the
// extensible format included), without resampling.

// A Blob of a canonical 44-byte-header WAV holding the interleaved 16-bit
// chunks.
export function wavFromChunks(chunks, channels, rate) {
    let bytes = 0;
    for (const c of chunks) bytes += c.byteLength;
    const header = new DataView(new ArrayBuffer(44));
    const text = (offset, s) => { for (let i = 0; i < 4; ++i) header.setUint8(offset + i, s.charCodeAt(i)); };
    text(0, 'RIFF');
    header.setUint32(4, 36 + bytes, true);
    text(8, 'WAVE');
    text(12, 'fmt ');
    header.setUint32(16, 16, true);
    header.setUint16(20, 1, true);  // integer PCM
    header.setUint16(22, channels, true);
    header.setUint32(24, rate, true);
    header.setUint32(28, rate * channels * 2, true);
    header.setUint16(32, channels * 2, true);
    header.setUint16(34, 16, true);
    text(36, 'data');
    header.setUint32(40, bytes, true);
    const parts = [header.buffer];
    for (const c of chunks) parts.push(new Uint8Array(c.buffer, c.byteOffset, c.byteLength));
    return new Blob(parts, { type: 'audio/wav' });
}

const FORMAT_PCM = 1;
const FORMAT_FLOAT = 3;
const FORMAT_EXTENSIBLE = 0xfffe;

// The PCM of a WAV file as interleaved 16-bit samples: {pcm, rate,
// channels}. Float samples are scaled by 32768, rounded and clipped; wider
// integers keep their top 16 bits, rounded. Throws an Error with a message
// for the reader when the file is not a WAV it can read.
export function parseWav(arrayBuffer) {
    const view = new DataView(arrayBuffer);
    const tag = (offset) => String.fromCharCode(...new Uint8Array(arrayBuffer, offset, 4));
    if (arrayBuffer.byteLength < 12 || tag(0) !== 'RIFF' || tag(8) !== 'WAVE') {
        throw new Error('not a WAV file (no RIFF/WAVE header)');
    }
    let format = null;
    let data = null;
    for (let offset = 12; offset + 8 <= arrayBuffer.byteLength;) {
        const id = tag(offset);
        const size = view.getUint32(offset + 4, true);
        const body = offset + 8;
        if (id === 'fmt ' && size >= 16) {
            let code = view.getUint16(body, true);
            if (code === FORMAT_EXTENSIBLE && size >= 40) code = view.getUint16(body + 24, true);
            format = { code, channels: view.getUint16(body + 2, true),
                       rate: view.getUint32(body + 4, true),
                       blockAlign: view.getUint16(body + 12, true),
                       bits: view.getUint16(body + 14, true) };
        } else if (id === 'data') {
            data = { offset: body, size: Math.min(size, arrayBuffer.byteLength - body) };
        }
        offset = body + size + (size & 1);
    }
    if (!format) throw new Error('the WAV file has no format chunk');
    if (!data) throw new Error('the WAV file has no data chunk');
    const { code, channels, rate, bits } = format;
    const width = bits / 8;
    const integer = code === FORMAT_PCM && [8, 16, 24, 32].includes(bits);
    const float = code === FORMAT_FLOAT && bits === 32;
    if (!integer && !float) throw new Error(`WAV sample format ${code} with ${bits} bits is not supported`);
    if (channels < 1 || format.blockAlign !== channels * width) throw new Error('the WAV format chunk is inconsistent');
    const count = Math.floor(data.size / format.blockAlign) * channels;
    const pcm = new Int16Array(count);
    const clip = (v) => (v > 32767 ? 32767 : v < -32768 ? -32768 : v);
    for (let i = 0, p = data.offset; i < count; ++i, p += width) {
        let v;
        if (float) v = clip(Math.round(view.getFloat32(p, true) * 32768));
        else if (bits === 8) v = (view.getUint8(p) - 128) << 8;
        else if (bits === 16) v = view.getInt16(p, true);
        else if (bits === 24) v = clip(Math.round(((view.getInt8(p + 2) << 16) | view.getUint16(p, true)) / 256));
        else v = clip(Math.round(view.getInt32(p, true) / 65536));
        pcm[i] = v;
    }
    return { pcm, rate, channels };
}
