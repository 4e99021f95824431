// @ts-check
// The plug-in's core in WebAssembly, as a plain JavaScript API that needs no
// DOM: it runs in a page and in node (18 or later) alike.
//
//   const core = await createGridwhirlCore();
//   const session = core.open(width, height, settings);     // text or bytes; null: no settings file yet
//   const rgba = session.render(timestampMs, left, right);  // two Uint8Array(256) spectra
//   session.draw(timestampMs, left, right);                 // the same frame, kept inside the module
//   const same = session.rgba();                            // the last frame's RGBA, as render returns it
//   const words = session.frameBytes();                     // the plug-in's own words, as bytes B, G, R, A
//   session.click(x, y);                                    // frame pixels, as the window host
//   session.resize(width, height);                          // the next frames' size
//   const text = session.saveSettings();                    // the whole settings file as text
//   const bytes = session.saveSettingsBytes();              // the same file as its exact bytes
//   const values = session.readValues();                    // the nine settings
//   session.applyValues({ ...values, fadeout: 64 });        // as if loaded from the file (null: defaults)
//   session.close();
//
// render returns width x height x 4 RGBA bytes, alpha 255, ready for
// ImageData. They are a view of the module's memory, valid until the next
// call on the session: copy them (rgba.slice()) to keep them. render is
// draw then rgba; a caller that times them, or shows the frame some other
// way, calls the two itself. The frame
// itself stays inside the module between calls, because the plug-in's fade
// darkens the previous picture. The plug-in keeps one static state, so one
// session is open at a time per core.
//
// Sizes: each side at most core.maxFrameSide (16384) pixels and width x
// height x 4 at most core.maxFrameBytes (128 MiB: 8K UHD fits); anything
// else is a RangeError that says so, before anything is allocated. A failed
// open leaves no session and the core ready for the next; a failed resize
// keeps the session at its old size. Every failure is an Error (TypeError
// for a wrong kind of argument, RangeError for a size).
//
// The settings file: open takes its text (a string, written as UTF-8) or
// its exact bytes (a Uint8Array). saveSettings() returns the file decoded as
// UTF-8 with nothing dropped: a byte order mark stays as U+FEFF, a NUL as
// U+0000, so encoding the text as UTF-8 gives the file's bytes again; a file
// that is not UTF-8 (only bytes handed in can make one) is a TypeError
// there, and saveSettingsBytes() returns the bytes themselves.
//
// For a video made offline, the host's own analysis and frame plan (the
// ones `gridwhirl render` runs, compiled into the same module):
//
//   const plan = core.planFrames({ sampleRate, sourceFrames, fps: [60, 1], start, duration });
//   // plan.frameCount, plan.startSample, plan.prerollFrames, plan.endSample(i), plan.timestampMs(i)
//   const analysis = core.openAnalysis({ sampleRate, spectrum: 'linear', smoothing, minDb, maxDb });
//   analysis.append(left, right, keepFrom);  // the next decoded samples, Float32Array each
//   const [l, r] = analysis.spectraAt(plan.endSample(i), plan.timestampMs(i));
//   analysis.close();
//
// One analysis is open at a time per core, beside its session.
//
// createGridwhirlCore({ simd, threads, workers }) picks the build: by
// default, on a cross-origin isolated page (served with the two headers
// Cross-Origin-Opener-Policy: same-origin and Cross-Origin-Embedder-Policy:
// require-corp, which give it SharedArrayBuffer) the SIMD one with wasm
// threads, whose frames are drawn by `workers` threads (4 by default, fewer
// on a smaller machine); elsewhere the SIMD one where WebAssembly SIMD is
// there, the scalar one where not, on one thread. core.simd and
// core.workers say which. All of them draw the same pixels.
// core.spectrumBins is the core's own count of magnitudes per channel.
import { clampedValues, sectionFromValues, valuesFromSection } from './settings-values.mjs';

