// The WebAssembly decode time of one file, the same loop in node and in a
// browser: one warm-up decode, then `rounds` timed ones; the median seconds
// and the same checksum as web_native_decode_bench. Reads of 8192 frames go
// into one reused array, as a player or converter streaming the PCM does
// (and as the native bench reuses its buffer).
export function timeDecode(tarqa, bytes, rounds) {
    const decode = () => {
        const file = tarqa.open(bytes);
        const pcm = new Int16Array(8192 * file.info.channels);
        let sum = 0;
        for (;;) {
            const frames = file.readInto(pcm);
            if (frames === 0) break;
            const values = frames * file.info.channels;
            for (let i = 0; i < values; i += 97) sum = (Math.imul(sum, 31) + (pcm[i] & 0xffff)) >>> 0;
        }
        file.close();
        return sum;
    };
    const check = decode();
    const seconds = [];
    for (let r = 0; r < rounds; ++r) {
        const start = performance.now();
        if (decode() !== check) throw new Error('a round decoded other PCM');
        seconds.push((performance.now() - start) / 1000);
    }
    seconds.sort((a, b) => a - b);
    return { median: seconds[Math.floor(rounds / 2)], checksum: check.toString() };
}
