// The page: opens a dropped or picked file, shows its facts, blocks and
// spectrum, plays it, saves it as WAV, and turns a WAV into a .tarqa. The
// decoding and encoding run in decode_worker.js; this file only draws and
// schedules.
import { drawBlocks, drawSpectrogram } from './draw.js';
import { createPlayer, LOWEST_PLAYABLE_RATE } from './player.js';
import { parseWav } from './wav.js';

const $ = (id) => document.getElementById(id);
const worker = new Worker(new URL('./decode_worker.js', import.meta.url), { type: 'module' });

// What the page has done, for people poking around in the console and for
// the browser test.
const page = {
    state: 'idle',      // idle, opening, ready, failed
    info: null,
    hash: null,         // SHA-256 of the whole decode's 16-bit PCM
    losses: [],
    sourcesStarted: 0,
    firstSoundMs: null, // navigation start to the first source start after a play click
    playClickedMs: null,
    pickedMs: null,     // when the file input delivered the last file
    openedMs: null,     // when the worker had opened it
    lastExport: null,   // the last WAV saved, a Blob
    lastEncode: null,   // the last .tarqa made, a Blob
    message: '',
    // The frame playback is at (or would start from).
    position: () => (current ? current.player.position() : 0),
    playing: () => Boolean(current && current.player.playing),
    ahead: () => (current ? current.player.ahead() : 0),
};
window.tarqaPage = page;

let serial = 0;
const waiting = new Map();
worker.onmessage = (event) => {
    const reply = event.data;
    if (reply.type === 'overview') { showOverview(reply); return; }
    const pending = waiting.get(reply.serial);
    if (!pending) return;
    waiting.delete(reply.serial);
    if (reply.error) pending.reject(Object.assign(new Error(reply.error.message), reply.error));
    else pending.resolve(reply);
};
worker.onerror = (event) => show(`The decoder could not start: ${event.message || 'unknown error'}.`, true);

function call(type, fields = {}, transfer = []) {
    const id = ++serial;
    return new Promise((resolve, reject) => {
        waiting.set(id, { resolve, reject });
        worker.postMessage({ type, serial: id, ...fields }, transfer);
    });
}

function show(text, error = false) {
    const m = $('message');
    m.textContent = text;
    m.hidden = !text;
    m.classList.toggle('error', error);
    page.message = text;
}

const time = (frames, rate) => {
    const s = frames / rate;
    const m = Math.floor(s / 60);
    return `${m}:${(s - 60 * m).toFixed(3).padStart(6, '0')}`;
};
const grouped = (n) => Number(n).toLocaleString('en-US');

let current = null; // {name, info, length, blocks, seekEnds, player, spectrum}

function showInfo(name, reply) {
    const { info, length } = reply;
    const rows = [
        ['channels', 'Channels', info.channels],
        ['sample_rate', 'Sample rate', `${grouped(info.sample_rate)} Hz`],
        ['total_samples', 'Frames', grouped(info.total_samples)],
        ['duration_ms', 'Duration', `${time(info.duration_ms, 1000)} (${grouped(info.duration_ms)} ms)`],
        ['bitrate', 'Bitrate', `${grouped(info.bitrate)} bit/s`],
        ['file_size', 'File size', `${grouped(info.file_size)} bytes`],
        ['largest_block', 'Largest block', `${grouped(info.largest_block)} bytes`],
        ['seek_entries', 'Seek entries', grouped(info.seek_entries)],
        ['block_count', 'Blocks', info.block_count < 0 ? grouped(reply.blocks.filter((b) => !b.damaged).length) + ' (walked)' : grouped(info.block_count)],
        ['block_frames', 'Frames per block', grouped(info.block_frames)],
        ['length', 'Frames delivered', grouped(length)],
        ['version', 'Library', reply.version],
    ];
    const dl = $('info');
    dl.replaceChildren();
    for (const [field, label, value] of rows) {
        const dt = document.createElement('dt');
        dt.textContent = label;
        const dd = document.createElement('dd');
        dd.dataset.field = field;
        dd.dataset.value = field in info ? String(info[field]) : field === 'length' ? String(length) : String(value);
        dd.textContent = value;
        dl.append(dt, dd);
    }
    $('title').textContent = name;
}

