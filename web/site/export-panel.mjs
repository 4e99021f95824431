// @ts-check
// The page's "Export video" dialog: the command line's choices (size, frame
// rate, container, quality, spectrum, and a clip's start and length, with
// render's pre-roll), the page's own settings (the overlay's), a progress
// bar with the time left, and cancel. The video streams into a file where
// the browser lets the page write one (File System Access); elsewhere it is
// held in memory, up to kLargestVideoInMemory, and offered as a download.
import { clipTimes } from './clip-times.mjs';
import { exportFileName } from './export-name.mjs';

// The exporter and its muxer load when the dialog first opens, not with the page.
const loadExporter = () => import('./export-video.mjs');

/** @type {[string, number, number][]} */
const kSizes = [
  ['720p (1280×720)', 1280, 720],
  ['1080p (1920×1080)', 1920, 1080],
  ['vertical (1080×1920)', 1080, 1920],
  ['square (1080×1080)', 1080, 1080],
];
const kRates = [['60', '60'], ['30', '30'], ['59.94 (NTSC)', '60000/1001'], ['29.97 (NTSC)', '30000/1001'], ['24', '24'], ['23.976 (NTSC)', '24000/1001']];
const kQualityNames = [['high', 'high'], ['very high', 'very high'], ['medium', 'medium'], ['low', 'low']];

/**
 * A labelled <select> of [text, value] choices.
 * @param {string} name
 * @param {string} label
 * @param {string[][]} choices
 */
function select(name, label, choices) {
  const wrapper = document.createElement('label');
  wrapper.textContent = `${label} `;
  const element = document.createElement('select');
  element.name = name;
  for (const [text, value] of choices) element.append(new Option(text, value));
  wrapper.append(element);
  return { wrapper, element };
}

/**
 * A labelled text field for a time, empty by default.
 * @param {string} name
 * @param {string} label
 * @param {string} placeholder  what empty means
 */
function timeField(name, label, placeholder) {
  const wrapper = document.createElement('label');
  wrapper.textContent = `${label} `;
  const element = document.createElement('input');
  element.type = 'text';
  element.name = name;
  element.placeholder = placeholder;
  element.autocomplete = 'off';
  element.spellcheck = false;
  element.size = 10;
  wrapper.append(element);
  return { wrapper, element };
}

