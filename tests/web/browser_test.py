#!/usr/bin/python3
"""The page in a real browser: Debian's headless Chromium driven through
chromedriver with selenium, the page served from 127.0.0.1.

    tests/web/browser_test.py [--native-bin DIR] [--out DIR]

Opens the bundled sample through the file input and checks the facts shown
against the native command's, the page's PCM hash against the native
library's decode, a scripted play that starts a source and moves on, a click
on the timeline that seeks, the saved WAV's bytes, that both canvases hold a
picture, the messages for a damaged file, a file that is no container and a
rate Web Audio cannot play, a WAV made into a .tarqa at a chosen bitrate
(the native encoder's bytes), and that nothing is wider than a phone's
screen.
Saves screenshots at 1280 and 390 px width in the output folder and logs the
first-sound time (navigation start to the first source start after the play
click). Prints one line per check and a summary; exits non-zero when any
check fails.
"""
import argparse
import hashlib
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
CHROMIUM = '/usr/bin/chromium'
CHROMEDRIVER = '/usr/bin/chromedriver'
WAIT_SECONDS = 30

results = []


def check(name, ok, detail=''):
    results.append((name, bool(ok)))
    print(f"{'ok  ' if ok else 'FAIL'} {name}{': ' + detail if detail and not ok else ''}", flush=True)
    return ok


def native_pcm(native_bin, path, scratch):
    out = os.path.join(scratch, os.path.basename(path) + '.raw')
    subprocess.run([os.path.join(native_bin, 'tarqa_decode_raw'), path, out], check=True,
                   capture_output=True)
    with open(out, 'rb') as f:
        return f.read()


def native_info(native_bin, path):
    out = subprocess.run([os.path.join(native_bin, 'tarqa'), 'info', '--json', path], check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out)


def wav_bytes(pcm, channels, rate):
    header = struct.pack('<4sI4s4sIHHIIHH4sI', b'RIFF', 36 + len(pcm), b'WAVE', b'fmt ', 16, 1,
                         channels, rate, rate * channels * 2, channels * 2, 16, b'data', len(pcm))
    return header + pcm


def start_server():
    server = subprocess.Popen([os.path.join(ROOT, 'scripts', 'web-serve'), '0', '--seconds', '900'],
                              stdout=subprocess.PIPE, text=True)
    line = server.stdout.readline().strip()
    if not line.startswith('serving '):
        server.kill()
        raise RuntimeError(f'web-serve printed {line!r}')
    return server, line.split(' ', 1)[1]


def make_driver(profile, downloads):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ['--headless=new', '--disable-dev-shm-usage',
                 '--autoplay-policy=no-user-gesture-required', '--disable-gpu', '--no-first-run',
                 '--disable-background-networking', '--disable-component-update', '--disable-sync',
                 f'--user-data-dir={profile}', '--window-size=1280,1000']:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument('--no-sandbox')
    options.add_experimental_option('prefs', {'download.default_directory': downloads,
                                              'download.prompt_for_download': False})
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.set_script_timeout(WAIT_SECONDS)
    return driver


def wait_for(driver, script, what):
    try:
        return WebDriverWait(driver, WAIT_SECONDS).until(lambda d: d.execute_script(script))
    except TimeoutException:
        check(what, False, 'timed out')
        return None


def open_file(driver, path):
    driver.execute_script('window.tarqaPage.state = "picking";')
    driver.find_element(By.ID, 'picker').send_keys(path)
    return wait_for(driver, 'const s = window.tarqaPage.state; return s === "ready" || s === "failed" ? s : null;',
                    f'{os.path.basename(path)} opens')


# Pixels that are not the canvas's background colour, and distinct colours,
# of a canvas's backing store.
CANVAS_STATS = '''
const c = document.getElementById(arguments[0]);
const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
const colours = new Set();
let painted = 0, red = 0;
for (let i = 0; i < d.length; i += 4) {
  const key = (d[i] << 16) | (d[i + 1] << 8) | d[i + 2];
  colours.add(key);
  if (d[i + 3] && key !== 0x10141c && key !== 0) painted++;
  if (d[i] > 180 && d[i + 1] < 90 && d[i + 2] < 80 && d[i + 3]) red++;
}
return {painted, red, colours: colours.size, total: d.length / 4};
'''