/** @typedef {import('./settings-values.mjs').SettingsValues} SettingsValues */

/**
 * One open session of the plug-in (see the top of this file).
 * @typedef {object} GridwhirlSession
 * @property {number} width
 * @property {number} height
 * @property {(timestampMs: number, left: Uint8Array, right: Uint8Array) => Uint8ClampedArray<ArrayBuffer>} render
 * @property {(timestampMs: number, left: Uint8Array, right: Uint8Array) => void} draw
 * @property {() => Uint8ClampedArray<ArrayBuffer>} rgba  the last drawn frame (black before the first)
 * @property {() => Uint8Array} frameBytes  the last drawn frame as the plug-in holds it: words 0xAARRGGBB, so bytes B, G, R and a meaningless A; a view of the module's memory (shared in the threaded build) until the next call
 * @property {(x: number, y: number) => void} click
 * @property {(width: number, height: number) => void} resize
 * @property {() => string} saveSettings  the file as text, UTF-8 decoded with nothing dropped
 * @property {() => Uint8Array} saveSettingsBytes  the file's exact bytes
 * @property {() => SettingsValues} readValues
 * @property {(values: SettingsValues | null) => string} applyValues  null: the defaults; returns the settings file's new text
 * @property {() => void} close
 */

/**
 * The frames of a video made offline, as the host plans them.
 * @typedef {object} FramePlan
 * @property {number} frameCount
 * @property {number} startSample  the first frame's time, in sample frames
 * @property {number} prerollFrames  frames -1, -2 ... that render's --start draws first, for the plug-in's history alone
 * @property {(frame: number) => number} endSample  where frame's samples end (a pre-roll frame's too)
 * @property {(frame: number) => number} timestampMs  frame's media time in milliseconds, as its AudioFrame carries it
 */

/**
 * The host's analysis of one stream, left and right.
 * @typedef {object} StreamAnalysis
 * @property {number} windowFrames  samples each spectrum reads before its end
 * @property {(left: Float32Array, right: Float32Array, keepFrom: number) => void} append
 * @property {(endSample: number, timestampMs: number) => [Uint8Array, Uint8Array]} spectraAt
 * @property {() => void} close
 */

/**
 * @typedef {object} GridwhirlCore
 * @property {boolean} simd  which build runs
 * @property {number} workers  threads that draw each frame (1 but in the threaded build)
 * @property {number} spectrumBins  magnitudes per channel that render takes
 * @property {number} maxFrameBytes  the most RGBA bytes a frame may have
 * @property {number} maxFrameSide  the most pixels a side
 * @property {(width: number, height: number, settings?: string | Uint8Array | null) => GridwhirlSession} open
 * @property {(request: { sampleRate: number, sourceFrames: number, fps: number[], start?: number, duration?: number | null }) => FramePlan} planFrames
 * @property {(request: { sampleRate: number, spectrum?: string, smoothing?: number, minDb?: number, maxDb?: number }) => StreamAnalysis} openAnalysis
 */

// The smallest module that uses a SIMD instruction (i32x4.splat): it
// validates only where WebAssembly SIMD is supported.
const kSimdProbe = new Uint8Array([
  0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 8, 1, 6, 0, 65, 0, 253, 17, 11,
]);

/**
 * Whether this WebAssembly has 128-bit SIMD.
 * @returns {boolean}
 */
export function hasWasmSimd() {
  try {
    return WebAssembly.validate(kSimdProbe);
  } catch {
    return false;
  }
}

function runsInNode() {
  return typeof process === 'object' && process !== null && typeof process.versions?.node === 'string';
}