function redraw() {
    if (!current) return;
    const played = current.length ? current.player.position() / current.length : 0;
    if (current.spectrum) drawSpectrogram($('spectrogram'), current.spectrum, played);
    drawBlocks($('blocks'), {
        blocks: current.blocks, seekEnds: current.seekEnds,
        lossOffsets: page.losses.map((l) => l.byte_offset),
        fileSize: current.info.file_size, largest: current.info.largest_block,
    });
}

function showOverview(reply) {
    if (!current) return;
    if (reply.error) {
        show(`The file could not be read to its end: ${reply.error.message}.`, true);
        page.state = 'ready';
        return;
    }
    page.hash = reply.hash;
    page.losses = reply.losses;
    current.spectrum = reply.spectrum;
    const damaged = current.blocks.filter((b) => b.damaged);
    const summary = `${grouped(current.blocks.length - damaged.length)} blocks, ` +
        `${grouped(current.seekEnds.length)} seek entries, ` +
        `${damaged.length} damaged stretch${damaged.length === 1 ? '' : 'es'}`;
    $('block-summary').textContent = summary;
    if (reply.losses.length || damaged.length) {
        const where = reply.losses.slice(0, 3).map((l) => `block ${l.block} at byte ${grouped(l.byte_offset)}`).join(', ');
        show(`This file is damaged: decoding lost its way ${reply.losses.length} ` +
             `time${reply.losses.length === 1 ? '' : 's'}${where ? ` (${where}${reply.losses.length > 3 ? ', …' : ''})` : ''}. ` +
             'The rest of it plays and exports.', true);
    }
    redraw();
    page.state = 'ready';
}

async function openTarqa(name, bytes) {
    if (current) current.player.close();
    current = null;
    page.state = 'opening';
    page.hash = null;
    page.losses = [];
    page.info = null;
    $('player').hidden = true;
    $('convert').hidden = true;
    show('');
    let reply;
    try {
        reply = await call('open', { bytes }, [bytes]);
    } catch (error) {
        page.state = 'failed';
        const why = error.code === -3 ? 'it does not start with a tarqa header'
            : error.code === -4 ? 'it ends inside its header or seek table (the file is cut short)'
            : error.message;
        show(`"${name}" cannot be opened as a tarqa file: ${why}.`, true);
        return;
    }
    const { info, length } = reply;
    page.openedMs = performance.now();
    page.info = info;
    const player = createPlayer({
        rate: info.sample_rate, channels: info.channels, length, call,
        onSourceStart: () => {
            page.sourcesStarted += 1;
            if (page.firstSoundMs === null && page.playClickedMs !== null) page.firstSoundMs = performance.now();
        },
        onEnd: () => { $('play').textContent = 'Play'; },
    });
    current = { name, info, length, blocks: reply.blocks, seekEnds: reply.seekEnds, player, spectrum: null };
    showInfo(name, reply);
    $('player').hidden = false;
    $('export').disabled = false;
    const playable = info.sample_rate >= LOWEST_PLAYABLE_RATE;
    $('play').disabled = !playable;
    $('play').textContent = 'Play';
    if (!playable) {
        show(`This file's sample rate is ${grouped(info.sample_rate)} Hz; browsers play ${grouped(LOWEST_PLAYABLE_RATE)} Hz ` +
             'and above, so it cannot be played here. It can still be saved as WAV.');
    }
    updatePosition();
    redraw();
}

function updatePosition() {
    if (!current) return;
    const at = current.player.position();
    $('position').textContent = `${time(at, current.info.sample_rate)} / ${time(current.length, current.info.sample_rate)}`;
    $('progress').style.width = `${current.length ? (100 * at) / current.length : 0}%`;
}

setInterval(() => {
    if (current && current.player.playing) {
        updatePosition();
        redraw();
    }
}, 200);

