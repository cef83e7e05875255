// Playback through Web Audio, fed by the decoding worker a chunk at a time:
// the player keeps AHEAD_SECONDS of audio scheduled as back-to-back buffer
// sources and asks for the next chunk when less remains, so a file is never
// decoded whole into one buffer. Pausing stops the sources and remembers
// the frame; playing (again) seeks the worker's handle to it first, so a
// click on the timeline is one library seek.
const AHEAD_SECONDS = 3;
const CHUNK_SECONDS = 0.5;
const FIRST_CHUNK_SECONDS = 0.1;
const LEAD_SECONDS = 0.05;

// Web Audio refuses contexts below this rate.
export const LOWEST_PLAYABLE_RATE = 3000;

// `call(type, fields)` sends a request to the worker and resolves with its
// reply. `onSourceStart(when)` is told about every source started;
// `onEnd()` when playback reaches the end.
export function createPlayer({ rate, channels, length, call, onSourceStart, onEnd }) {
    // Made at once, so that its start-up is not paid on the first play; it
    // stays suspended until play resumes it (browsers want a gesture). None
    // for a rate Web Audio refuses: such a player only keeps a position.
    const context = rate >= LOWEST_PLAYABLE_RATE
        ? new AudioContext({ sampleRate: rate, latencyHint: 'interactive' }) : null;
    let playing = false;
    let generation = 0;
    let sources = [];
    let startFrame = 0;     // the frame heard at anchorTime
    let anchorTime = 0;     // context time of startFrame
    let scheduledUntil = 0; // context time the scheduled audio runs to
    let decodedTo = 0;      // frame behind the last chunk scheduled
    let reachedEnd = false;
    let pausedFrame = 0;
    let pumping = false;
    let timer = 0;

    function stopSources() {
        for (const s of sources) {
            s.onended = null;
            try { s.stop(); } catch { /* never started */ }
            s.disconnect();
        }
        sources = [];
    }

    function position() {
        if (!playing) return pausedFrame;
        const heard = startFrame + Math.floor((context.currentTime - anchorTime) * rate);
        return Math.max(startFrame, Math.min(heard, decodedTo));
    }

    function schedule(pcm, frames) {
        const buffer = context.createBuffer(channels, frames, rate);
        for (let c = 0; c < channels; ++c) {
            const out = buffer.getChannelData(c);
            for (let f = 0; f < frames; ++f) out[f] = pcm[f * channels + c] / 32768;
        }
        const source = context.createBufferSource();
        source.buffer = buffer;
        source.connect(context.destination);
        const when = Math.max(scheduledUntil, context.currentTime);
        source.start(when);
        source.onended = () => { sources = sources.filter((s) => s !== source); };
        sources.push(source);
        scheduledUntil = when + frames / rate;
        decodedTo += frames;
        onSourceStart(when);
    }

    async function pump() {
        if (pumping) return;
        pumping = true;
        const mine = generation;
        try {
            while (playing && mine === generation && !reachedEnd &&
                   scheduledUntil - context.currentTime < AHEAD_SECONDS) {
                // A short first chunk starts the sound sooner.
                const seconds = decodedTo === startFrame ? FIRST_CHUNK_SECONDS : CHUNK_SECONDS;
                const reply = await call('read', { frames: Math.max(1, Math.round(rate * seconds)) });
                if (mine !== generation || !playing) break;
                const frames = reply.pcm.length / channels;
                if (frames === 0) { reachedEnd = true; break; }
                schedule(reply.pcm, frames);
            }
        } finally {
            pumping = false;
        }
    }

    function tick() {
        if (!playing) return;
        if (reachedEnd && context.currentTime >= scheduledUntil) {
            playing = false;
            pausedFrame = length;
            stopSources();
            onEnd();
            return;
        }
        pump();
    }

    async function play(from = pausedFrame) {
        if (!context) throw new Error(`Web Audio cannot play ${rate} Hz`);
        if (context.state !== 'running') await context.resume();
        const mine = ++generation;
        stopSources();
        if (from >= length) from = 0;
        const reply = await call('seek', { frame: from });
        if (mine !== generation) return;
        playing = true;
        reachedEnd = false;
        startFrame = reply.frame;
        decodedTo = reply.frame;
        anchorTime = context.currentTime + LEAD_SECONDS;
        scheduledUntil = anchorTime;
        clearInterval(timer);
        timer = setInterval(tick, 100);
        await pump();
    }

    function pause() {
        pausedFrame = position();
        playing = false;
        ++generation;
        clearInterval(timer);
        stopSources();
    }

    return {
        play,
        pause,
        get playing() { return playing; },
        position,
        // Frames decoded and scheduled beyond the one being heard.
        ahead: () => (playing ? decodedTo - position() : 0),
        // Moves to `frame`: playing goes on from there, a paused player
        // starts there next time.
        async seek(frame) {
            frame = Math.max(0, Math.min(Math.floor(frame), length));
            if (playing) await play(frame);
            else pausedFrame = frame;
        },
        close() {
            pause();
            if (context) context.close();
        },
    };
}
