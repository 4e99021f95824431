// The page in a real browser: serves build/web/site on 127.0.0.1 and drives
// Debian's headless chromium (found on PATH; puppeteer-core never downloads
// one) through it.
//
//   node run-browser-tests.mjs test <site dir> <gridwhirl_case_player> <gridwhirl.svp> <work dir>
//   node run-browser-tests.mjs benchmark <site dir> [music file]
//
// test: the identity cases in both WebAssembly builds against the native
// module, and in the threaded one on a second server that sends the two
// cross-origin isolation headers (with one thread where they are missing);
// the canvas holding the core's bytes, through WebGL and through
// putImageData; settings made by clicks surviving a reload; unusable stored
// settings, an undecodable file, a refused microphone and a browser without
// WebAssembly SIMD each giving a plain message while the page goes on; a
// recorded WebM clip; a decoded two-tone file through an OfflineAudioContext lighting
// the bins of its tones; the page on a phone, by keyboard alone, with a
// playlist, from a share link, offline and as a file (page-use-tests.mjs);
// a recorded clip with its duration; the video export against `gridwhirl
// render`'s frames and read back by ffprobe; the export into a chosen file,
// stopped by a full disk, a cancel and a closed tab (export-file-tests.mjs);
// and not one console error all along.
// benchmark: prints the frame times of benchmark.html (on the isolating
// server, so with the threaded build as well), with the music file given
// among its workloads (GRIDWHIRL_BENCHMARK_QUERY adds benchmark.html's own
// choices, as in scripts/bench-web.sh canvas); export-benchmark the
// export speeds of export-benchmark.html; export-memory a 10-minute song's
// export streamed out, with the browser's peak memory.
import { execFileSync, spawnSync } from 'node:child_process';
import { createReadStream, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve, sep } from 'node:path';
import { pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

import { nativeReport } from '../native-report.mjs';
import { musicWav } from '../music-wav.mjs';
import { flacSamplesAreTheFiles } from './decoded-sound-tests.mjs';
import { exportAClipFromTheDialog } from './export-clip-tests.mjs';
import { exportToAChosenFile } from './export-file-tests.mjs';
import { aPlaylist, aShareLink, asAFile, keyboardAlone, offline, onAPhone } from './page-use-tests.mjs';

const [mode, siteDir, casePlayer, modulePath, workDir] = process.argv.slice(2);
if (!['test', 'benchmark', 'export-benchmark', 'export-memory'].includes(mode) || !siteDir || (mode === 'test' && !workDir)) {
  console.error('usage: node run-browser-tests.mjs test <site dir> <gridwhirl_case_player> <gridwhirl.svp> <work dir>');
  console.error('       node run-browser-tests.mjs benchmark <site dir> [music file]');
  console.error('       node run-browser-tests.mjs export-benchmark|export-memory <site dir>');
  process.exit(2);
}
const siteRoot = resolve(siteDir);
// The host program beside the case player, for the export's frames.
const gridwhirlProgram = casePlayer ? join(dirname(resolve(casePlayer)), 'gridwhirl') : null;

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.webmanifest': 'application/manifest+json',
  '.png': 'image/png',
};

// The two headers that make a page cross-origin isolated, which gives it
// SharedArrayBuffer and so wasm threads.
const kIsolationHeaders = {
  'Cross-Origin-Opener-Policy': 'same-origin',
  'Cross-Origin-Embedder-Policy': 'require-corp',
};

// The benchmark's music, served beside the site under this one name.
const kBenchmarkMusic = '/benchmark-music';
const benchmarkMusic = mode === 'benchmark' && casePlayer ? resolve(casePlayer) : null;

// A static server for the site's own files only (and the benchmark's music
// file); `isolated` adds the two headers to every response.
function serve(isolated = false) {
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    const music = benchmarkMusic !== null && path === kBenchmarkMusic;
    const file = music ? benchmarkMusic : resolve(siteRoot, `.${path === '/' ? '/index.html' : path}`);
    let ok = music || file.startsWith(siteRoot + sep);
    try {
      ok = ok && statSync(file).isFile();
    } catch {
      ok = false;
    }
    if (!ok) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {
      'Content-Type': kTypes[extname(file)] ?? 'application/octet-stream',
      ...(isolated ? kIsolationHeaders : {}),
    });
    createReadStream(file).pipe(response);
  });
  return new Promise((done) => server.listen(0, '127.0.0.1', () => done(server)));
}

function chromiumOnPath() {
  for (const directory of (process.env.PATH ?? '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = join(directory, name);
      try {
        if (statSync(candidate).isFile()) return candidate;
      } catch {
        // not here
      }
    }
  }
  throw new Error("no chromium on PATH (Debian's chromium package)");
}

async function launch(profile) {
  const args = [
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--autoplay-policy=no-user-gesture-required',
    // A microphone exists, so that its refusal below is a refusal of permission.
    '--use-fake-device-for-media-stream',
  ];
  // Chromium's sandbox cannot start as root; a normal user keeps it.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  // A benchmark's page may keep its thread busy for minutes on a loaded machine.
  return puppeteer.launch({ executablePath: chromiumOnPath(), headless: true, userDataDir: profile, args, protocolTimeout: 1800000 });
}

// Fails the run on any console error, failed request or uncaught exception.
function watch(page, problems) {
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`uncaught in the page: ${error.message}`));
  page.on('requestfailed', (request) => problems.push(`request failed: ${request.url()}`));
}

const failures = [];
function check(condition, what) {
  if (condition) {
    console.log(`ok: ${what}`);
  } else {
    console.log(`FAILED: ${what}`);
    failures.push(what);
  }
}

async function openPage(browser, base, path, problems, viewport = { width: 800, height: 600, deviceScaleFactor: 1 }) {
  const page = await browser.newPage();
  watch(page, problems);
  await page.setViewport(viewport);
  await page.goto(`${base}${path}`, { waitUntil: 'load' });
  return page;
}