$('play').addEventListener('click', async () => {
    if (!current) return;
    if (current.player.playing) {
        current.player.pause();
        $('play').textContent = 'Play';
    } else {
        if (page.playClickedMs === null) page.playClickedMs = performance.now();
        $('play').textContent = 'Pause';
        try {
            await current.player.play();
        } catch (error) {
            $('play').textContent = 'Play';
            show(`Playback could not start: ${error.message}.`, true);
        }
    }
    updatePosition();
});

function seekFromClick(event) {
    if (!current) return;
    const box = event.currentTarget.getBoundingClientRect();
    const fraction = Math.max(0, Math.min(1, (event.clientX - box.left) / box.width));
    current.player.seek(Math.floor(fraction * current.length)).then(() => { updatePosition(); redraw(); });
    updatePosition();
    redraw();
}
$('timeline').addEventListener('click', seekFromClick);
$('spectrogram').addEventListener('click', seekFromClick);

function offerDownload(link, blob, name) {
    if (link.href) URL.revokeObjectURL(link.href);
    link.href = URL.createObjectURL(blob);
    link.download = name;
    link.textContent = `${name} (${grouped(blob.size)} bytes)`;
    link.hidden = false;
}

$('export').addEventListener('click', async () => {
    if (!current) return;
    $('export').disabled = true;
    try {
        const reply = await call('export');
        page.lastExport = reply.wav;
        offerDownload($('download'), reply.wav, current.name.replace(/\.tarqa$/i, '') + '.wav');
        $('download').click();
    } catch (error) {
        show(`The WAV could not be made: ${error.message}.`, true);
    } finally {
        $('export').disabled = false;
    }
});

let wav = null;
function openWav(name, bytes) {
    try {
        wav = { name, ...parseWav(bytes) };
    } catch (error) {
        show(`"${name}" cannot be read as WAV: ${error.message}.`, true);
        return;
    }
    show('');
    $('wav-facts').textContent = `${name}: ${wav.channels} channel${wav.channels === 1 ? '' : 's'}, ` +
        `${grouped(wav.rate)} Hz, ${time(wav.pcm.length / wav.channels, wav.rate)}`;
    $('encoded').hidden = true;
    $('convert').hidden = false;
}

$('encode').addEventListener('click', async () => {
    if (!wav) return;
    $('encode').disabled = true;
    show('Converting…');
    try {
        const pcm = wav.pcm.slice();
        const reply = await call('encode', { pcm, rate: wav.rate, channels: wav.channels,
                                             options: { bitrate_kbps: Number($('bitrate').value) } },
                                 [pcm.buffer]);
        const blob = new Blob([reply.bytes], { type: 'application/octet-stream' });
        page.lastEncode = blob;
        offerDownload($('encoded'), blob, wav.name.replace(/\.wav$/i, '') + '.tarqa');
        show(`Made ${grouped(blob.size)} bytes at ${grouped(Math.round(reply.result.bitrate / 1000))} kbit/s.` +
             (reply.result.target_out_of_reach ? ' Even the highest quality stayed below the chosen bitrate.' : ''));
    } catch (error) {
        show(`The conversion failed: ${error.message}.`, true);
    } finally {
        $('encode').disabled = false;
    }
});

async function openFile(file) {
    const bytes = await file.arrayBuffer();
    const head = new Uint8Array(bytes, 0, Math.min(4, bytes.byteLength));
    const riff = String.fromCharCode(...head) === 'RIFF';
    if (riff || /\.wav$/i.test(file.name)) openWav(file.name, bytes);
    else await openTarqa(file.name, bytes);
}

$('picker').addEventListener('change', (event) => {
    const file = event.target.files[0];
    page.pickedMs = performance.now();
    if (file) openFile(file);
    event.target.value = '';
});
const drop = $('drop');
drop.addEventListener('dragover', (event) => { event.preventDefault(); drop.classList.add('over'); });
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    const file = event.dataTransfer.files[0];
    if (file) openFile(file);
});
window.addEventListener('resize', redraw);
