// The page's two pictures: the spectrogram columns and the block strip.

// Sizes a canvas's backing store to its shown size, for sharp lines.
function fit(canvas, cssHeight) {
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
    const height = Math.max(1, Math.round(cssHeight * ratio));
    if (canvas.width !== width) canvas.width = width;
    if (canvas.height !== height) canvas.height = height;
    return canvas.getContext('2d');
}

// A dark-to-bright palette for levels 0..255.
function colour(level) {
    const t = level / 255;
    const r = Math.round(255 * Math.min(1, Math.max(0, 1.8 * t - 0.4)));
    const g = Math.round(255 * Math.min(1, Math.max(0, 2.2 * t - 1.1)));
    const b = Math.round(255 * Math.min(1, Math.max(0, t < 0.5 ? 0.25 + 1.2 * t : 2.2 - 2.6 * t)));
    return [r, g, b];
}

export function drawSpectrogram(canvas, spectrum, played = -1) {
    const g = fit(canvas, 128);
    const { columns, bins, levels } = spectrum;
    const image = g.createImageData(columns, bins);
    for (let x = 0; x < columns; ++x) {
        for (let b = 0; b < bins; ++b) {
            const [r, gg, bb] = colour(levels[x * bins + b]);
            const p = 4 * ((bins - 1 - b) * columns + x);
            image.data[p] = r; image.data[p + 1] = gg; image.data[p + 2] = bb; image.data[p + 3] = 255;
        }
    }
    // Scaled onto the canvas through a bitmap of the columns.
    const sheet = new OffscreenCanvas(columns, bins);
    sheet.getContext('2d').putImageData(image, 0, 0);
    g.imageSmoothingEnabled = false;
    g.drawImage(sheet, 0, 0, canvas.width, canvas.height);
    if (played >= 0) {
        g.fillStyle = 'rgba(255,255,255,0.85)';
        g.fillRect(Math.round(played * canvas.width), 0, Math.max(1, window.devicePixelRatio || 1), canvas.height);
    }
}

// Blocks along the file's bytes: each a bar as high as its size against the
// largest, seek-table stretch ends as ticks on top, damaged stretches and
// blocks where a loss began in red.
export function drawBlocks(canvas, { blocks, seekEnds, lossOffsets, fileSize, largest }) {
    const g = fit(canvas, 80);
    const style = getComputedStyle(document.documentElement);
    const w = canvas.width, h = canvas.height;
    const first = blocks.length ? blocks[0].offset : 0;
    const span = Math.max(1, fileSize - first);
    const x = (offset) => ((offset - first) / span) * w;
    g.clearRect(0, 0, w, h);
    const top = 10 * (window.devicePixelRatio || 1);
    const lost = new Set();
    for (const offset of lossOffsets) {
        const i = blocks.findIndex((b) => offset >= b.offset && offset < b.offset + b.bytes);
        if (i >= 0) lost.add(i);
    }
    blocks.forEach((b, i) => {
        const x0 = x(b.offset), x1 = Math.max(x0 + 1, x(b.offset + b.bytes) - (w / blocks.length > 3 ? 1 : 0));
        const bad = b.damaged || lost.has(i);
        const height = bad ? h - top : Math.max(2, ((h - top) * b.bytes) / Math.max(1, largest));
        g.fillStyle = style.getPropertyValue(bad ? '--bad' : '--accent');
        g.fillRect(x0, h - height, x1 - x0, height);
    });
    g.fillStyle = style.getPropertyValue('--seek');
    for (const end of seekEnds) g.fillRect(Math.min(w - 1, x(end)), 0, 1, top - 2);
}
