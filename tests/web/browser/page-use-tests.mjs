// The page as people use it, in chromium: on a phone, with the keyboard
// alone, with a playlist, from a share link, offline through the service
// worker, and opened as a file. run-browser-tests.mjs runs each with its
// helpers (the server's base address, the browser, the problem list that
// fails the run on any console error, and check).
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

/**
 * @typedef {object} Harness
 * @property {import('puppeteer-core').Browser} browser
 * @property {string} base
 * @property {string[]} problems
 * @property {string} siteRoot
 * @property {string} workDir
 * @property {(condition: boolean, what: string) => void} check
 * @property {(path: string, viewport?: object) => Promise<import('puppeteer-core').Page>} open
 * @property {(page: import('puppeteer-core').Page) => Promise<void>} waitForWhirl
 */

const settingsText = (page) => page.evaluate(() => localStorage.getItem('gridwhirl.settings') ?? '');
const messageOf = (page) =>
  page.evaluate(() => (document.getElementById('message').hidden ? null : document.getElementById('message').textContent));

// The boxes of every control shown in the toolbar (and the settings panel,
// when open) that do not lie wholly inside the viewport.
function boxesOutside(page) {
  return page.evaluate(() => {
    const outside = [];
    const controls = document.querySelectorAll('#toolbar button, #toolbar audio, #toolbar #track, #settings:not([hidden]) input, #settings:not([hidden]) button');
    for (const control of controls) {
      const box = control.getBoundingClientRect();
      if (box.width === 0 && box.height === 0) continue; // not shown
      if (box.left < 0 || box.top < 0 || box.right > innerWidth + 0.5 || box.bottom > innerHeight + 0.5) {
        outside.push(`${control.id || control.textContent.trim()} at ${Math.round(box.left)},${Math.round(box.top)}-${Math.round(box.right)},${Math.round(box.bottom)}`);
      }
    }
    return { outside, counted: controls.length };
  });
}

// Whether previous and next sit either side of the player, on its row.
async function transportRow(page) {
  const transport = await page.evaluate(() =>
    ['previous', 'player', 'next'].map((id) => {
      const box = document.getElementById(id).getBoundingClientRect();
      return { id, top: Math.round(box.top), bottom: Math.round(box.bottom), left: Math.round(box.left), right: Math.round(box.right) };
    }),
  );
  const [previous, player, next] = transport;
  return {
    oneRow: transport.every((box) => box.top < player.bottom && box.bottom > player.top) && previous.right <= player.left && player.right <= next.left,
    boxes: transport.map((b) => `${b.id} ${b.left},${b.top}-${b.right},${b.bottom}`).join('; '),
  };
}