PLAY_WHEN_ENABLED = '''
const button = document.getElementById('play');
new MutationObserver((changes, observer) => {
  if (!button.disabled && window.tarqaPage.info) { observer.disconnect(); button.click(); }
}).observe(button, {attributes: true});
'''

BLOB_SHA256 = '''
const done = arguments[arguments.length - 1];
window.tarqaPage[arguments[0]].arrayBuffer()
  .then((b) => crypto.subtle.digest('SHA-256', b))
  .then((h) => done(Array.from(new Uint8Array(h), (x) => x.toString(16).padStart(2, '0')).join('')))
  .catch((e) => done('error ' + e));
'''


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--native-bin', default=os.environ.get('TARQA_NATIVE_BIN',
                                                               os.path.join(ROOT, 'build/dev/bin')))
    parser.add_argument('--out', default=os.path.join(ROOT, 'build/web'))
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    scratch = tempfile.mkdtemp(prefix=f'tarqa-browser-{os.getpid()}-')
    profile = os.path.join(scratch, 'profile')
    downloads = os.path.join(scratch, 'downloads')
    os.makedirs(downloads)

    # The inputs: the sample, a damaged copy (a sync word broken, a payload
    # scribbled over), a file that is no container, a 2000 Hz file.
    sample = os.path.join(scratch, 'sample.tarqa')
    shutil.copy(os.path.join(ROOT, 'examples', 'sample.tarqa'), sample)
    with open(sample, 'rb') as f:
        data = bytearray(f.read())
    damaged = os.path.join(scratch, 'damaged.tarqa')
    for offset in (25598, 50000, 50001, 50002):  # block 40's sync word, bytes inside a later block
        data[offset] ^= 0xA5
    with open(damaged, 'wb') as f:
        f.write(data)
    junk = os.path.join(scratch, 'notes.tarqa')
    with open(junk, 'wb') as f:
        f.write(b'These are notes, not audio.\n' * 20)
    low_raw = os.path.join(scratch, 'low.raw')
    with open(low_raw, 'wb') as f:
        f.write(struct.pack('<4000h', *[(i * 97) % 20000 - 10000 for i in range(4000)]))
    low = os.path.join(scratch, 'low-2000.tarqa')
    subprocess.run([os.path.join(args.native_bin, 'tarqa'), 'encode', low_raw, '--raw', '--rate', '2000',
                    '--channels', '2', '-o', low, '-f', '-q'], check=True)

    # A 16-bit stereo WAV at 32000 Hz with a LIST chunk before its data, and
    # the native encoder's file of the same samples at 96 kbit/s.
    rate, frames = 32000, 48000
    samples = [int(9000 * math.sin(2 * math.pi * (440 + 220 * c) * i / rate)) for i in range(frames) for c in range(2)]
    raw = struct.pack(f'<{len(samples)}h', *samples)
    wav_in = os.path.join(scratch, 'tone.wav')
    with open(wav_in, 'wb') as f:
        fmt = struct.pack('<HHIIHH', 1, 2, rate, rate * 4, 4, 16)
        body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'LIST' + struct.pack('<I', 4) + b'INFO' + \
            b'data' + struct.pack('<I', len(raw)) + raw
        f.write(b'RIFF' + struct.pack('<I', len(body)) + body)
    tone_raw = os.path.join(scratch, 'tone.raw')
    with open(tone_raw, 'wb') as f:
        f.write(raw)
    wav_native = os.path.join(scratch, 'tone-native.tarqa')
    subprocess.run([os.path.join(args.native_bin, 'tarqa'), 'encode', tone_raw, '--raw', '--rate', str(rate),
                    '--channels', '2', '--bitrate', '96', '-o', wav_native, '-f', '-q'], check=True)

    sample_pcm = native_pcm(args.native_bin, sample, scratch)
    facts = native_info(args.native_bin, sample)

    server, address = start_server()
    driver = None
    try:
        driver = make_driver(profile, downloads)

        # First sound: a fresh navigation, the sample picked, play clicked
        # as soon as the button is there.
        driver.get(address)
        # The click comes from the page itself the moment the button is
        # enabled, so no driver round trip or polling delay counts.
        driver.execute_script(PLAY_WHEN_ENABLED)
        driver.find_element(By.ID, 'picker').send_keys(sample)
        started = wait_for(driver, 'return window.tarqaPage.firstSoundMs !== null;', 'play starts a source')
        check('play starts a source', started and driver.execute_script('return window.tarqaPage.sourcesStarted;') >= 1)
        picked, opened, clicked, first_sound = driver.execute_script(
            'const p = window.tarqaPage; return [p.pickedMs, p.openedMs, p.playClickedMs, p.firstSoundMs];')
        if first_sound is not None:
            print(f'first sound: {first_sound:.1f} ms after navigation start (file picked at {picked:.1f} ms, '
                  f'opened at {opened:.1f} ms, play clicked at {clicked:.1f} ms, '
                  f'first source {first_sound - clicked:.1f} ms after the click)', flush=True)
        driver.find_element(By.ID, 'play').click()

        driver.get(address)
        check('page loads', driver.execute_script('return !!window.tarqaPage;'))

        # The sample through the file input.
        check('sample opens', open_file(driver, sample) == 'ready')
        shown = driver.execute_script(
            'const o = {}; for (const d of document.querySelectorAll("#info dd")) o[d.dataset.field] = d.dataset.value; return o;')
        expected = {'channels': facts['channels'], 'sample_rate': facts['sample_rate'],
                    'total_samples': facts['samples'], 'file_size': facts['file_size'],
                    'largest_block': facts['largest_block'], 'seek_entries': facts['seek_entries'],
                    'duration_ms': round(facts['duration'] * 1000), 'length': facts['samples']}
        for field, value in expected.items():
            check(f'info field {field}', shown.get(field) == str(value), f'{shown.get(field)} != {value}')
        summary = driver.find_element(By.ID, 'block-summary').text
        check('block summary counts the blocks', summary.startswith(f"{facts['blocks']} blocks"), summary)
        page_hash = driver.execute_script('return window.tarqaPage.hash;')
        check('decoded PCM hash is the native one', page_hash == hashlib.sha256(sample_pcm).hexdigest(),
              f'{page_hash}')

        spectrum = driver.execute_script(CANVAS_STATS, 'spectrogram')
        check('spectrogram is drawn', spectrum['painted'] > 0.3 * spectrum['total'] and spectrum['colours'] > 32,
              str(spectrum))
        strip = driver.execute_script(CANVAS_STATS, 'blocks')
        check('block strip is drawn', strip['painted'] > 0.05 * strip['total'] and strip['colours'] > 2, str(strip))
        check('block strip of an intact file has no damage colour', strip['red'] == 0, str(strip))

        # Screenshots at desktop and phone widths, and nothing wider than the phone.
        driver.save_screenshot(os.path.join(args.out, 'screenshot-1280.png'))
        driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                               {'width': 390, 'height': 844, 'deviceScaleFactor': 2, 'mobile': True})
        time.sleep(0.3)
        driver.execute_script('window.dispatchEvent(new Event("resize"));')
        width = driver.execute_script('return [document.documentElement.scrollWidth, window.innerWidth];')
        check('page fits a 390 px phone width', width[0] <= width[1], str(width))
        driver.save_screenshot(os.path.join(args.out, 'screenshot-390.png'))
        driver.execute_cdp_cmd('Emulation.clearDeviceMetricsOverride', {})

        # A scripted play: sources start and the position moves on.
        driver.find_element(By.ID, 'play').click()
        wait_for(driver, 'return window.tarqaPage.sourcesStarted > 0;', 'play starts sources')
        moved = wait_for(driver, 'return window.tarqaPage.position() > 0.3 * 44100;', 'position moves on while playing')
        check('position moves on while playing', moved)
        # Only a few seconds are decoded ahead of what is heard, never the whole file.
        ahead = driver.execute_script('return window.tarqaPage.ahead();')
        check('a few seconds decoded ahead', 0 < ahead <= 4 * 44100, str(ahead))

        # A click at three quarters of the timeline seeks there.
        timeline = driver.find_element(By.ID, 'timeline')
        box = driver.execute_script('const r = arguments[0].getBoundingClientRect(); return [r.width, r.height];', timeline)
        ActionChains(driver).move_to_element_with_offset(timeline, int(box[0] * 0.25), 0).click().perform()
        length = facts['samples']
        target = 0.75 * length
        landed = wait_for(driver, f'const p = window.tarqaPage.position(); return p >= {target - 0.02 * length} && p < {target + 2 * 44100};',
                          'timeline click seeks')
        check('timeline click seeks', landed, str(driver.execute_script('return window.tarqaPage.position();')))
        driver.find_element(By.ID, 'play').click()
        check('pause stops playback', not driver.execute_script('return window.tarqaPage.playing();'))

        # The WAV export: the native PCM behind a 44-byte header.
        expected_wav = wav_bytes(sample_pcm, facts['channels'], facts['sample_rate'])
        driver.find_element(By.ID, 'export').click()
        if wait_for(driver, 'return window.tarqaPage.lastExport !== null;', 'WAV export made'):
            got = driver.execute_async_script(BLOB_SHA256, 'lastExport')
            check('WAV export bytes', got == hashlib.sha256(expected_wav).hexdigest(), got)
            saved = os.path.join(downloads, 'sample.wav')
            for _ in range(100):
                if os.path.exists(saved) and os.path.getsize(saved) == len(expected_wav):
                    break
                time.sleep(0.1)
            ok = os.path.exists(saved) and open(saved, 'rb').read() == expected_wav
            check('WAV download on disk', ok)

        # A damaged file: the message, the same PCM as the native decode, red in the strip.
        check('damaged file opens', open_file(driver, damaged) == 'ready')
        message = driver.find_element(By.ID, 'message').text
        check('damaged file message', 'damaged' in message and 'block' in message, message)
        damaged_hash = driver.execute_script('return window.tarqaPage.hash;')
        check('damaged file PCM hash is the native one',
              damaged_hash == hashlib.sha256(native_pcm(args.native_bin, damaged, scratch)).hexdigest())
        strip = driver.execute_script(CANVAS_STATS, 'blocks')
        check('block strip shows the damage', strip['red'] > 0, str(strip))

        # No container at all.
        check('non-container is refused', open_file(driver, junk) == 'failed')
        message = driver.find_element(By.ID, 'message').text
        check('non-container message', 'cannot be opened as a tarqa file' in message and 'header' in message, message)

        # A rate Web Audio refuses: a message, no play button, export still there.
        check('2000 Hz file opens', open_file(driver, low) == 'ready')
        message = driver.find_element(By.ID, 'message').text
        check('low rate message', '3,000 Hz' in message and 'WAV' in message, message)
        check('low rate file cannot be played', not driver.find_element(By.ID, 'play').is_enabled())
        check('low rate file can be exported', driver.find_element(By.ID, 'export').is_enabled())

        # A WAV made into a .tarqa at a chosen bitrate: the native encoder's bytes.
        driver.execute_script('window.tarqaPage.lastEncode = null;')
        driver.find_element(By.ID, 'picker').send_keys(wav_in)
        shown = wait_for(driver, 'return !document.getElementById("convert").hidden;', 'WAV opens for converting')
        check('WAV opens for converting', shown)
        facts_text = driver.find_element(By.ID, 'wav-facts').text
        check('WAV facts', '2 channels' in facts_text and '32,000 Hz' in facts_text, facts_text)
        driver.execute_script('const s = document.getElementById("bitrate"); s.value = "96";')
        driver.find_element(By.ID, 'encode').click()
        if wait_for(driver, 'return window.tarqaPage.lastEncode !== null;', 'WAV converted'):
            got = driver.execute_async_script(BLOB_SHA256, 'lastEncode')
            with open(wav_native, 'rb') as f:
                want = hashlib.sha256(f.read()).hexdigest()
            check('converted file is the native encoder\'s', got == want, got)
            message = driver.find_element(By.ID, 'message').text
            check('conversion message', message.startswith('Made ') and 'kbit/s' in message, message)

        severe = [e for e in driver.get_log('browser') if e['level'] == 'SEVERE']
        check('no errors in the browser console', not severe, '; '.join(e['message'] for e in severe))
    finally:
        if driver:
            driver.quit()
        server.terminate()
        server.wait(timeout=10)
        shutil.rmtree(scratch, ignore_errors=True)

    failed = [name for name, ok in results if not ok]
    print(f'browser test: {len(results)} checks, {len(failed)} failed')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