// emscripten 3.1.6's own loader trips over node's global fetch, and a page
// should report a failed download plainly: fetch (or read) the binary here.
/** @param {URL} url */
async function loadBinary(url) {
  if (url.protocol === 'file:' && runsInNode()) {
    const { readFile } = await import('node:fs/promises');
    return new Uint8Array(await readFile(url));
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`cannot load ${url.pathname}: HTTP ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}

/**
 * @param {string} name
 * @param {unknown} spectrum
 * @param {number} bins
 */
function checkSpectrum(name, spectrum, bins) {
  if (!(spectrum instanceof Uint8Array) || spectrum.length !== bins) {
    throw new TypeError(`${name} must be a Uint8Array of ${bins} magnitudes`);
  }
}

// What the module's calls return besides 1 (done): web/session_exports.cpp's GwStatus.
/** @type {Map<number, () => Error>} */
const kStatusErrors = new Map([
  [-2, () => new Error('the frame does not fit in memory: the module could not grow for it')],
  [-3, () => new Error('the session is closed')],
  [-4, () => new Error('a session is already open: close it first')],
  [-5, () => new Error('the plug-in could not read or write its settings file')],
  [-12, () => new Error('the analysis is closed')],
  [-13, () => new RangeError('too many samples in one append')],
]);

/**
 * @param {string} name
 * @param {unknown} value
 */
function checkFinite(name, value) {
  if (typeof value !== 'number' || !Number.isFinite(value)) {
    throw new TypeError(`${name} must be a finite number, not ${typeof value === 'number' ? value : typeof value}`);
  }
}

const kUtf8 = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });

/**
 * Whether this page may run wasm threads: cross-origin isolated, with
 * SharedArrayBuffer.
 * @returns {boolean}
 */
export function canRunWasmThreads() {
  return globalThis.crossOriginIsolated === true && typeof SharedArrayBuffer === 'function';
}

// Threads that draw a frame in the threaded build, the page's own included.
const kDefaultWorkers = 4;

/**
 * Loads the core.
 * @param {{ simd?: boolean, threads?: boolean, workers?: number }} [options]
 *   simd: which build; by default the SIMD one where it runs. threads: the
 *   threaded SIMD build, by default where the page is cross-origin isolated.
 *   workers: its threads per frame (default 4, at most the machine's cores).
 * @returns {Promise<GridwhirlCore>}
 */
export default async function createGridwhirlCore(options = {}) {
  const threads = (options.threads ?? canRunWasmThreads()) && options.simd !== false && hasWasmSimd() &&
    canRunWasmThreads();
  const simd = threads || (options.simd ?? hasWasmSimd());
  const name = threads ? 'gridwhirl-wasm-threads' : simd ? 'gridwhirl-wasm-simd' : 'gridwhirl-wasm-scalar';
  const factoryUrl = new URL(`./${name}.mjs`, import.meta.url);
  const [{ default: factory }, wasmBinary] = await Promise.all([
    import(factoryUrl.href),
    loadBinary(new URL(`./${name}.wasm`, import.meta.url)),
  ]);
  const wasm = await factory({
    wasmBinary,
    print: (/** @type {string} */ text) => console.log(text),
    printErr: (/** @type {string} */ text) => console.warn(text),
  });
  const settingsPath = wasm.UTF8ToString(wasm._gw_settings_path());
  const valuesPath = wasm.UTF8ToString(wasm._gw_values_path());
  wasm.FS.mkdirTree(settingsPath.slice(0, settingsPath.lastIndexOf('/')));
  const spectrumBins = wasm._gw_spectrum_bins();
  const maxFrameBytes = wasm._gw_max_frame_bytes();
  const maxFrameSide = wasm._gw_max_frame_side();
  const cores = typeof navigator === 'object' ? navigator.hardwareConcurrency || 1 : 1;
  const workers = threads ? wasm._gw_set_workers(Math.min(options.workers ?? kDefaultWorkers, cores)) : 1;
  /** @type {GridwhirlSession | null} */
  let openSession = null;

  // Plain numbers only, checked in full before the module sees them: the
  // module's size_t is 32 bits, a JavaScript number is exact far past 64.
  /**
   * @param {number} width
   * @param {number} height
   */
  function checkSize(width, height) {
    if (!Number.isInteger(width) || !Number.isInteger(height) || width <= 0 || height <= 0) {
      throw new RangeError(`the frame size must be positive whole pixels, not ${width} x ${height}`);
    }
    if (width > maxFrameSide || height > maxFrameSide || width * height * 4 > maxFrameBytes) {
      throw new RangeError(
        `a ${width} x ${height} frame is too large: at most ${maxFrameSide} pixels a side and ` +
          `${maxFrameBytes / 1048576} MiB of RGBA (width x height x 4 <= ${maxFrameBytes} bytes)`,
      );
    }
  }

  // A call into the module, its status turned into an Error. Whatever the
  // module itself throws (a trap, or a number where C++ threw) becomes an Error too.
  /**
   * @param {string} name
   * @param {...number} args
   * @returns {number}
   */
  function call(name, ...args) {
    let status;
    try {
      status = wasm[name](...args);
    } catch (error) {
      if (error instanceof Error) throw error;
      throw new Error(`the gridwhirl core failed inside ${name.slice(1)} (${String(error)})`);
    }
    if (status === -1) throw new RangeError(`the frame size ${args.join(' x ')} is not one the core accepts`);
    const made = kStatusErrors.get(status);
    if (made) throw made();
    return status;
  }

  // The settings file as text with nothing dropped (see the top of the file).
  function settingsFileText() {
    try {
      return kUtf8.decode(wasm.FS.readFile(settingsPath));
    } catch {
      throw new TypeError('the settings file is not UTF-8 text: saveSettingsBytes() returns its bytes');
    }
  }

  /** @param {unknown} settings */
  function writeSettingsFile(settings) {
    if (settings === null || settings === undefined) {
      if (wasm.FS.analyzePath(settingsPath).exists) wasm.FS.unlink(settingsPath);
    } else if (typeof settings === 'string' || settings instanceof Uint8Array) {
      wasm.FS.writeFile(settingsPath, settings);
    } else {
      throw new TypeError('the settings must be text, a Uint8Array of the file, or null when there is no settings file');
    }
  }

  /**
   * @param {number} width
   * @param {number} height
   * @param {string | Uint8Array | null} [settings]
   * @returns {GridwhirlSession}
   */
  function open(width, height, settings) {
    checkSize(width, height);
    if (openSession !== null) throw new Error('a session is already open: close it first');
    writeSettingsFile(settings);
    call('_gw_open', width, height);
    let size = { width, height };
    let closed = false;
    // The threaded build's memory is shared, which ImageData refuses: its
    // frames are copied into a buffer of their own, made once per size.
    /** @type {Uint8ClampedArray<ArrayBuffer> | null} */
    let unshared = null;
    const live = () => {
      if (closed) throw new Error('the session is closed');
    };
    function saveSettingsBytes() {
      live();
      call('_gw_save_settings');
      return wasm.FS.readFile(settingsPath);
    }
    /** @type {GridwhirlSession} */
    const session = {
      get width() {
        return size.width;
      },
      get height() {
        return size.height;
      },
      draw(timestampMs, left, right) {
        live();
        checkFinite('the timestamp', timestampMs);
        checkSpectrum('left', left, spectrumBins);
        checkSpectrum('right', right, spectrumBins);
        const spectrum = wasm._gw_spectrum();
        wasm.HEAPU8.set(left, spectrum);
        wasm.HEAPU8.set(right, spectrum + spectrumBins);
        // The player's clock is whole milliseconds in 32 bits, wrapping.
        if (wasm._gw_render_argb(Math.floor(timestampMs) >>> 0) === 0) throw new Error('the session is closed');
      },
      rgba() {
        live();
        const pixels = wasm._gw_frame_rgba();
        if (pixels === 0) throw new Error('the session is closed');
        const frame = new Uint8ClampedArray(wasm.HEAPU8.buffer, pixels, size.width * size.height * 4);
        if (!threads) return /** @type {Uint8ClampedArray<ArrayBuffer>} */ (frame);
        if (unshared === null || unshared.length !== frame.length) unshared = new Uint8ClampedArray(frame.length);
        unshared.set(frame);
        return unshared;
      },
      frameBytes() {
        live();
        return wasm.HEAPU8.subarray(wasm._gw_frame_argb(), wasm._gw_frame_argb() + size.width * size.height * 4);
      },
      render(timestampMs, left, right) {
        session.draw(timestampMs, left, right);
        return session.rgba();
      },
      click(x, y) {
        live();
        checkFinite('x', x);
        checkFinite('y', y);
        call('_gw_click', Math.floor(x) | 0, Math.floor(y) | 0);
      },
      resize(newWidth, newHeight) {
        live();
        checkSize(newWidth, newHeight);
        call('_gw_resize', newWidth, newHeight);
        size = { width: newWidth, height: newHeight };
      },
      saveSettings() {
        saveSettingsBytes();
        return settingsFileText();
      },
      saveSettingsBytes,
      // The nine values as the plug-in holds them, saved into a file of
      // their own so that the player's file stays as it is.
      readValues() {
        live();
        if (wasm.FS.analyzePath(valuesPath).exists) wasm.FS.unlink(valuesPath);
        call('_gw_save_values');
        return valuesFromSection(wasm.FS.readFile(valuesPath, { encoding: 'utf8' }));
      },
      // Loaded by the plug-in as from its file, so its own rules force them
      // into range; a new resolution starts the picture again, as the
      // overlay's click does.
      // null: the plug-in's defaults, as from a file without its section
      // (and the picture starts again).
      applyValues(values) {
        live();
        let restart = 1;
        if (values === null) {
          wasm.FS.writeFile(valuesPath, '');
        } else {
          const wanted = clampedValues(values);
          restart = wanted.resolution !== session.readValues().resolution ? 1 : 0;
          wasm.FS.writeFile(valuesPath, sectionFromValues(wanted));
        }
        call('_gw_load_values', restart);
        return settingsFileText();
      },
      close() {
        if (closed) return;
        closed = true;
        wasm._gw_close();
        openSession = null;
      },
    };
    openSession = session;
    return session;
  }

  // The host's statuses for a plan and an analysis (web/analysis_exports.cpp).
  /** @type {Map<number, (o: { start: number, sourceFrames: number, sampleRate: number }) => Error>} */
  const kPlanErrors = new Map([
    [-10, (o) => new RangeError(`the start, ${o.start} s, is at or past the end of the audio (${(o.sourceFrames / o.sampleRate).toFixed(3)} s)`)],
    [-11, (o) => new RangeError(`the audio from ${o.start} s is shorter than one video frame`)],
  ]);

  /**
   * @param {{ sampleRate: number, sourceFrames: number, fps: number[], start?: number, duration?: number | null }} request
   * @returns {FramePlan}
   */
  function planFrames({ sampleRate, sourceFrames, fps, start = 0, duration = null }) {
    const [num, den] = fps;
    if (!Number.isInteger(sampleRate) || sampleRate < 1 || sampleRate > 768000) throw new RangeError(`the sample rate ${sampleRate} is not one a music file has`);
    if (!Number.isSafeInteger(sourceFrames) || sourceFrames < 1) throw new RangeError('the music has no samples');
    if (!Number.isInteger(num) || !Number.isInteger(den) || num < 1 || den < 1 || num / den > 1000) throw new RangeError(`the frame rate ${num}/${den} is out of range`);
    checkFinite('the start', start);
    if (start < 0) throw new RangeError('the start must not be negative');
    if (duration !== null) {
      checkFinite('the duration', duration);
      if (duration <= 0) throw new RangeError('the duration must be positive');
    }
    const status = wasm._gw_plan_frames(sampleRate, sourceFrames, num, den, start, duration ?? 0);
    const made = kPlanErrors.get(status);
    if (made) throw made({ start, sourceFrames, sampleRate });
    return {
      frameCount: wasm._gw_plan_frame_count(),
      startSample: wasm._gw_plan_start_sample(),
      prerollFrames: wasm._gw_plan_preroll_frames(),
      endSample: (/** @type {number} */ frame) => wasm._gw_plan_end_sample(frame),
      timestampMs: (/** @type {number} */ frame) => wasm._gw_plan_timestamp_ms(frame),
    };
  }

  // The most frames one append takes (web/analysis_exports.cpp's limit).
  const kLargestAppend = 1 << 20;
  let analysisOpen = false;

  /**
   * @param {{ sampleRate: number, spectrum?: string, smoothing?: number, minDb?: number, maxDb?: number }} request
   * @returns {StreamAnalysis}
   */
  function openAnalysis({ sampleRate, spectrum = 'linear', smoothing = 0.8, minDb = -100, maxDb = -30 }) {
    if (analysisOpen) throw new Error('an analysis is already open: close it first');
    if (spectrum !== 'linear' && spectrum !== 'log') throw new RangeError(`the spectrum is 'linear' or 'log', not ${String(spectrum)}`);
    [smoothing, minDb, maxDb].forEach((value, i) => checkFinite(['smoothing', 'minDb', 'maxDb'][i], value));
    if (!(smoothing >= 0 && smoothing <= 1)) throw new RangeError(`the smoothing ${smoothing} lies outside 0..1`);
    if (!(minDb < maxDb) || minDb < -400 || maxDb > 0) throw new RangeError(`the decibel range ${minDb}..${maxDb} must rise within -400..0`);
    if (!Number.isInteger(sampleRate) || sampleRate < 1) throw new RangeError(`the sample rate ${sampleRate} is not one a music file has`);
    wasm._gw_analysis_open(spectrum === 'log' ? 1 : 0, smoothing, minDb, maxDb, sampleRate);
    analysisOpen = true;
    let closed = false;
    const live = () => {
      if (closed) throw new Error('the analysis is closed');
    };
    return {
      windowFrames: wasm._gw_analysis_window(),
      // left and right: the next samples of the stream, one Float32Array a
      // channel (the same one twice for mono). keepFrom: the first sample
      // frame a later spectraAt reads (its end less windowFrames).
      append(left, right, keepFrom) {
        live();
        if (!(left instanceof Float32Array) || !(right instanceof Float32Array) || left.length !== right.length) {
          throw new TypeError('append takes two Float32Arrays of the same length');
        }
        for (let from = 0; from < left.length; from += kLargestAppend) {
          const frames = Math.min(kLargestAppend, left.length - from);
          const at = wasm._gw_analysis_input(frames) >> 2;
          const heap = wasm.HEAPF32;
          for (let i = 0; i < frames; i++) {
            heap[at + 2 * i] = left[from + i];
            heap[at + 2 * i + 1] = right[from + i];
          }
          call('_gw_analysis_append', frames, keepFrom);
        }
      },
      // The two spectra of the frame whose samples end at endSample, valid
      // until the next call.
      spectraAt(endSample, timestampMs) {
        live();
        checkFinite('the end sample', endSample);
        checkFinite('the timestamp', timestampMs);
        call('_gw_analysis_fill', endSample, Math.floor(timestampMs) >>> 0);
        const at = wasm._gw_analysis_spectrum();
        return [wasm.HEAPU8.subarray(at, at + spectrumBins), wasm.HEAPU8.subarray(at + spectrumBins, at + 2 * spectrumBins)];
      },
      close() {
        if (closed) return;
        closed = true;
        analysisOpen = false;
        wasm._gw_analysis_close();
      },
    };
  }

  return { simd, workers, spectrumBins, maxFrameBytes, maxFrameSide, open, planFrames, openAnalysis };
}