async function waitForWhirl(page) {
  await page.waitForFunction(() => globalThis.gridwhirl !== undefined, { timeout: 30000 });
}

async function identityInTheBrowser(browser, base, problems) {
  const { kIdentityCases, toScript } = await import(pathToFileURL(join(siteRoot, 'identity-cases.mjs')).href);
  const native = nativeReport(casePlayer, modulePath, workDir, toScript(kIdentityCases));
  const page = await openPage(browser, base, '/index.html', problems);
  const played = await page.evaluate(async () => {
    const { default: createGridwhirlCore, hasWasmSimd } = await import('./gridwhirl-core.mjs');
    const { kIdentityCases: cases, playCase } = await import('./identity-cases.mjs');
    const out = { simd: hasWasmSimd(), builds: {} };
    for (const simd of [true, false]) {
      const core = await createGridwhirlCore({ simd });
      out.builds[simd ? 'SIMD' : 'scalar'] = cases.flatMap((c) => playCase(core, c));
    }
    return out;
  });
  check(played.simd, 'this chromium has WebAssembly SIMD');
  for (const [build, lines] of Object.entries(played.builds)) {
    const differing = lines.filter((line, i) => line !== native[i]).length + Math.abs(lines.length - native.length);
    if (differing > 0) {
      const i = lines.findIndex((line, j) => line !== native[j]);
      console.log(`  first difference: native "${native[i]}", ${build} "${lines[i]}"`);
    }
    check(differing === 0, `${build} build in chromium: ${lines.length} frame and save lines equal the native module's`);
  }
  await page.close();
}

// The threaded build where the page is cross-origin isolated: the same
// lines as the native module, drawn by several wasm threads; where the
// page is not (a first visit to a plain server, before the service worker
// controls it), the default core keeps one thread.
async function threadsWhereIsolated(browser, freshBase, isolatedBase, problems) {
  const { kIdentityCases, toScript } = await import(pathToFileURL(join(siteRoot, 'identity-cases.mjs')).href);
  const native = nativeReport(casePlayer, modulePath, workDir, toScript(kIdentityCases));
  const play = async () => {
    const { default: createGridwhirlCore, canRunWasmThreads } = await import('./gridwhirl-core.mjs');
    const { kIdentityCases: cases, playCase } = await import('./identity-cases.mjs');
    const core = await createGridwhirlCore();
    return { isolated: canRunWasmThreads(), workers: core.workers, lines: cases.flatMap((c) => playCase(core, c)) };
  };
  const plainPage = await openPage(browser, freshBase, '/index.html', problems);
  const plain = await plainPage.evaluate(play);
  await plainPage.close();
  check(!plain.isolated && plain.workers === 1, `without the isolation headers the core draws on one thread (${plain.workers})`);
  const page = await openPage(browser, isolatedBase, '/index.html', problems);
  const threaded = await page.evaluate(play);
  await page.close();
  check(threaded.isolated && threaded.workers > 1, `with them the threaded build draws on ${threaded.workers} threads`);
  const differing = threaded.lines.filter((line, i) => line !== native[i]).length +
    Math.abs(threaded.lines.length - native.length);
  if (differing > 0) {
    const i = threaded.lines.findIndex((line, j) => line !== native[j]);
    console.log(`  first difference: native "${native[i]}", threaded "${threaded.lines[i]}"`);
  }
  check(differing === 0, `threaded build in chromium: ${threaded.lines.length} frame and save lines equal the native module's`);
}

// The canvas holds the core's RGBA bytes exactly, whether the frame goes
// there as a WebGL texture of the plug-in's words (from shared memory in the
// threaded build) or through putImageData; after a resize too, and at an odd
// width, whose rows are not a multiple of 4 words.
async function canvasShowsTheCoreFrame(browser, pageBase, problems, what, threads) {
  const page = await openPage(browser, pageBase, '/index.html', problems);
  const results = await page.evaluate(async (threads) => {
    const { default: createGridwhirlCore } = await import('./gridwhirl-core.mjs');
    const { createFrameCanvas } = await import('./frame-canvas.mjs');
    const { kAllOnSettings, spectrumSource } = await import('./identity-cases.mjs');
    const core = await createGridwhirlCore({ threads });
    // What the page itself takes, asked of a canvas of its own.
    const pageKind = createFrameCanvas(document.createElement('canvas')).kind;
    const out = [];
    for (const webgl of ['any', 'never']) {
      const canvas = document.createElement('canvas');
      const screen = createFrameCanvas(canvas, { webgl });
      const session = core.open(333, 97, kAllOnSettings);
      const next = spectrumSource(5, core.spectrumBins);
      for (const [width, height, frames] of [[333, 97, 12], [160, 90, 6], [1, 1, 2]]) {
        session.resize(width, height);
        // A new size starts black, whatever RGBA the last size's frames had.
        const fresh = session.rgba();
        const unlitAfterResize = fresh.length === width * height * 4 && fresh.every((byte, i) => byte === (i % 4 === 3 ? 255 : 0));
        canvas.width = width;
        canvas.height = height;
        for (let frame = 0; frame < frames; frame++) {
          const [left, right] = next();
          session.draw(frame * 16, left, right);
          screen.show(session);
        }
        // Read back in the same task, before the drawing buffer is handed on.
        const reader = document.createElement('canvas');
        reader.width = width;
        reader.height = height;
        const context = /** @type {CanvasRenderingContext2D} */ (reader.getContext('2d', { willReadFrequently: true }));
        context.drawImage(canvas, 0, 0);
        const shown = context.getImageData(0, 0, width, height).data;
        const expected = session.rgba();
        // The RGBA bytes against the plug-in's own words, swapped here.
        const words = session.frameBytes();
        let differing = 0;
        let lit = 0;
        let unlike = 0;
        for (let i = 0; i < expected.length; i++) {
          if (shown[i] !== expected[i]) differing++;
          if (i % 4 !== 3 && expected[i] !== 0) lit++;
          const channel = i % 4;
          if (expected[i] !== (channel === 3 ? 255 : words[i - channel + (channel === 1 ? 1 : 2 - channel)])) unlike++;
        }
        out.push({ kind: screen.kind, pageKind, size: `${width}x${height}`, workers: core.workers, differing, lit, unlike, unlitAfterResize });
      }
      session.close();
    }
    return out;
  }, threads);
  await page.close();
  check(threads === (results[0].workers > 1), `${what}: the core draws on ${results[0].workers} thread(s)`);
  check(results[0].kind === 'webgl', `${what}: this chromium shows frames through WebGL 2 (${results[0].kind})`);
  // Its WebGL is drawn in software here (run without a GPU), which costs
  // the page more than the 2D path beside the frame's workers.
  check(results[0].pageKind === '2d', `${what}: the page keeps to the 2D path on a software WebGL (${results[0].pageKind})`);
  for (const r of results) {
    check(r.differing === 0 && (r.lit > 0 || r.size === '1x1'),
      `${what}, ${r.kind} canvas at ${r.size}: the canvas holds the core's bytes (${r.differing} differ, ${r.lit} lit)`);
    check(r.unlike === 0, `${what}, ${r.kind} canvas at ${r.size}: the RGBA bytes are the plug-in's words, red and blue swapped (${r.unlike} differ)`);
    check(r.unlitAfterResize, `${what}, ${r.kind} canvas at ${r.size}: the RGBA bytes are black, alpha 255, right after the resize`);
  }
}

