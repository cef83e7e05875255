#!/usr/bin/python3
"""bench/web/browser_bench.py FILE ROUNDS: the module's decode time in
headless Chromium (Debian's chromium and chromedriver through selenium),
the page bench/web/bench.html served from 127.0.0.1 with the repository as
its root. FILE must lie inside the repository. Prints the median seconds."""
import os
import subprocess
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))


def main():
    path, rounds = os.path.abspath(sys.argv[1]), int(sys.argv[2]) if len(sys.argv) > 2 else 9
    server = subprocess.Popen([os.path.join(ROOT, 'scripts', 'web-serve'), '0', '--root', ROOT,
                               '--seconds', '600'], stdout=subprocess.PIPE, text=True)
    address = server.stdout.readline().strip().split(' ', 1)[1]
    profile = tempfile.mkdtemp(prefix=f'tarqa-bench-{os.getpid()}-')
    options = webdriver.ChromeOptions()
    options.binary_location = '/usr/bin/chromium'
    for flag in ['--headless=new', '--disable-dev-shm-usage', '--disable-gpu', '--no-first-run',
                 '--disable-background-networking', '--disable-component-update', '--disable-sync',
                 f'--user-data-dir={profile}']:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument('--no-sandbox')
    driver = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)
    try:
        relative = os.path.relpath(path, ROOT)
        driver.get(f'{address}bench/web/bench.html?file=/{relative}&rounds={rounds}')
        result = WebDriverWait(driver, 500).until(lambda d: d.execute_script('return window.benchResult;'))
    finally:
        driver.quit()
        server.terminate()
        server.wait(timeout=10)
        subprocess.run(['rm', '-rf', profile])
    if 'error' in result:
        print(f"browser bench: {result['error']}", file=sys.stderr)
        return 1
    print(f"chromium median: {result['median']:.6f} s over {rounds} rounds (checksum {result['checksum']})")
    return 0


if __name__ == '__main__':
    sys.exit(main())