/** @param {number} seconds */
function minutesAndSeconds(seconds) {
  const s = Math.max(0, Math.round(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

/**
 * What went wrong, for people: cancels, storage, and the export's own Errors.
 * @param {any} error
 */
function explain(error) {
  if (error?.name === 'AbortError') return 'The export was cancelled; nothing was saved.';
  if (error?.name === 'QuotaExceededError') return 'The disk or the browser\'s storage is full, so the video could not be saved. Free some space and try again.';
  if (error?.name === 'NotAllowedError') return 'The browser did not allow writing the file. Choose another place and try again.';
  return `The video could not be made: ${error?.message ?? error}`;
}

/**
 * Builds the dialog and opens it from the button.
 * @param {{ button: HTMLButtonElement, whirl: { saveSettings: () => string }, currentMusic: () => File | null }} page
 * @returns {{ dialog: HTMLDialogElement, open: () => void }}
 */
export function setUpExportPanel({ button, whirl, currentMusic }) {
  const dialog = document.createElement('dialog');
  dialog.id = 'export-dialog';
  dialog.setAttribute('aria-labelledby', 'export-title');
  const title = document.createElement('h2');
  title.id = 'export-title';
  title.textContent = 'Export video';
  const source = document.createElement('p');
  const fileLabel = document.createElement('label');
  fileLabel.textContent = 'Music file ';
  const fileInput = document.createElement('input');
  fileInput.type = 'file';
  fileInput.accept = 'audio/*,video/*';
  fileLabel.append(fileInput);
  const size = select('size', 'Size', kSizes.map(([text], i) => [text, String(i)]));
  const rate = select('fps', 'Frames per second', kRates);
  const container = select('container', 'Format', [['MP4 (H.264)', 'mp4'], ['WebM (VP9)', 'webm']]);
  const quality = select('quality', 'Quality', kQualityNames);
  const spectrum = select('spectrum', 'Spectrum', [['linear (classic)', 'linear'], ['musical (log, bass shows)', 'log']]);
  const clipStart = timeField('start', 'Start (seconds or m:ss)', '0:00');
  const clipLength = timeField('length', 'Length (seconds or m:ss)', 'to the end');
  const progress = document.createElement('progress');
  progress.max = 1;
  progress.value = 0;
  progress.hidden = true;
  const status = document.createElement('p');
  status.setAttribute('role', 'status');
  const start = document.createElement('button');
  start.textContent = 'Export';
  const cancel = document.createElement('button');
  cancel.textContent = 'Cancel';
  cancel.hidden = true;
  const close = document.createElement('button');
  close.textContent = 'Close';
  const buttons = document.createElement('p');
  buttons.append(start, cancel, close);
  const fields = document.createElement('div');
  fields.className = 'export-fields';
  fields.append(fileLabel, size.wrapper, rate.wrapper, container.wrapper, quality.wrapper, spectrum.wrapper, clipStart.wrapper, clipLength.wrapper);
  dialog.append(title, source, fields, progress, status, buttons);
  document.body.append(dialog);

  /** @type {AbortController | null} */
  let running = null; // the export under way

  function describeSource() {
    const file = fileInput.files?.[0] ?? currentMusic();
    source.textContent = file
      ? `From "${file.name}", with the options set on the picture.`
      : 'Choose a music file below (WAV and FLAC give the same frames as gridwhirl render).';
    return file;
  }

  async function offerCodecs() {
    const { exportCapabilities } = await loadExporter();
    const has = await exportCapabilities();
    if (!has.webCodecs) {
      status.textContent = 'This browser has no WebCodecs encoders, so it cannot make videos here. Use Record, or a recent Chrome, Edge, Safari or Firefox.';
      start.disabled = true;
      return;
    }
    for (const option of container.element.options) {
      const codecs = option.value === 'mp4' ? has.mp4 : has.webm;
      option.disabled = codecs.length === 0;
      option.textContent = `${option.value === 'mp4' ? 'MP4' : 'WebM'} (${codecs.length ? codecs[0].toUpperCase() : 'not in this browser'}${option.value === 'mp4' ? (has.aac ? ', AAC' : ', Opus sound') : ', Opus'})`;
    }
    if (container.element.selectedOptions[0]?.disabled) {
      const usable = [...container.element.options].find((option) => !option.disabled);
      if (usable) container.element.value = usable.value;
    }
  }

  /**
   * A file to write into, where the browser offers one (File System
   * Access); null: in memory.
   * @param {string} name
   * @param {string} type  mp4 or webm
   * @returns {Promise<WritableStream | null>}
   */
  async function chooseFile(name, type) {
    /** @type {any} */
    const picker = /** @type {any} */ (window).showSaveFilePicker;
    if (typeof picker !== 'function') return null;
    const handle = await picker.call(window, {
      suggestedName: name,
      types: [{ description: type === 'mp4' ? 'MP4 video' : 'WebM video', accept: { [type === 'mp4' ? 'video/mp4' : 'video/webm']: [`.${type}`] } }],
    });
    return handle.createWritable();
  }

  async function run() {
    const file = describeSource();
    if (!file) {
      status.textContent = 'Choose a music file first.';
      return;
    }
    // Refused before a file is asked for; a start past the music's end is
    // the export's to refuse, as it knows the length.
    let clip;
    try {
      clip = clipTimes(clipStart.element.value, clipLength.element.value);
    } catch (/** @type {any} */ error) {
      status.textContent = error.message;
      return;
    }
    const [, width, height] = kSizes[Number(size.element.value)];
    const type = container.element.value === 'webm' ? 'webm' : 'mp4';
    const name = exportFileName(file.name, clip, type);
    /** @type {any} */
    let writable = null;
    try {
      writable = await chooseFile(name, type);
    } catch (/** @type {any} */ error) {
      if (error?.name === 'AbortError') return; // no file chosen
      status.textContent = explain(error);
      return;
    }
    running = new AbortController();
    start.disabled = true;
    cancel.hidden = false;
    progress.hidden = false;
    progress.value = 0;
    status.textContent = 'Starting…';
    const began = performance.now();
    try {
      const { exportVideo } = await loadExporter();
      const blob = await exportVideo(file, {
        width,
        height,
        fps: rate.element.value,
        container: type,
        quality: quality.element.value,
        spectrum: spectrum.element.value === 'log' ? 'log' : 'linear',
        start: clip.start,
        duration: clip.duration,
        settingsText: whirl.saveSettings(),
        signal: running.signal,
        writable: writable ?? undefined,
        onProgress: ({ fraction, secondsLeft, frames, frameCount }) => {
          progress.value = fraction;
          status.textContent = `Frame ${frames} of ${frameCount}` + (secondsLeft === null ? '' : `, about ${minutesAndSeconds(secondsLeft)} left`);
        },
      });
      const seconds = (performance.now() - began) / 1000;
      if (blob) {
        const link = document.createElement('a');
        link.href = URL.createObjectURL(blob);
        link.download = name;
        link.click();
        setTimeout(() => URL.revokeObjectURL(link.href), 60000);
        status.textContent = `Done in ${minutesAndSeconds(seconds)}: "${name}" (${(blob.size / 2 ** 20).toFixed(1)} MiB) is offered as a download.`;
      } else {
        status.textContent = `Done in ${minutesAndSeconds(seconds)}: saved as "${name}".`;
      }
    } catch (error) {
      // A file begun is dropped, not left looking whole.
      await writable?.abort?.().catch(() => {});
      status.textContent = explain(error);
    } finally {
      running = null;
      start.disabled = false;
      cancel.hidden = true;
    }
  }

  fileInput.addEventListener('change', describeSource);
  start.addEventListener('click', run);
  cancel.addEventListener('click', () => running?.abort());
  close.addEventListener('click', () => {
    running?.abort();
    dialog.close();
  });
  dialog.addEventListener('cancel', () => running?.abort());
  button.addEventListener('click', () => {
    describeSource();
    if (!running) status.textContent = '';
    offerCodecs();
    dialog.showModal();
  });
  return { dialog, open: () => button.click() };
}