// A server that cannot send the headers: the site's service worker adds
// them, so the page that it controls (from the second load on) draws on
// threads. Last, since from here on the worker isolates every page of the
// plain server.
async function serviceWorkerIsolates(browser, base, problems) {
  const page = await openPage(browser, base, '/index.html', problems);
  await page.evaluate(async () => {
    await navigator.serviceWorker.ready;
  });
  await page.reload({ waitUntil: 'load' });
  const after = await page.evaluate(async () => {
    const { default: createGridwhirlCore, canRunWasmThreads } = await import('./gridwhirl-core.mjs');
    const core = await createGridwhirlCore();
    return { controlled: navigator.serviceWorker.controller !== null, isolated: canRunWasmThreads(), workers: core.workers };
  });
  await page.close();
  check(after.controlled && after.isolated && after.workers > 1,
    `the service worker isolates the page of a plain server: controlled ${after.controlled}, ` +
      `isolated ${after.isolated}, ${after.workers} threads`);
}

async function settingsSurviveAReload(browser, base, problems) {
  const page = await openPage(browser, base, '/index.html', problems);
  await waitForWhirl(page);
  const before = await page.evaluate(() => globalThis.gridwhirl.saveSettings());
  // Open the overlay, two steps of resolution up, the background equaliser off.
  for (const [x, y] of [[40, 5], [178, 22], [178, 22], [8, 67]]) {
    await page.mouse.click(x, y);
  }
  const stored = await page.evaluate(() => localStorage.getItem('gridwhirl.settings'));
  check(stored !== null && stored !== before, 'clicks on the overlay change the stored settings');
  check(/resolution=034/.test(stored ?? '') && /prefs=0/.test(stored ?? ''), 'the stored text is the plug-in\'s INI text with the new values');
  await page.reload({ waitUntil: 'load' });
  await waitForWhirl(page);
  const after = await page.evaluate(() => globalThis.gridwhirl.saveSettings());
  check(after === stored, 'after a reload the plug-in has the settings the clicks made');

  // Text that no plug-in wrote: a plain message, the defaults, the text kept aside.
  // Written as the next document starts, after this one has saved its own
  // settings on the way out.
  const corrupt = await page.evaluateOnNewDocument(() =>
    localStorage.setItem('gridwhirl.settings', '[gridwhirl]\u0000\u0001resolution=\ufffd'),
  );
  await page.reload({ waitUntil: 'load' });
  await page.removeScriptToEvaluateOnNewDocument(corrupt.identifier);
  await waitForWhirl(page);
  const outcome = await page.evaluate(() => ({
    message: document.getElementById('message').hidden ? null : document.getElementById('message').textContent,
    settings: globalThis.gridwhirl.saveSettings(),
    keptAside: localStorage.getItem('gridwhirl.settings.unreadable'),
  }));
  check(/could not be used/.test(outcome.message ?? ''), `unusable stored settings give a plain message (${outcome.message})`);
  check(/resolution=032/.test(outcome.settings) && /prefs=111010/.test(outcome.settings), 'and the defaults');
  check(outcome.keptAside !== null && outcome.keptAside.startsWith('[gridwhirl]'), 'and the unusable text is kept aside');
  await page.close();
}

async function undecodableFile(browser, base, problems) {
  const page = await openPage(browser, base, '/index.html', problems);
  await waitForWhirl(page);
  const garbage = join(workDir, 'not-music.mp3');
  writeFileSync(garbage, Buffer.from('this is not a sound file at all, only words'.repeat(50)));
  const input = await page.$('#file');
  await input.uploadFile(garbage);
  await page.waitForFunction(() => !document.getElementById('message').hidden, { timeout: 15000 }).catch(() => {});
  const message = await page.evaluate(() =>
    document.getElementById('message').hidden ? null : document.getElementById('message').textContent,
  );
  check(/cannot play "not-music.mp3"/.test(message ?? ''), `an undecodable file gives a plain message (${message})`);
  const stillDrawing = await page.evaluate(
    () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(globalThis.gridwhirl.frameTimes().framesPerSecond > 0)))),
  );
  check(stillDrawing, 'and the page keeps drawing');
  await page.close();
}

