// @ts-check
// gridwhirl on a canvas: the core (gridwhirl-core.mjs) plus what a page
// needs around it, without any user interface of its own.
//
//   const whirl = await createGridwhirl(canvas, { settingsKey: 'gridwhirl.settings' });
//   whirl.connect(audioNode);   // any Web Audio node: a file, a microphone, a tab
//   whirl.pause(); whirl.resume(); whirl.close();
//   whirl.settings(); whirl.setSettings({ fadeout: 64 });   // the nine settings
//
// The canvas follows its own CSS size times the pixel ratio (by default
// devicePixelRatio), frame by frame. Clicks on it go to the plug-in's
// overlay in frame pixels, as in the window host, and after each the
// settings text is saved to localStorage under settingsKey (when one is
// given), the same INI text the plug-in writes to its file; so is any
// setSettings. The spectrum comes from createSpectrumAnalyser, the same
// analysis the host program does, with the core's count of bins a channel.
import createGridwhirlCore from './gridwhirl-core.mjs';
import { createFrameCanvas } from './frame-canvas.mjs';

/** @typedef {import('./settings-values.mjs').SettingsValues} SettingsValues */

/**
 * @typedef {object} GridwhirlOptions
 * @property {string | null} [settingsKey]  where the settings text is kept in storage; null keeps none
 * @property {Storage | null} [storage]  localStorage by default
 * @property {(text: string) => void} [onMessage]  plain messages for the user
 * @property {(values: SettingsValues) => void} [onSettingsChange]  after a click or setSettings changed them
 * @property {() => number} [pixelRatio]  frame pixels per CSS pixel, asked each frame
 * @property {boolean} [simd]  which build of the core; by default the SIMD one where it runs
 */

/**
 * @typedef {object} SpectrumAnalyser
 * @property {GainNode} input  connect a source here
 * @property {() => Uint8Array[]} read  [left, right], bins magnitudes each
 * @property {() => void} disconnect
 */

// The host's analyser: an FFT of twice the bin count, smoothing 0.8 and the
// -100..-30 dB range scaled to 0..255.
export const kAnalyserSettings = Object.freeze({
  smoothingTimeConstant: 0.8,
  minDecibels: -100,
  maxDecibels: -30,
});

/**
 * Two analysers behind a channel splitter: connect a source to `input`,
 * then read() gives [left, right] as Uint8Array(bins). A mono source feeds
 * both (the splitter's up-mix copies it).
 * @param {BaseAudioContext} context
 * @param {number} bins  magnitudes a channel: the core's spectrumBins
 * @returns {SpectrumAnalyser}
 */
export function createSpectrumAnalyser(context, bins) {
  const input = context.createGain();
  input.channelCount = 2;
  input.channelCountMode = 'explicit';
  input.channelInterpretation = 'speakers';
  const splitter = context.createChannelSplitter(2);
  input.connect(splitter);
  const channels = [0, 1].map((channel) => {
    const analyser = context.createAnalyser();
    Object.assign(analyser, kAnalyserSettings, { fftSize: 2 * bins });
    splitter.connect(analyser, channel);
    return analyser;
  });
  const spectra = channels.map((analyser) => new Uint8Array(analyser.frequencyBinCount));
  return {
    input,
    read() {
      channels.forEach((analyser, i) => analyser.getByteFrequencyData(spectra[i]));
      return spectra;
    },
    disconnect() {
      input.disconnect();
    },
  };
}

// The longest settings text taken from storage: the plug-in's own section is
// a few lines, and a shared file with other players' sections stays small.
const kLongestSettingsText = 65536;

/**
 * Settings text as stored, or null with a reason when it cannot be used.
 * @param {unknown} text
 * @returns {{ text: string | null, problem?: string }}
 */
export function checkStoredSettings(text) {
  if (text === null || text === undefined) return { text: null };
  if (typeof text !== 'string') return { text: null, problem: 'it is not text' };
  if (text.length > kLongestSettingsText) return { text: null, problem: 'it is far too long' };
  // An INI file is lines of printable text; anything else was not written by
  // the plug-in.
  if (/[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f\ufffd]/.test(text)) {
    return { text: null, problem: 'it holds bytes that are not text' };
  }
  return { text };
}

/**
 * @param {Storage} storage
 * @param {string} key
 */
function readStorage(storage, key) {
  try {
    return storage.getItem(key);
  } catch {
    return null;
  }
}

/**
 * gridwhirl drawing on a canvas, with the settings kept in storage.
 * @param {HTMLCanvasElement} canvas
 * @param {GridwhirlOptions} [options]
 */