/** @param {Harness} h */
export async function onAPhone(h) {
  // A narrow window with a mouse has the phone's toolbar with smaller buttons.
  for (const width of [320, 390, 430]) {
    const page = await h.open('/index.html', { width, height: 700, deviceScaleFactor: 1 });
    await h.waitForWhirl(page);
    const row = await transportRow(page);
    h.check(row.oneRow, `a window ${width} px wide: previous, the player and next share one row (${row.boxes})`);
    await page.close();
  }
  for (const [width, height] of [[390, 844], [320, 568], [430, 932]]) {
    const page = await h.open('/index.html', { width, height, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
    await h.waitForWhirl(page);
    const toolbar = await boxesOutside(page);
    h.check(toolbar.outside.length === 0, `${width}x${height} at 3x: every toolbar control lies in the viewport (${toolbar.outside.join('; ') || `${toolbar.counted} controls`})`);
    const row = await transportRow(page);
    h.check(row.oneRow, `and previous, the player and next share one row (${row.boxes})`);
    await page.tap('#more');
    const more = await boxesOutside(page);
    const shown = await page.$eval('#record', (record) => record.getBoundingClientRect().height > 0);
    h.check(shown && more.outside.length === 0, `and with "More" open, its buttons too (${more.outside.join('; ') || 'all inside'})`);
    await page.tap('#more');
    await page.tap('#settings-button');
    const panel = await boxesOutside(page);
    h.check(panel.outside.length === 0, `and every settings control, with the panel open (${panel.outside.join('; ') || 'all inside'})`);
    const frame = await page.evaluate(() => globalThis.gridwhirl.size);
    h.check(frame.width === width, `and the frame is drawn in CSS pixels, so the overlay's boxes are finger-sized (${frame.width} px wide)`);
    if (width === 390) {
      // A tap on the overlay's upper resolution zone (frame pixels = CSS pixels here).
      await page.tap('#settings-close');
      await page.touchscreen.tap(100, 300);
      await page.touchscreen.tap(178, 22);
      h.check(/resolution=033/.test(await settingsText(page)), 'a tap opens the overlay and the next steps the resolution up');
      // Once the toolbar has faded, a tap brings it back and does no more.
      await page.evaluate(() => document.body.classList.add('idle'));
      await page.touchscreen.tap(178, 22);
      const woken = await page.evaluate(() => !document.body.classList.contains('idle'));
      h.check(woken && /resolution=033/.test(await settingsText(page)), 'a tap on a faded page shows the toolbar and changes nothing');
    }
    await page.close();
  }
}

/** @param {Harness} h */
export async function keyboardAlone(h) {
  const page = await h.open('/index.html');
  await h.waitForWhirl(page);
  // Tab from the start of the page to the Settings button, noting what it passes.
  const passed = [];
  for (let i = 0; i < 30; i++) {
    await page.keyboard.press('Tab');
    const id = await page.evaluate(() => document.activeElement?.id ?? '');
    passed.push(id);
    if (id === 'settings-button') break;
  }
  h.check(passed.includes('open-file'), `Tab reaches "Music files…" (${passed.join(' ')})`);
  h.check(passed.at(-1) === 'settings-button', 'and the Settings button');
  const focus = await page.evaluate(() => {
    document.body.classList.add('idle');
    const button = document.activeElement;
    const outline = getComputedStyle(button).outlineStyle;
    return { outline, opacity: getComputedStyle(document.getElementById('toolbar')).opacity };
  });
  h.check(focus.outline !== 'none', `the focused button shows its focus (${focus.outline})`);
  // The fade's transition takes 0.4 s; the toolbar must not be fading at all.
  h.check(focus.opacity === '1', `an idle toolbar stays shown while it holds the focus (opacity ${focus.opacity})`);

  const before = await page.evaluate(() => globalThis.gridwhirl.settings());
  await page.keyboard.press('Enter');
  const opened = await page.evaluate(() => ({ open: !document.getElementById('settings').hidden, focus: document.activeElement?.id }));
  h.check(opened.open && opened.focus === 'setting-resolution', `Enter opens the settings with the focus on the first slider (${opened.focus})`);
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  // On to the "Drop lines" box: past the other two sliders and three boxes.
  for (let i = 0; i < 6; i++) await page.keyboard.press('Tab');
  const onBox = await page.evaluate(() => document.activeElement?.id);
  await page.keyboard.press('Space');
  const saved = await settingsText(page);
  h.check(onBox === 'setting-bottomLines', `Tab moves through the panel's controls in order (${onBox})`);
  const wanted = String(before.resolution + 2).padStart(3, '0');
  h.check(new RegExp(`resolution=${wanted}`).test(saved) && /prefs=111110/.test(saved), `the keys change the settings, as the saved text shows (${saved.replace(/\n/g, ' ')})`);
  const shown = await page.evaluate(() => globalThis.gridwhirl.settings());
  h.check(shown.resolution === before.resolution + 2 && shown.bottomLines === true, 'and the plug-in holds them');
  // The overlay's clicks and the panel keep the one settings text: a click on
  // the open overlay's "show fps" box shows in the panel at once.
  await page.mouse.click(400, 300);
  await page.mouse.click(100, 92);
  const fpsBox = await page.$eval('#setting-showFps', (box) => box.checked);
  h.check(fpsBox && /prefs=111111/.test(await settingsText(page)), 'a click on the overlay shows in the open panel');
  await page.keyboard.press('Escape');
  h.check(await page.evaluate(() => document.getElementById('settings').hidden && document.activeElement?.id === 'settings-button'), 'Escape closes the panel and gives the focus back');

  // Space on a focused button presses it, and does not pause. (The clip's
  // download is caught, as recordsAClip does.)
  await page.evaluate(() => {
    HTMLAnchorElement.prototype.click = function () {};
  });
  await page.focus('#record');
  await page.keyboard.press('Space');
  const pressed = await page.evaluate(() => ({ recording: document.getElementById('record').getAttribute('aria-pressed'), paused: globalThis.gridwhirl.paused }));
  h.check(pressed.recording === 'true' && !pressed.paused, `Space on the focused Record button records instead of pausing (${JSON.stringify(pressed)})`);
  await page.keyboard.press('Enter');
  const stopped = await page
    .waitForFunction(() => document.getElementById('record').getAttribute('aria-pressed') === 'false', { timeout: 5000 })
    .then(() => true, () => false);
  h.check(stopped, 'and Enter on it stops again');
  await page.close();
}

// A WAV file of one tone, seconds long.
function toneWav(path, frequency, seconds) {
  const rate = 8000;
  const frames = Math.round(rate * seconds);
  const wav = Buffer.alloc(44 + frames * 2);
  wav.write('RIFF', 0);
  wav.writeUInt32LE(36 + frames * 2, 4);
  wav.write('WAVEfmt ', 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(rate, 24);
  wav.writeUInt32LE(rate * 2, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write('data', 36);
  wav.writeUInt32LE(frames * 2, 40);
  for (let i = 0; i < frames; i++) wav.writeInt16LE(Math.round(12000 * Math.sin((2 * Math.PI * frequency * i) / rate)), 44 + i * 2);
  writeFileSync(path, wav);
  return path;
}

/** @param {Harness} h */
export async function aPlaylist(h) {
  const page = await h.open('/index.html');
  await h.waitForWhirl(page);
  const empty = join(h.workDir, 'empty.ogg');
  writeFileSync(empty, Buffer.alloc(0));
  const files = [empty, toneWav(join(h.workDir, 'first tone.wav'), 440, 0.6), toneWav(join(h.workDir, 'second tone.wav'), 880, 0.6)];
  const input = await page.$('#file');
  await input.uploadFile(...files);
  const track = () => page.$eval('#track', (element) => element.textContent);
  await page.waitForFunction(() => /first tone/.test(document.getElementById('track').textContent), { timeout: 10000 }).catch(() => {});
  h.check((await track()) === '2/3  first tone', `three chosen files make a playlist; the empty one is passed over (${await track()})`);
  h.check(/"empty.ogg" is empty \(0 bytes\)/.test((await messageOf(page)) ?? ''), `with a plain message (${await messageOf(page)})`);
  await page.waitForFunction(() => /second tone/.test(document.getElementById('track').textContent), { timeout: 10000 }).catch(() => {});
  h.check((await track()) === '3/3  second tone', `at its end the next one plays (${await track()})`);
  const buttons = await page.evaluate(() => ({ previous: document.getElementById('previous').disabled, next: document.getElementById('next').disabled }));
  h.check(!buttons.previous && buttons.next, 'on the last track, previous is offered and next is not');
  await page.click('#previous');
  h.check((await track()) === '2/3  first tone', `previous goes back (${await track()})`);
  const playing = await page.waitForFunction(() => !document.getElementById('player').paused, { timeout: 5000 }).then(() => true, () => false);
  h.check(playing, 'and plays it');
  await page.keyboard.press('n');
  h.check((await track()) === '3/3  second tone', 'N goes to the next');
  await page.close();
}

/** @param {Harness} h */
export async function aShareLink(h) {
  const page = await h.open('/index.html#resolution=200&multiplier=5&fadeout=1.5&prefs=000001&colour=red');
  await h.waitForWhirl(page);
  const state = await page.evaluate(() => ({
    settings: globalThis.gridwhirl.settings(),
    hash: location.hash,
    readoutRoom: innerHeight - document.getElementById('toolbar').getBoundingClientRect().bottom,
  }));
  const message = (await messageOf(page)) ?? '';
  h.check(state.settings.resolution === 128 && state.settings.multiplier === 5, `a link's settings apply, forced into range as the plug-in forces them (resolution ${state.settings.resolution})`);
  h.check(state.settings.fadeout === 32 && /fadeout must be a whole number/.test(message) && /"colour" is not a setting/.test(message), `what it gets wrong is named and left out (${message})`);
  h.check(state.settings.showFps && !state.settings.bgEqualizer, 'its flags apply');
  await page.keyboard.press('Escape');
  h.check((await messageOf(page)) === null, 'Escape puts the message away');
  h.check(state.hash === '', 'and the address drops them, so a reload keeps what the user sets next');
  h.check(state.readoutRoom >= 13, `with the frame-rate readout on, the toolbar leaves the bottom ${Math.round(state.readoutRoom)} px to it`);
  // Copy link gives a link that reproduces the look.
  await page.evaluate(() => {
    navigator.clipboard.writeText = async (text) => {
      globalThis.copied = text;
    };
  });
  await page.click('#settings-button');
  await page.click('#settings-link');
  const link = await page.evaluate(() => globalThis.copied ?? '');
  h.check(/#resolution=128&multiplier=5&fadeout=32&prefs=000001$/.test(link), `"Copy link" gives the settings' link (${link})`);
  await page.close();
}

/** @param {Harness} h */
export async function offline(h) {
  const page = await h.open('/index.html');
  await h.waitForWhirl(page);
  const controlled = await page.evaluate(async () => {
    await navigator.serviceWorker.ready;
    if (!navigator.serviceWorker.controller) {
      await new Promise((done) => navigator.serviceWorker.addEventListener('controllerchange', done, { once: true }));
    }
    return navigator.serviceWorker.controller !== null;
  });
  h.check(controlled, 'the service worker takes the page after one visit');
  const manifest = await page.evaluate(async () => {
    const link = document.querySelector('link[rel="manifest"]');
    const data = await (await fetch(link.href)).json();
    return { name: data.name, display: data.display, icons: data.icons.map((icon) => icon.sizes) };
  });
  h.check(manifest.name === 'gridwhirl' && manifest.display === 'standalone' && manifest.icons.includes('512x512'), `the manifest makes it installable (${JSON.stringify(manifest)})`);
  await page.setOfflineMode(true);
  await page.reload({ waitUntil: 'load' });
  await h.waitForWhirl(page);
  const drawing = await page.evaluate(
    () => new Promise((done) => setTimeout(() => done(globalThis.gridwhirl.frameTimes().framesPerSecond > 0), 500)),
  );
  h.check(drawing, 'offline, a reload comes from the kept files and draws');
  // The scalar build is kept too, though this browser never asked for it.
  const scalar = await page.evaluate(async () => (await fetch('gridwhirl-wasm-scalar.wasm')).ok);
  h.check(scalar, 'every file of the site is kept, not only those this visit fetched');
  await page.setOfflineMode(false);
  await page.close();
}

/** @param {Harness} h */
export async function asAFile(h) {
  // Its own problem list: from file:// chromium rightly refuses the modules.
  const page = await h.browser.newPage();
  await page.goto(pathToFileURL(join(h.siteRoot, 'index.html')).href, { waitUntil: 'load' });
  const state = await page.evaluate(() => ({
    message: document.getElementById('message').hidden ? null : document.getElementById('message').textContent,
    toolbar: document.getElementById('toolbar').hidden,
  }));
  h.check(/python3 -m http.server/.test(state.message ?? '') && state.toolbar, `opened as a file, the page says how to serve it (${state.message})`);
  await page.close();
}