async function twoTonesLightTheirBins(browser, base, problems) {
  const page = await openPage(browser, base, '/index.html', problems);
  await waitForWhirl(page);
  const result = await page.evaluate(async () => {
    const { createSpectrumAnalyser } = await import('./gridwhirl.mjs');
    const rate = 48000;
    const seconds = 0.5;
    const frames = rate * seconds;
    // 1875 Hz on the left and 7500 Hz on the right: bins 20 and 80 of a
    // 512-point FFT at 48 kHz (93.75 Hz a bin).
    const tones = [1875, 7500];
    const wav = new DataView(new ArrayBuffer(44 + frames * 4));
    const text = (at, s) => [...s].forEach((c, i) => wav.setUint8(at + i, c.charCodeAt(0)));
    text(0, 'RIFF');
    wav.setUint32(4, 36 + frames * 4, true);
    text(8, 'WAVEfmt ');
    wav.setUint32(16, 16, true);
    wav.setUint16(20, 1, true);
    wav.setUint16(22, 2, true);
    wav.setUint32(24, rate, true);
    wav.setUint32(28, rate * 4, true);
    wav.setUint16(32, 4, true);
    wav.setUint16(34, 16, true);
    text(36, 'data');
    wav.setUint32(40, frames * 4, true);
    for (let i = 0; i < frames; i++) {
      tones.forEach((f, channel) => wav.setInt16(44 + i * 4 + channel * 2, Math.round(16000 * Math.sin((2 * Math.PI * f * i) / rate)), true));
    }
    const context = new OfflineAudioContext(2, frames, rate);
    const buffer = await context.decodeAudioData(wav.buffer);
    const source = context.createBufferSource();
    source.buffer = buffer;
    const analyser = createSpectrumAnalyser(context, globalThis.gridwhirl.spectrumBins);
    source.connect(analyser.input);
    source.start();
    let spectra = null;
    context.suspend(0.4).then(() => {
      spectra = analyser.read().map((s) => Array.from(s));
      context.resume();
    });
    await context.startRendering();
    const peak = (s) => s.indexOf(Math.max(...s));
    return { peaks: spectra.map(peak), left: spectra[0], right: spectra[1] };
  });
  check(result.peaks[0] === 20 && result.peaks[1] === 80, `the two tones peak at bins 20 and 80 (got ${result.peaks})`);
  check(result.left[20] > 200 && result.right[80] > 200, 'and light them near full scale');
  check(result.left[80] < 40 && result.right[20] < 40 && result.left[150] < 40, 'and leave other bins dark');
  await page.close();
}

async function refusedMicrophone(browser, base, problems) {
  const page = await openPage(browser, base, '/index.html', problems);
  await waitForWhirl(page);
  // Headless chromium has a (fake) microphone but grants no permission for it.
  await page.click('#microphone');
  await page.waitForSelector('#ask[open]');
  const explanation = await page.$eval('#ask-text', (element) => element.textContent);
  check(/microphone/.test(explanation) && /nothing is recorded or sent/.test(explanation), 'the microphone is explained before the browser asks');
  await page.click('#ask button[value="go"]');
  await page.waitForFunction(() => !document.getElementById('message').hidden, { timeout: 15000 }).catch(() => {});
  const message = await page.evaluate(() =>
    document.getElementById('message').hidden ? null : document.getElementById('message').textContent,
  );
  check(/^The microphone: permission was not given/.test(message ?? ''), `a refused microphone gives a plain message (${message})`);
  check(await page.evaluate(() => globalThis.gridwhirl.frameTimes().framesPerSecond > 0), 'and the page keeps drawing');
  await page.close();
}

async function withoutSimd(browser, base, problems) {
  const page = await browser.newPage();
  watch(page, problems);
  // A browser whose WebAssembly has no SIMD rejects the probe module.
  await page.evaluateOnNewDocument(() => {
    const validate = WebAssembly.validate;
    WebAssembly.validate = (bytes) => (new Uint8Array(bytes).includes(0xfd) ? false : validate(bytes));
  });
  await page.setViewport({ width: 640, height: 360, deviceScaleFactor: 1 });
  await page.goto(`${base}/index.html`, { waitUntil: 'load' });
  await waitForWhirl(page);
  const state = await page.evaluate(
    () =>
      new Promise((done) =>
        setTimeout(
          () =>
            done({
              simd: globalThis.gridwhirl.simd,
              message: document.getElementById('message').hidden ? null : document.getElementById('message').textContent,
              drawing: globalThis.gridwhirl.frameTimes().framesPerSecond > 0,
            }),
          500,
        ),
      ),
  );
  check(state.simd === false && state.drawing, 'without WebAssembly SIMD the page draws with the plain build');
  check(/lacks WebAssembly SIMD/.test(state.message ?? ''), `and says so (${state.message})`);
  await page.close();
}