export async function createGridwhirl(canvas, options = {}) {
  const settingsKey = options.settingsKey ?? null;
  const storage = options.storage ?? (typeof localStorage === 'object' ? localStorage : null);
  const report = options.onMessage ?? ((text) => console.warn(text));
  const settingsChanged = options.onSettingsChange ?? (() => {});
  const pixelRatio = options.pixelRatio ?? (() => window.devicePixelRatio || 1);
  const core = await createGridwhirlCore({ simd: options.simd });

  let settingsText = null;
  if (settingsKey !== null && storage !== null) {
    const stored = checkStoredSettings(readStorage(storage, settingsKey));
    if (stored.problem) {
      report(`The saved settings could not be used (${stored.problem}), so gridwhirl starts with its defaults.`);
      // Kept aside rather than thrown away, in case someone wants it back.
      try {
        storage.setItem(`${settingsKey}.unreadable`, String(readStorage(storage, settingsKey)));
        storage.removeItem(settingsKey);
      } catch {
        // Storage refused: the defaults still apply.
      }
    }
    settingsText = stored.text;
  }

  const frameSize = () => {
    const ratio = pixelRatio();
    const box = canvas.getBoundingClientRect();
    return {
      width: Math.max(1, Math.round(box.width * ratio)),
      height: Math.max(1, Math.round(box.height * ratio)),
    };
  };
  let size = frameSize();
  canvas.width = size.width;
  canvas.height = size.height;
  /** @type {import('./gridwhirl-core.mjs').GridwhirlSession} */
  let session;
  try {
    session = core.open(size.width, size.height, settingsText);
  } catch (error) {
    report(`The saved settings could not be loaded (${error instanceof Error ? error.message : error}), so gridwhirl starts with its defaults.`);
    session = core.open(size.width, size.height, null);
  }
  // WebGL where the browser has it on a GPU: the frame goes from the core's
  // memory to the screen without a pass of its own (frame-canvas.mjs).
  const screen = createFrameCanvas(canvas);

  const silence = [new Uint8Array(core.spectrumBins), new Uint8Array(core.spectrumBins)];
  /** @type {SpectrumAnalyser | null} */
  let analyser = null;
  let paused = false;
  let closed = false;
  let animation = 0;
  const startTime = performance.now();
  // Frame times over the last second's worth of frames, for an honest readout:
  // the time inside the plug-in and the time to put the picture on the canvas.
  /** @type {{ at: number, render: number, draw: number }[]} */
  const recent = [];

  /** @param {string} text  the settings file's text, kept in storage */
  function store(text) {
    if (settingsKey !== null && storage !== null) {
      try {
        storage.setItem(settingsKey, text);
      } catch (error) {
        const name = error instanceof Error ? error.name : String(error);
        report(`The settings could not be stored in this browser (${name}); they last until the page closes.`);
      }
    }
    return text;
  }

  function saveSettings() {
    return store(session.saveSettings());
  }

  /** @param {number} now */
  function drawFrame(now) {
    const wanted = frameSize();
    if (wanted.width !== size.width || wanted.height !== size.height) {
      size = wanted;
      canvas.width = size.width;
      canvas.height = size.height;
      session.resize(size.width, size.height);
    }
    const [left, right] = analyser ? analyser.read() : silence;
    const t0 = performance.now();
    // A frame's time can precede the moment the session started by a little.
    session.draw(Math.max(0, now - startTime), left, right);
    const t1 = performance.now();
    screen.show(session);
    const t2 = performance.now();
    recent.push({ at: t2, render: t1 - t0, draw: t2 - t1 });
    while (recent.length > 0 && recent[0].at < t2 - 1000) recent.shift();
  }

  /** @param {number} now */
  function loop(now) {
    if (closed || paused) return;
    drawFrame(now);
    animation = requestAnimationFrame(loop);
  }

  /** @param {MouseEvent} event */
  function onClick(event) {
    const box = canvas.getBoundingClientRect();
    const x = Math.floor(((event.clientX - box.left) * canvas.width) / box.width);
    const y = Math.floor(((event.clientY - box.top) * canvas.height) / box.height);
    const before = session.saveSettings();
    session.click(x, y);
    if (saveSettings() !== before) settingsChanged(session.readValues());
  }
  canvas.addEventListener('click', onClick);
  animation = requestAnimationFrame(loop);

  return {
    simd: core.simd,
    // How frames reach the canvas: 'webgl' (a texture of the plug-in's own
    // words) or '2d' (putImageData of its RGBA bytes).
    canvasKind: screen.kind,
    spectrumBins: core.spectrumBins,
    get paused() {
      return paused;
    },
    get size() {
      return { ...size };
    },
    /**
     * Feeds the spectrum from this node; replaces any earlier source.
     * @param {AudioNode} audioNode
     */
    connect(audioNode) {
      if (analyser) analyser.disconnect();
      analyser = createSpectrumAnalyser(audioNode.context, core.spectrumBins);
      audioNode.connect(analyser.input);
    },
    disconnect() {
      if (analyser) analyser.disconnect();
      analyser = null;
    },
    pause() {
      paused = true;
      cancelAnimationFrame(animation);
    },
    resume() {
      if (!paused || closed) return;
      paused = false;
      animation = requestAnimationFrame(loop);
    },
    // Milliseconds per frame over the last second, inside the plug-in and on
    // the canvas, and the frames drawn in that second.
    frameTimes() {
      const n = recent.length;
      const mean = (/** @type {'render' | 'draw'} */ key) => (n === 0 ? 0 : recent.reduce((sum, f) => sum + f[key], 0) / n);
      return { render: mean('render'), draw: mean('draw'), framesPerSecond: n };
    },
    saveSettings,
    /**
     * The nine settings as the plug-in holds them.
     * @returns {SettingsValues}
     */
    settings() {
      return session.readValues();
    },
    /**
     * Changes some of the settings, as the overlay would (each forced into
     * its range), and keeps them; null brings back the defaults. Returns the
     * settings file's text.
     * @param {Partial<SettingsValues> | null} changes
     * @returns {string}
     */
    setSettings(changes) {
      const text = store(session.applyValues(changes === null ? null : { ...session.readValues(), ...changes }));
      settingsChanged(session.readValues());
      return text;
    },
    close() {
      if (closed) return;
      closed = true;
      cancelAnimationFrame(animation);
      canvas.removeEventListener('click', onClick);
      if (analyser) analyser.disconnect();
      saveSettings();
      session.close();
    },
  };
}

/**
 * A music file to a finished video, offline and faster than it plays (see
 * export-video.mjs for the options). Loaded on first use: the muxer is large.
 * @param {Blob | ArrayBuffer | ArrayBufferView} music
 * @param {import('./export-video.mjs').ExportOptions} [options]
 * @returns {Promise<Blob | null>}
 */
export async function exportVideo(music, options) {
  const module = await import('./export-video.mjs');
  return module.exportVideo(music, options);
}
