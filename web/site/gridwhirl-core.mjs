// @ts-check
// The plug-in's core in WebAssembly, as a plain JavaScript API that needs no
// DOM: it runs in a page and in node (18 or later) alike.
//
//   const core = await createGridwhirlCore();
//   const session = core.open(width, height, settingsText);  // null: no settings file yet
//   const rgba = session.render(timestampMs, left, right);    // two Uint8Array(256) spectra
//   session.click(x, y);                                      // frame pixels, as the window host
//   session.resize(width, height);                            // the next frames' size
//   const text = session.saveSettings();                      // the whole settings file
//   const values = session.readValues();                      // the nine settings
//   session.applyValues({ ...values, fadeout: 64 });          // as if loaded from the file (null: defaults)
//   session.close();
//
// render returns width x height x 4 RGBA bytes, alpha 255, ready for
// ImageData. They are a view of the module's memory, valid until the next
// call on the session: copy them (rgba.slice()) to keep them. The frame
// itself stays inside the module between calls, because the plug-in's fade
// darkens the previous picture. The plug-in keeps one static state, so one
// session is open at a time per core.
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
 * @property {(x: number, y: number) => void} click
 * @property {(width: number, height: number) => void} resize
 * @property {() => string} saveSettings
 * @property {() => SettingsValues} readValues
 * @property {(values: SettingsValues | null) => string} applyValues  null: the defaults; returns the settings file's new text
 * @property {() => void} close
 */

/**
 * @typedef {object} GridwhirlCore
 * @property {boolean} simd  which build runs
 * @property {number} workers  threads that draw each frame (1 but in the threaded build)
 * @property {number} spectrumBins  magnitudes per channel that render takes
 * @property {(width: number, height: number, settingsText?: string | null) => GridwhirlSession} open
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

/**
 * @param {number} width
 * @param {number} height
 */
function checkSize(width, height) {
  if (!Number.isInteger(width) || !Number.isInteger(height) || width <= 0 || height <= 0) {
    throw new RangeError(`the frame size must be positive whole pixels, not ${width} x ${height}`);
  }
}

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
  const cores = typeof navigator === 'object' ? navigator.hardwareConcurrency || 1 : 1;
  const workers = threads ? wasm._gw_set_workers(Math.min(options.workers ?? kDefaultWorkers, cores)) : 1;
  /** @type {GridwhirlSession | null} */
  let openSession = null;

  /**
   * @param {number} width
   * @param {number} height
   * @param {string | null} [settingsText]
   * @returns {GridwhirlSession}
   */
  function open(width, height, settingsText) {
    checkSize(width, height);
    if (openSession !== null) throw new Error('a session is already open: close it first');
    if (settingsText !== null && settingsText !== undefined && typeof settingsText !== 'string') {
      throw new TypeError('settingsText must be a string, or null when there is no settings file');
    }
    if (typeof settingsText === 'string') {
      wasm.FS.writeFile(settingsPath, settingsText);
    } else if (wasm.FS.analyzePath(settingsPath).exists) {
      wasm.FS.unlink(settingsPath);
    }
    if (wasm._gw_open(width, height) !== 1) throw new Error('the plug-in refused to start');
    let size = { width, height };
    let closed = false;
    // The threaded build's memory is shared, which ImageData refuses: its
    // frames are copied into a buffer of their own, made once per size.
    /** @type {Uint8ClampedArray<ArrayBuffer> | null} */
    let unshared = null;
    const live = () => {
      if (closed) throw new Error('the session is closed');
    };
    /** @type {GridwhirlSession} */
    const session = {
      get width() {
        return size.width;
      },
      get height() {
        return size.height;
      },
      render(timestampMs, left, right) {
        live();
        checkSpectrum('left', left, spectrumBins);
        checkSpectrum('right', right, spectrumBins);
        const spectrum = wasm._gw_spectrum();
        wasm.HEAPU8.set(left, spectrum);
        wasm.HEAPU8.set(right, spectrum + spectrumBins);
        // The player's clock is whole milliseconds in 32 bits, wrapping.
        const pixels = wasm._gw_render(Math.floor(timestampMs) >>> 0);
        const frame = new Uint8ClampedArray(wasm.HEAPU8.buffer, pixels, size.width * size.height * 4);
        if (!threads) return /** @type {Uint8ClampedArray<ArrayBuffer>} */ (frame);
        if (unshared === null || unshared.length !== frame.length) unshared = new Uint8ClampedArray(frame.length);
        unshared.set(frame);
        return unshared;
      },
      click(x, y) {
        live();
        wasm._gw_click(Math.floor(x) | 0, Math.floor(y) | 0);
      },
      resize(newWidth, newHeight) {
        live();
        checkSize(newWidth, newHeight);
        wasm._gw_resize(newWidth, newHeight);
        size = { width: newWidth, height: newHeight };
      },
      saveSettings() {
        live();
        if (wasm._gw_save_settings() !== 1) throw new Error('the plug-in could not save its settings');
        return wasm.FS.readFile(settingsPath, { encoding: 'utf8' });
      },
      // The nine values as the plug-in holds them, saved into a file of
      // their own so that the player's file stays as it is.
      readValues() {
        live();
        if (wasm.FS.analyzePath(valuesPath).exists) wasm.FS.unlink(valuesPath);
        if (wasm._gw_save_values() !== 1) throw new Error('the plug-in could not save its settings');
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
        if (wasm._gw_load_values(restart) !== 1) throw new Error('the plug-in could not save its settings');
        return wasm.FS.readFile(settingsPath, { encoding: 'utf8' });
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

  return { simd, workers, spectrumBins, open };
}