async function recordsAClip(browser, base, problems) {
  const page = await browser.newPage();
  watch(page, problems);
  // The clip is offered as a download through a link's click: catch it.
  await page.evaluateOnNewDocument(() => {
    HTMLAnchorElement.prototype.click = function () {
      globalThis.offeredDownload = { name: this.download, href: this.href };
    };
  });
  await page.setViewport({ width: 640, height: 360, deviceScaleFactor: 1 });
  await page.goto(`${base}/index.html`, { waitUntil: 'load' });
  await waitForWhirl(page);
  await page.keyboard.press('r');
  await page.waitForFunction(() => document.getElementById('record').getAttribute('aria-pressed') === 'true', { timeout: 15000 });
  await new Promise((done) => setTimeout(done, 3000));
  const drawnPerSecond = await page.evaluate(() => globalThis.gridwhirl.frameTimes().framesPerSecond);
  await page.keyboard.press('r');
  await page.waitForFunction(() => globalThis.offeredDownload !== undefined, { timeout: 15000 }).catch(() => {});
  const clip = await page.evaluate(async () => {
    if (!globalThis.offeredDownload) return null;
    const blob = await (await fetch(globalThis.offeredDownload.href)).blob();
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return { name: globalThis.offeredDownload.name, size: blob.size, data: btoa(binary) };
  });
  check(clip !== null && /^gridwhirl-.*\.webm$/.test(clip.name), `R twice records a clip and offers it (${clip?.name})`);
  if (clip) {
    const file = join(workDir, 'recorded.webm');
    writeFileSync(file, Buffer.from(clip.data, 'base64'));
    const probe = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-count_frames', '-show_format', '-show_streams', '-of', 'json', file]).toString());
    const duration = Number(probe.format.duration);
    const video = probe.streams.find((stream) => stream.codec_type === 'video');
    const frames = Number(video?.nb_read_frames);
    check(probe.format.format_name.includes('webm') && duration > 2 && duration < 6, `and it is WebM with a duration in its header (${duration} s, ${clip.size} bytes)`);
    // The page's own rate: as many frames a second as it drew while
    // recording, less what a realtime encoder drops on a busy machine (the
    // old captureStream(60) recorder gave half the page's rate).
    check(frames / duration > drawnPerSecond * 0.6, `and records at the page's frame rate (${(frames / duration).toFixed(1)} fps; the page drew ${drawnPerSecond})`);
  }
  await page.close();
}

// A digest of one frame's RGB bytes (alpha left out: the page's frames
// carry 255 there, a PNG none): two 32-bit hashes, FNV-1a and a
// multiplicative one, as 16 hex digits. Plain numbers, not BigInt, so that
// hashing every frame of a case in the page costs next to nothing; the page
// runs this very function (passed as its source).
function rgbDigest(bytes, at, pixels, channels) {
  let a = 0x811c9dc5;
  let b = 0x9e3779b9;
  for (let i = at, end = at + pixels * channels; i < end; i += channels) {
    for (let c = 0; c < 3; c++) {
      a = Math.imul(a ^ bytes[i + c], 0x01000193);
      b = Math.imul(b + bytes[i + c], 0x85ebca6b) ^ (b >>> 13);
    }
  }
  return (a >>> 0).toString(16).padStart(8, '0') + (b >>> 0).toString(16).padStart(8, '0');
}

// The music file of a case: the test's WAV at its rate and channels, or
// that WAV made lossless FLAC by ffmpeg (the same samples, another decoder
// on each side).
function musicFileFor({ format, rate, channels }) {
  mkdirSync(workDir, { recursive: true });
  const wav = join(workDir, `music-${rate}-${channels}.wav`);
  writeFileSync(wav, musicWav(10, rate, channels));
  if (format === 'wav') return wav;
  const flac = join(workDir, `music-${rate}-${channels}.flac`);
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', wav, '-c:a', 'flac', flac]);
  return flac;
}

