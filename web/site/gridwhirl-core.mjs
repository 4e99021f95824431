// The plug-in's core in WebAssembly, as a plain JavaScript API that needs no
// DOM: it runs in a page and in node (18 or later) alike.
//
//   const core = await createGridwhirlCore();
//   const session = core.open(width, height, settingsText);  // null: no settings file yet
//   const rgba = session.render(timestampMs, left, right);    // two Uint8Array(256) spectra
//   session.click(x, y);                                      // frame pixels, as the window host
//   session.resize(width, height);                            // the next frames' size
//   const text = session.saveSettings();                      // the whole settings file
//   session.close();
//
// render returns width x height x 4 RGBA bytes, alpha 255, ready for
// ImageData. They are a view of the module's memory, valid until the next
// call on the session: copy them (rgba.slice()) to keep them. The frame
// itself stays inside the module between calls, because the plug-in's fade
// darkens the previous picture. The plug-in keeps one static state, so one
// session is open at a time per core.
//
// createGridwhirlCore({ simd }) picks the build: by default the SIMD one
// where WebAssembly SIMD is there, the scalar one elsewhere (core.simd says
// which). Both draw the same pixels.

const kSpectrumBins = 256;

// The smallest module that uses a SIMD instruction (i32x4.splat): it
// validates only where WebAssembly SIMD is supported.
const kSimdProbe = new Uint8Array([
  0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 8, 1, 6, 0, 65, 0, 253, 17, 11,
]);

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
async function loadBinary(url) {
  if (url.protocol === 'file:' && runsInNode()) {
    const { readFile } = await import('node:fs/promises');
    return new Uint8Array(await readFile(url));
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`cannot load ${url.pathname}: HTTP ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}

function checkSpectrum(name, spectrum) {
  if (!(spectrum instanceof Uint8Array) || spectrum.length !== kSpectrumBins) {
    throw new TypeError(`${name} must be a Uint8Array of ${kSpectrumBins} magnitudes`);
  }
}

function checkSize(width, height) {
  if (!Number.isInteger(width) || !Number.isInteger(height) || width <= 0 || height <= 0) {
    throw new RangeError(`the frame size must be positive whole pixels, not ${width} x ${height}`);
  }
}

export default async function createGridwhirlCore(options = {}) {
  const simd = options.simd ?? hasWasmSimd();
  const name = simd ? 'gridwhirl-wasm-simd' : 'gridwhirl-wasm-scalar';
  const factoryUrl = new URL(`./${name}.mjs`, import.meta.url);
  const [{ default: factory }, wasmBinary] = await Promise.all([
    import(factoryUrl.href),
    loadBinary(new URL(`./${name}.wasm`, import.meta.url)),
  ]);
  const wasm = await factory({
    wasmBinary,
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
  });
  const settingsPath = wasm.UTF8ToString(wasm._gw_settings_path());
  wasm.FS.mkdirTree(settingsPath.slice(0, settingsPath.lastIndexOf('/')));
  let openSession = null;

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
    const live = () => {
      if (closed) throw new Error('the session is closed');
    };
    const session = {
      get width() {
        return size.width;
      },
      get height() {
        return size.height;
      },
      render(timestampMs, left, right) {
        live();
        checkSpectrum('left', left);
        checkSpectrum('right', right);
        const spectrum = wasm._gw_spectrum();
        wasm.HEAPU8.set(left, spectrum);
        wasm.HEAPU8.set(right, spectrum + kSpectrumBins);
        // The player's clock is whole milliseconds in 32 bits, wrapping.
        const pixels = wasm._gw_render(Math.floor(timestampMs) >>> 0);
        return new Uint8ClampedArray(wasm.HEAPU8.buffer, pixels, size.width * size.height * 4);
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

  return { simd, open };
}