// `gridwhirl render`'s frames of a case, as PNGs decoded by ffmpeg: their
// digests, in order.
function nativeFrames(music, testCase) {
  const folder = join(workDir, `native-${testCase.name}`);
  rmSync(folder, { recursive: true, force: true });
  mkdirSync(folder, { recursive: true });
  const args = ['render', music, '-o', join(folder, 'f%05d.png'), '--size', `${testCase.width}x${testCase.height}`,
    '--fps', String(testCase.fps), '--spectrum', testCase.spectrum, '-q', '-y'];
  if (testCase.start !== undefined) args.push('--start', String(testCase.start));
  if (testCase.duration !== undefined) args.push('--duration', String(testCase.duration));
  if (testCase.preroll === false) args.push('--no-preroll');
  const settings = join(folder, 'settings.ini');
  writeFileSync(settings, testCase.settingsText ?? '');
  args.push(...(testCase.settingsText ? ['--settings', settings] : ['--defaults']));
  execFileSync(gridwhirlProgram, args);
  const raw = execFileSync('ffmpeg', ['-v', 'error', '-i', join(folder, 'f%05d.png'), '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], { maxBuffer: 1 << 30 });
  const pixels = testCase.width * testCase.height;
  const digests = [];
  for (let at = 0; at + pixels * 3 <= raw.length; at += pixels * 3) digests.push(rgbDigest(raw, at, pixels, 3));
  return digests;
}

// Cases of the page's export against `gridwhirl render` with the same
// options: both containers' decoders (WAV, FLAC), both common rates, mono
// and stereo, both spectra, whole and NTSC frame rates, clips from a start
// whose pre-roll reaches back in full or only to the music's beginning,
// and one without it.
const kExportFrameCases = [
  { name: 'wav-44k-stereo-linear', music: { format: 'wav', rate: 44100, channels: 2 }, width: 320, height: 180, fps: 30, spectrum: 'linear' },
  { name: 'flac-48k-stereo-log', music: { format: 'flac', rate: 48000, channels: 2 }, width: 256, height: 144, fps: 60, spectrum: 'log', duration: 6 },
  { name: 'wav-48k-mono-log', music: { format: 'wav', rate: 48000, channels: 1 }, width: 240, height: 136, fps: 30, spectrum: 'log' },
  { name: 'flac-44k-mono-linear', music: { format: 'flac', rate: 44100, channels: 1 }, width: 200, height: 112, fps: 24, spectrum: 'linear' },
  // 2.5 s at 60 fps: 150 frames of pre-roll, back to the music's first sample.
  { name: 'wav-clip-short-preroll', music: { format: 'wav', rate: 44100, channels: 2 }, width: 256, height: 144, fps: 60, spectrum: 'log',
    start: 2.5, duration: 3 },
  // 6 s at 29.97 fps: the whole pre-roll; every option of the plug-in on.
  { name: 'flac-clip-ntsc-all-options', music: { format: 'flac', rate: 48000, channels: 2 }, width: 240, height: 136, fps: '30000/1001',
    spectrum: 'linear', start: 6, duration: 3, settingsText: '[gridwhirl]\nresolution=040\nprefs=111111\n' },
  { name: 'wav-clip-no-preroll', music: { format: 'wav', rate: 48000, channels: 1 }, width: 200, height: 112, fps: 30, spectrum: 'linear',
    start: 4, duration: 2, preroll: false },
];

async function exportInThePage(page, musicPath, options, collectFrames) {
  const bytes = readFileSync(musicPath).toString('base64');
  const type = musicPath.endsWith('.flac') ? 'audio/flac' : 'audio/wav';
  return page.evaluate(async (data, type, options, collectFrames, digestSource) => {
    const { exportVideo } = await import('./gridwhirl.mjs');
    const music = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    const digest = (0, eval)(`(${digestSource})`);
    const digests = [];
    const means = []; // each frame's mean brightness, to find it again in the decoded video
    const progress = [];
    try {
      const blob = await exportVideo(new Blob([music], { type }), {
        ...options,
        onProgress: (p) => progress.push(p),
        onFrame: collectFrames
          ? (rgba) => digests.push(digest(rgba, 0, options.width * options.height, 4))
          : (rgba) => {
              let sum = 0;
              for (let i = 0; i < rgba.length; i += 4) sum += rgba[i] + rgba[i + 1] + rgba[i + 2];
              means.push(sum / ((rgba.length / 4) * 3));
            },
      });
      const buffer = new Uint8Array(await blob.arrayBuffer());
      let binary = '';
      for (let i = 0; i < buffer.length; i += 0x8000) binary += String.fromCharCode(...buffer.subarray(i, i + 0x8000));
      return { type: blob.type, video: collectFrames ? null : btoa(binary), digests, means, progress: progress.length, last: progress.at(-1) };
    } catch (error) {
      return { error: `${error.name}: ${error.message}` };
    }
  }, bytes, type, options, collectFrames, rgbDigest.toString());
}

async function exportsVideos(browser, base, problems) {
  const page = await openPage(browser, base, '/index.html', problems);
  await waitForWhirl(page);

  // One analyser, one FFT built with the same exact arithmetic, one frame
  // plan and its pre-roll, one plug-in: every frame the same pixels.
  for (const testCase of kExportFrameCases) {
    const { name, music: musicSpec, ...options } = testCase;
    const musicFile = musicFileFor(musicSpec);
    const native = nativeFrames(musicFile, testCase);
    const result = await exportInThePage(page, musicFile, { ...options, container: 'webm' }, true);
    if (result.error) {
      check(false, `export case ${name}: ${result.error}`);
      continue;
    }
    const differing = result.digests.filter((digest, i) => digest !== native[i]).length;
    const firstDiff = result.digests.findIndex((digest, i) => digest !== native[i]);
    check(native.length > 0 && result.digests.length === native.length && differing === 0,
      `export case ${name}: ${result.digests.length} frames (native ${native.length}), ${differing} differ from gridwhirl render's` +
        (firstDiff >= 0 ? ` (the first at frame ${firstDiff})` : ''));
  }

  const music = musicFileFor({ format: 'wav', rate: 44100, channels: 2 });
  for (const [container, codecs] of [['mp4', /^h264,(aac|opus)$/], ['webm', /^vp9,opus$/]]) {
    const result = await exportInThePage(page, music, { width: 640, height: 360, fps: 30, container }, false);
    if (result.error) {
      check(false, `export to ${container}: ${result.error}`);
      continue;
    }
    const file = join(workDir, `export.${container}`);
    writeFileSync(file, Buffer.from(result.video, 'base64'));
    const probe = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_format', '-show_streams', '-of', 'json', file]).toString());
    const streams = probe.streams.map((stream) => stream.codec_name).join(',');
    check(codecs.test(streams), `export to ${container}: ${result.type}, streams ${streams}`);
    // The video lasts exactly its 300 frames; the sound may run on by what
    // an Opus encoder pads its last packet with (at most 20 ms).
    const frames = execFileSync('ffprobe', ['-v', 'error', '-count_frames', '-select_streams', 'v', '-show_entries', 'stream=nb_read_frames', '-of', 'csv=p=0', file]).toString().trim();
    const duration = Number(probe.format.duration);
    check(frames === '300' && duration >= 10 && duration <= 10.021, `and lasts 10.000 s: ${frames} frames at 30 fps (the file says ${duration} s)`);
    const audio = probe.streams.find((stream) => stream.codec_type === 'audio');
    // Sound, not silence: ffmpeg's volumedetect on the decoded track.
    const volume = spawnSync('ffmpeg', ['-v', 'info', '-i', file, '-map', '0:a', '-af', 'volumedetect', '-f', 'null', '-']).stderr.toString();
    const meanDb = Number(/mean_volume: (-?[\d.]+) dB/.exec(volume)?.[1]);
    check(meanDb > -40, `and its sound is the music's (mean ${meanDb} dB)`);
    check(audio !== undefined && Number(audio.channels) === 2, `and has stereo sound (${audio?.codec_name} ${audio?.sample_rate} Hz)`);
    // Seekable: a frame from 7 s in decodes straight away after a seek.
    const seeked = execFileSync('ffmpeg', ['-v', 'error', '-ss', '7', '-i', file, '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-']);
    check(seeked.length === 640 * 360 * 3, `and seeks to 7 s (${seeked.length} bytes of a frame there)`);
    // Several encoders make it, a second each in turn: a key frame opens
    // every second and no other frame is one, and the joins decode cleanly.
    const keys = execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'v', '-show_entries', 'frame=key_frame', '-of', 'csv=p=0', file])
      .toString().trim().split('\n').flatMap((flag, i) => (flag.trim() === '1' ? [i] : []));
    check(keys.join() === Array.from({ length: 10 }, (_, i) => i * 30).join(), `and a key frame opens each second's chunk (key frames at ${keys.join(' ')})`);
    const decoded = execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], { maxBuffer: 1 << 30 });
    const frameBytes = 640 * 360 * 3;
    const decodedMeans = Array.from({ length: decoded.length / frameBytes }, (_, f) => {
      let sum = 0;
      for (let i = f * frameBytes; i < (f + 1) * frameBytes; i++) sum += decoded[i];
      return sum / frameBytes;
    });
    // The decoded levels are the rendered ones scaled (the encoder's range);
    // fitted that way, frame f matches rendered frame f far better than the
    // rendered frame a chunk away, where a chunk out of place would put it.
    const misfit = (shift) => {
      const pairs = decodedMeans.flatMap((mean, f) => (result.means[f + shift] === undefined ? [] : [[mean, result.means[f + shift]]]));
      const scale = pairs.reduce((sum, [d, r]) => sum + d * r, 0) / pairs.reduce((sum, [, r]) => sum + r * r, 0);
      return Math.max(...pairs.map(([d, r]) => Math.abs(d - scale * r)));
    };
    const [inPlace, aChunkAway] = [misfit(0), Math.min(misfit(30), misfit(-30))];
    check(decodedMeans.length === 300 && inPlace < 3 && aChunkAway > 4 * inPlace,
      `and its frames are the rendered ones in order (mean brightness off by ${inPlace.toFixed(2)} at most, a chunk away by ${aChunkAway.toFixed(2)})`);
    const decodeErrors = spawnSync('ffmpeg', ['-v', 'error', '-i', file, '-f', 'null', '-']).stderr.toString().trim();
    check(decodeErrors === '', `and decodes without an error (${decodeErrors.slice(0, 200)})`);
    check(result.progress > 0 && result.last?.fraction === 1, `and reported its progress (${result.progress} times)`);
  }

  // Bad input through the API: each an Error that says what is wrong.
  const refusals = await page.evaluate(async () => {
    const { exportVideo } = await import('./gridwhirl.mjs');
    const attempt = (music, options) => exportVideo(music, options).then(() => 'no error', (error) => `${error.name}: ${error.message}`);
    const aborted = new AbortController();
    aborted.abort();
    return {
      empty: await attempt(new Blob([]), {}),
      garbage: await attempt(new Blob(['this is not a sound file at all, only words'.repeat(50)]), {}),
      codec: await attempt(new Blob(['x']), { container: 'webm', videoCodec: 'h264' }),
      fps: await attempt(new Blob(['x']), { fps: 'fast' }),
      quality: await attempt(new Blob(['x']), { quality: 'ultra' }),
      cancelled: await attempt(new Blob(['x']), { signal: aborted.signal }),
      preroll: await attempt(new Blob(['x']), { preroll: 'yes' }),
    };
  });
  check(/empty \(0 bytes\)/.test(refusals.empty), `a 0-byte file is refused plainly (${refusals.empty})`);
  check(/not a music file/.test(refusals.garbage), `an undecodable file is refused plainly (${refusals.garbage})`);
  check(/^RangeError: WEBM takes the video codecs vp9, av1, not h264/.test(refusals.codec), `a codec the container cannot hold is refused (${refusals.codec})`);
  check(/^RangeError: the frame rate/.test(refusals.fps), `so is a frame rate that is not one (${refusals.fps})`);
  check(/^RangeError: the quality is one of low, medium, high, very high, or a quantizer/.test(refusals.quality), `so is a quality that is not one (${refusals.quality})`);
  check(/^AbortError/.test(refusals.cancelled), `and a cancelled export is an AbortError (${refusals.cancelled})`);
  check(/^TypeError: preroll must be true or false/.test(refusals.preroll), `so is a pre-roll that is not a yes or no (${refusals.preroll})`);
  await page.close();
}

// The page's dialog: export with the choices made there, cancel one half
// way, and the page goes on drawing.
async function exportDialog(browser, base, problems) {
  const music = join(workDir, 'music.wav');
  writeFileSync(music, musicWav(10, 44100));
  const page = await browser.newPage();
  watch(page, problems);
  await page.evaluateOnNewDocument(() => {
    // No file picker in a test: the video is held in memory and offered as a download.
    delete window.showSaveFilePicker;
    HTMLAnchorElement.prototype.click = function () {
      globalThis.offeredDownload = { name: this.download, href: this.href };
    };
  });
  await page.setViewport({ width: 800, height: 600, deviceScaleFactor: 1 });
  await page.goto(`${base}/index.html`, { waitUntil: 'load' });
  await waitForWhirl(page);
  await page.click('#export');
  await page.waitForSelector('#export-dialog[open]');
  const input = await page.$('#export-dialog input[type=file]');
  await input.uploadFile(music);
  await page.select('#export-dialog select[name=size]', '0');
  await page.select('#export-dialog select[name=fps]', '30');
  await page.select('#export-dialog select[name=container]', 'webm');
  const [start, cancel] = await page.$$('#export-dialog p button');
  await start.click();
  await page.waitForFunction(() => globalThis.offeredDownload !== undefined, { timeout: 120000 }).catch(() => {});
  const made = await page.evaluate(async () => {
    const status = document.querySelector('#export-dialog [role=status]').textContent;
    if (!globalThis.offeredDownload) return { status };
    const blob = await (await fetch(globalThis.offeredDownload.href)).blob();
    const head = Array.from(new Uint8Array(await blob.slice(0, 4).arrayBuffer()));
    return { status, name: globalThis.offeredDownload.name, size: blob.size, head };
  });
  check(made.name === 'music.webm' && made.head?.join() === '26,69,223,163', `"Export video" offers music.webm (${made.size} bytes; ${made.status})`);

  await page.select('#export-dialog select[name=size]', '1');
  await page.select('#export-dialog select[name=fps]', '60');
  await start.click();
  await page.waitForFunction(() => /Frame \d+ of/.test(document.querySelector('#export-dialog [role=status]').textContent), { timeout: 60000 });
  await cancel.click();
  await page.waitForFunction(() => /cancelled/.test(document.querySelector('#export-dialog [role=status]').textContent), { timeout: 30000 }).catch(() => {});
  const after = await page.evaluate(() => document.querySelector('#export-dialog [role=status]').textContent);
  check(/cancelled; nothing was saved/.test(after), `Cancel stops an export with a plain message (${after})`);
  await page.keyboard.press('Escape');
  const drawing = await page.evaluate(
    () => new Promise((done) => setTimeout(() => done(globalThis.gridwhirl.frameTimes().framesPerSecond > 0), 1200)),
  );
  check(drawing, 'and the page keeps drawing');
  await page.close();
}

// The resident memory of a process and all its descendants, in bytes (Linux's /proc).
function treeResidentBytes(rootPid) {
  const parents = new Map();
  const resident = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parents.set(Number(entry), Number(fields[1]));
      resident.set(Number(entry), Number(fields[21]) * 4096);
    } catch {
      // gone meanwhile
    }
  }
  const inTree = (pid) => {
    for (let p = pid; p > 1; p = parents.get(p) ?? 0) if (p === rootPid) return true;
    return false;
  };
  let total = 0;
  for (const [pid, bytes] of resident) if (inTree(pid)) total += bytes;
  return total;
}

async function benchmark(browser, base, problems, path = '/benchmark.html') {
  const page = await openPage(browser, base, path, problems);
  // The browser's memory all along: what an export holds shows in its peak.
  let peak = 0;
  const sampler = setInterval(() => {
    peak = Math.max(peak, treeResidentBytes(browser.process().pid));
  }, 250);
  await page.waitForFunction(() => globalThis.benchmarkResult !== undefined, { timeout: 1800000, polling: 500 });
  clearInterval(sampler);
  console.log(await page.evaluate(() => globalThis.benchmarkResult.text));
  console.log(`the browser's processes together: at most ${(peak / 2 ** 20).toFixed(0)} MiB resident`);
  await page.close();
}

const server = await serve();
const base = `http://127.0.0.1:${server.address().port}`;
const isolatedServer = await serve(true);
const isolatedBase = `http://127.0.0.1:${isolatedServer.address().port}`;
const freshServer = await serve();
const freshBase = `http://127.0.0.1:${freshServer.address().port}`;
const profile = mkdtempSync(join(tmpdir(), 'gridwhirl-chromium-'));
const browser = await launch(profile);
const problems = [];
try {
  if (mode === 'benchmark') {
    // On the isolating server, so that the threaded build is measured too.
    const query = [...(benchmarkMusic ? [`music=${kBenchmarkMusic}`] : []), ...(process.env.GRIDWHIRL_BENCHMARK_QUERY ? [process.env.GRIDWHIRL_BENCHMARK_QUERY] : [])];
    await benchmark(browser, isolatedBase, problems, query.length > 0 ? `/benchmark.html?${query.join('&')}` : undefined);
  } else if (mode === 'export-benchmark') {
    // Isolated, as the site is once its service worker runs: the plug-in draws on its threads.
    await benchmark(browser, isolatedBase, problems, '/export-benchmark.html');
  } else if (mode === 'export-memory') {
    // A 10-minute song streamed out: the memory an export holds for a long
    // one (GRIDWHIRL_EXPORT_MINUTES another length, to compare).
    const minutes = Number(process.env.GRIDWHIRL_EXPORT_MINUTES ?? 10);
    await benchmark(browser, isolatedBase, problems, `/export-benchmark.html?minutes=${minutes}`);
  } else {
    const harness = {
      browser,
      base,
      problems,
      siteRoot,
      workDir,
      check,
      open: (path, viewport) => openPage(browser, base, path, problems, viewport),
      waitForWhirl,
      gridwhirl: gridwhirlProgram,
    };
    const pageUse = [onAPhone, keyboardAlone, aPlaylist, aShareLink, asAFile, offline, exportToAChosenFile, exportAClipFromTheDialog,
      flacSamplesAreTheFiles].map((test) => {
      const run = () => test(harness);
      Object.defineProperty(run, 'name', { value: test.name });
      return run;
    });
    // Threads where the page is isolated, from a server of its own for each
    // case; the service worker's isolation last, since from then on it
    // isolates every page of the plain server.
    const threadsWhereIsolatedTest = () => threadsWhereIsolated(browser, freshBase, isolatedBase, problems);
    Object.defineProperty(threadsWhereIsolatedTest, 'name', { value: 'threadsWhereIsolated' });
    const canvasTest = async () => {
      await canvasShowsTheCoreFrame(browser, isolatedBase, problems, 'one thread', false);
      await canvasShowsTheCoreFrame(browser, isolatedBase, problems, 'threads, shared memory', true);
    };
    Object.defineProperty(canvasTest, 'name', { value: 'canvasShowsTheCoreFrame' });
    const tests = [identityInTheBrowser, threadsWhereIsolatedTest, canvasTest, settingsSurviveAReload, twoTonesLightTheirBins, undecodableFile,
      refusedMicrophone, withoutSimd, recordsAClip, ...pageUse, exportsVideos, exportDialog,
      serviceWorkerIsolates];
    // GRIDWHIRL_BROWSER_TESTS=name,name runs only those, while working on them.
    const only = process.env.GRIDWHIRL_BROWSER_TESTS?.split(',');
    for (const test of tests) {
      if (!only || only.includes(test.name)) await test(browser, base, problems);
    }
    for (const problem of problems) console.log(`  ${problem}`);
    check(problems.length === 0, 'no console errors, failed requests or uncaught exceptions');
  }
} finally {
  await browser.close();
  server.close();
  isolatedServer.close();
  freshServer.close();
  rmSync(profile, { recursive: true, force: true });
}
if (failures.length > 0) {
  console.log(`${failures.length} browser check(s) failed`);
  process.exit(1);
}
