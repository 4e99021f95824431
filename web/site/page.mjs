// @ts-check
// The page: picks the sound (music files in order through the <audio>
// element, the microphone, or a tab's or the screen's sound), shows
// gridwhirl full-window, records clips, and says plainly what went wrong
// when something does.
import { createGridwhirl } from './gridwhirl.mjs';
import { createPlaylist, trackLine } from './playlist.mjs';
import { readTitle } from './music-title.mjs';
import { createSettingsPanel } from './settings-panel.mjs';
import { valuesFromLink } from './settings-values.mjs';
import { setUpExportPanel } from './export-panel.mjs';

/** @typedef {import('./settings-values.mjs').SettingsValues} SettingsValues */

const kSettingsKey = 'gridwhirl.settings';

/**
 * The page's element of that id, of the kind the code expects.
 * @template {HTMLElement} T
 * @param {string} id
 * @param {{ new (): T, name: string }} kind
 * @returns {T}
 */
function element(id, kind) {
  const found = document.getElementById(id);
  if (!(found instanceof kind)) throw new Error(`the page has no ${kind.name} #${id}`);
  return found;
}
/** @param {string} id */
const $ = (id) => element(id, HTMLElement);
/** @param {string} id */
const button = (id) => element(id, HTMLButtonElement);
const canvas = element('frame', HTMLCanvasElement);
const player = element('player', HTMLAudioElement);
const fileInput = element('file', HTMLInputElement);
const help = element('help', HTMLDialogElement);
const askDialog = element('ask', HTMLDialogElement);
const messageBox = $('message');

// Small and touch screens get the frame in CSS pixels: the overlay's boxes
// are then as big as the page's text instead of a third of it, and a phone
// draws a ninth of the pixels.
const coarseScreen = matchMedia('(max-width: 700px), (pointer: coarse)');
const pixelRatio = () => (coarseScreen.matches ? 1 : window.devicePixelRatio || 1);

/** @param {string} text */
function showMessage(text) {
  messageBox.textContent = text;
  messageBox.hidden = false;
}
function clearMessage() {
  messageBox.hidden = true;
}
// Read and done with: a click on it, or Escape, puts it away.
messageBox.title = 'Click to dismiss (Esc)';
messageBox.addEventListener('click', clearMessage);
document.addEventListener('keydown', (event) => {
  if (event.key === 'Escape' && !messageBox.hidden && !document.querySelector('dialog[open]')) clearMessage();
});

/**
 * Asks before the browser's own permission prompt, saying why.
 * @param {string} text
 * @returns {Promise<boolean>}  whether the user goes on
 */
function ask(text) {
  $('ask-text').textContent = text;
  return new Promise((resolve) => {
    askDialog.addEventListener('close', () => resolve(askDialog.returnValue === 'go'), { once: true });
    askDialog.showModal();
  });
}

/**
 * @param {string} what
 * @param {unknown} error
 */
function explainMediaError(what, error) {
  if (!(error instanceof Error)) return `${what} failed: ${error}`;
  if (error.name === 'NotAllowedError' || error.name === 'SecurityError') {
    return `${what}: permission was not given, so gridwhirl keeps drawing without it. You can allow it in the browser's site settings and try again.`;
  }
  if (error.name === 'NotFoundError') return `${what}: this computer offers none.`;
  if (error.name === 'NotSupportedError') return `${what}: this browser cannot do that here.`;
  return `${what} failed: ${error.message}`;
}

/** @type {Awaited<ReturnType<typeof createGridwhirl>>} */
let whirl;
try {
  if (typeof WebAssembly !== 'object') throw new Error('this browser has no WebAssembly');
  whirl = await createGridwhirl(canvas, {
    settingsKey: kSettingsKey,
    onMessage: showMessage,
    pixelRatio,
    onSettingsChange: (values) => settingsChanged(values),
  });
} catch (error) {
  showMessage(`gridwhirl cannot run in this browser: ${error instanceof Error ? error.message : error}`);
  throw error;
}
if (!whirl.simd) {
  showMessage('This browser lacks WebAssembly SIMD, so gridwhirl runs its slower plain build: same picture, more time per frame.');
}
// For the console and the page's tests.
Object.assign(globalThis, { gridwhirl: whirl });

// The plug-in draws its frame-rate readout along the bottom edge, where the
// toolbar stands: while it is shown the toolbar rises above it.
/** @param {SettingsValues} values */
function makeRoomForReadout(values) {
  document.body.classList.toggle('readout-shown', values.showFps);
  document.documentElement.style.setProperty('--frame-ratio', String(pixelRatio()));
}
const settingsPanel = createSettingsPanel(whirl, { toggleButton: $('settings-button'), onMessage: showMessage });
/** @param {SettingsValues} values */
function settingsChanged(values) {
  makeRoomForReadout(values);
  settingsPanel.refresh(values);
}

// A share link carries the settings after "#": they apply, and the address
// loses them again, so that a reload keeps what the user changes next.
if (location.hash.length > 1) {
  const { values, problems } = valuesFromLink(location.hash);
  if (Object.keys(values).length > 0) whirl.setSettings(values);
  if (problems.length > 0) showMessage(`The link's settings were not all used: ${problems.join('; ')}.`);
  history.replaceState(null, '', location.pathname + location.search);
}
makeRoomForReadout(whirl.settings());
coarseScreen.addEventListener('change', () => makeRoomForReadout(whirl.settings()));

// Installed and offline after one visit: the service worker keeps the site's files.
if ('serviceWorker' in navigator) {
  navigator.serviceWorker.register('service-worker.js').catch((error) => {
    console.warn(`gridwhirl works without offline use here: ${error.message}`);
  });
}

// One audio context for every source; browsers start it on a user's gesture.
/** @type {AudioContext | null} */
let audio = null;
function audioContext() {
  if (!audio) audio = new AudioContext();
  if (audio.state === 'suspended') audio.resume();
  return audio;
}

// The sound that is drawn now, and what stops it.
/** @type {{ node: AudioNode | null, stop: () => void }} */
let current = { node: null, stop: () => {} };
/**
 * @param {AudioNode} node
 * @param {() => void} stop
 */
function useSource(node, stop) {
  current.stop();
  current = { node, stop };
  whirl.connect(node);
}

// The music files: played in order by the <audio> element, heard and analysed.
const playlist = createPlaylist();
const trackBox = $('track');
/** @type {MediaElementAudioSourceNode | null} */
let playerNode = null;
/** @type {string | null} */
let playerUrl = null;

/**
 * @param {File} file
 * @param {string | null} title
 */
function showTrack(file, title) {
  const line = trackLine(file, title, playlist.where());
  trackBox.textContent = line;
  trackBox.classList.remove('hint');
  trackBox.title = file.name;
  document.title = `${line} · gridwhirl`;
  if ('mediaSession' in navigator) navigator.mediaSession.metadata = new MediaMetadata({ title: title || file.name });
  button('previous').disabled = !playlist.hasPrevious();
  button('next').disabled = !playlist.hasNext();
}

// Plays the playlist's current track; an empty file is passed over with a
// message, as there is nothing in it to decode.
function playCurrent() {
  const file = playlist.current();
  if (!file) return;
  if (file.size === 0) {
    showMessage(`"${file.name}" is empty (0 bytes): there is nothing in it to play.`);
    if (playlist.next()) playCurrent();
    return;
  }
  showTrack(file, null);
  readTitle(file).then((title) => {
    if (title && playlist.current() === file) showTrack(file, title);
  });
  if (playerUrl) URL.revokeObjectURL(playerUrl);
  playerUrl = URL.createObjectURL(file);
  player.dataset.name = file.name;
  player.src = playerUrl;
  const context = audioContext();
  if (!playerNode) {
    playerNode = context.createMediaElementSource(player);
    playerNode.connect(context.destination);
  }
  useSource(playerNode, () => player.pause());
  player.play().catch(() => {
    // The error event below explains an undecodable file; a refused
    // autoplay leaves the controls for the user.
  });
}

/** @param {FileList | null} files */
function playFiles(files) {
  if (!files) return;
  const list = [...files];
  if (list.length === 0) return;
  clearMessage();
  playlist.replace(list);
  playCurrent();
}
/** @param {() => File | null} move */
function step(move) {
  if (move()) {
    clearMessage();
    playCurrent();
  }
}
player.addEventListener('ended', () => {
  if (playlist.next()) playCurrent();
});
player.addEventListener('error', () => {
  if (!player.getAttribute('src')) return;
  showMessage(`This browser cannot play "${player.dataset.name ?? 'the file'}": it is not a sound or video file it can decode.`);
  if (playlist.next()) playCurrent();
});
$('previous').addEventListener('click', () => step(playlist.previous));
$('next').addEventListener('click', () => step(playlist.next));
// A phone's lock screen and a keyboard's media keys.
if ('mediaSession' in navigator) {
  navigator.mediaSession.setActionHandler('previoustrack', () => step(playlist.previous));
  navigator.mediaSession.setActionHandler('nexttrack', () => step(playlist.next));
}

$('open-file').addEventListener('click', () => fileInput.click());
fileInput.addEventListener('change', () => {
  playFiles(fileInput.files);
  fileInput.value = '';
});
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.addEventListener('drop', (event) => {
  event.preventDefault();
  document.body.classList.remove('dragging');
  playFiles(event.dataTransfer?.files ?? null);
});

/** @param {MediaStream} stream */
function streamSource(stream) {
  const context = audioContext();
  const node = context.createMediaStreamSource(stream);
  useSource(node, () => {
    node.disconnect();
    stream.getTracks().forEach((track) => track.stop());
  });
}

async function listenToMicrophone() {
  const go = await ask(
    'gridwhirl will ask your browser for the microphone, to draw what it hears. ' +
      'The sound stays in this page: nothing is recorded or sent anywhere.',
  );
  if (!go) return;
  try {
    const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
    clearMessage();
    streamSource(stream);
  } catch (error) {
    showMessage(explainMediaError('The microphone', error));
  }
}

async function listenToTab() {
  const go = await ask(
    "gridwhirl will ask your browser to share a tab or the screen, only to hear its sound. " +
      'Choose the tab and tick "share audio". The picture is not used, and nothing leaves this page.',
  );
  if (!go) return;
  try {
    const stream = await navigator.mediaDevices.getDisplayMedia({ audio: true, video: true });
    stream.getVideoTracks().forEach((track) => track.stop());
    if (stream.getAudioTracks().length === 0) {
      showMessage('That share has no sound: choose a tab and tick "share audio" (screens share sound on some systems only).');
      return;
    }
    clearMessage();
    streamSource(stream);
  } catch (error) {
    showMessage(explainMediaError("The tab's sound", error));
  }
}
$('microphone').addEventListener('click', listenToMicrophone);
$('tab').addEventListener('click', listenToTab);

// Recording: the canvas's pictures, at the rate the page draws them, and
// the sound being drawn, as WebM. With WebCodecs the clip is muxed by
// record-clip.mjs and has its duration and an index; elsewhere
// MediaRecorder makes it, without them.
/** @typedef {{ stop: () => Promise<void> }} Recording */
/** @type {Recording | null} */
let recording = null;
/** @param {Blob} blob */
function offerClip(blob) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = `gridwhirl-${new Date().toISOString().replace(/[:.]/g, '-')}.webm`;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}
// The sound being drawn as a track of its own, or null when there is none.
function soundTrack() {
  if (!current.node) return null;
  const tap = audioContext().createMediaStreamDestination();
  current.node.connect(tap);
  const [track] = tap.stream.getAudioTracks();
  return track ?? null;
}
/** @param {boolean} on */
function showRecording(on) {
  const recordButton = $('record');
  recordButton.setAttribute('aria-pressed', String(on));
  recordButton.textContent = on ? 'Stop recording' : 'Record';
}
/** @returns {Recording} */
function recordWithMediaRecorder() {
  const stream = canvas.captureStream();
  const track = soundTrack();
  if (track) stream.addTrack(track);
  const type = ['video/webm;codecs=vp9,opus', 'video/webm;codecs=vp8,opus', 'video/webm'].find((t) =>
    MediaRecorder.isTypeSupported(t),
  );
  /** @type {Blob[]} */
  const chunks = [];
  const recorder = new MediaRecorder(stream, type ? { mimeType: type } : {});
  recorder.addEventListener('dataavailable', (event) => chunks.push(event.data));
  /** @type {Promise<void>} */
  const stopped = new Promise((done) =>
    recorder.addEventListener('stop', () => {
      stream.getTracks().forEach((t) => t.stop());
      offerClip(new Blob(chunks, { type: 'video/webm' }));
      done();
    }),
  );
  recorder.start(1000);
  return {
    stop() {
      recorder.stop();
      return stopped;
    },
  };
}
/** @returns {Promise<Recording>} */
async function recordWithWebCodecs() {
  const { startRecording } = await import('./record-clip.mjs');
  const clip = await startRecording(canvas, soundTrack());
  return {
    async stop() {
      const { blob } = await clip.stop();
      offerClip(blob);
    },
  };
}
// A press while the recording starts stops it as soon as it has started.
/** @type {Promise<void> | null} */
let recordingStarts = null;
let stopWhenStarted = false;
async function toggleRecording() {
  if (recordingStarts) {
    stopWhenStarted = true;
    showRecording(false);
    return;
  }
  if (recording) {
    const ending = recording;
    recording = null;
    showRecording(false);
    await ending.stop().catch((error) => showMessage(`Recording failed: ${error instanceof Error ? error.message : error}`));
    return;
  }
  if (typeof VideoEncoder !== 'function' && typeof MediaRecorder !== 'function') {
    showMessage('This browser cannot record video from a page.');
    return;
  }
  showRecording(true);
  stopWhenStarted = false;
  recordingStarts = (async () => {
    try {
      recording = typeof VideoEncoder === 'function' && typeof AudioEncoder === 'function' ? await recordWithWebCodecs() : recordWithMediaRecorder();
    } catch (error) {
      showRecording(false);
      showMessage(`Recording cannot start: ${error instanceof Error ? error.message : error}`);
    }
  })();
  await recordingStarts;
  recordingStarts = null;
  if (stopWhenStarted && recording) await toggleRecording();
}
$('record').addEventListener('click', toggleRecording);

const exportPanel = setUpExportPanel({ button: button('export'), whirl, currentMusic: () => playlist.current() ?? null });

function toggleFullscreen() {
  if (document.fullscreenElement) {
    document.exitFullscreen();
  } else {
    document.documentElement.requestFullscreen().catch((error) => showMessage(`Fullscreen is not allowed here: ${error.message}`));
  }
}
$('fullscreen').addEventListener('click', toggleFullscreen);

function togglePause() {
  if (whirl.paused) {
    whirl.resume();
    if (current.node === playerNode && player.getAttribute('src')) player.play().catch(() => {});
  } else {
    whirl.pause();
    if (current.node === playerNode) player.pause();
  }
}

$('help-button').addEventListener('click', () => help.showModal());
$('settings-button').addEventListener('click', () => settingsPanel.toggle());
// On phones the less used buttons wait behind "More"; pressing one puts them away again.
const toolbar = $('toolbar');
/** @param {boolean} open */
function showMore(open) {
  toolbar.classList.toggle('more-open', open);
  $('more').setAttribute('aria-expanded', String(open));
}
$('more').addEventListener('click', () => showMore(!toolbar.classList.contains('more-open')));
for (const secondary of toolbar.querySelectorAll('.secondary')) secondary.addEventListener('click', () => showMore(false));
// Where the platform offers no tab sharing or fullscreen (phones), the
// buttons would only ever fail.
if (!navigator.mediaDevices?.getDisplayMedia) $('tab').hidden = true;
if (!document.fullscreenEnabled) $('fullscreen').hidden = true;

// A key on one of these belongs to it: Space and Enter press a focused
// button, type in a field, move a slider.
const kOwnsItsKeys = 'button, a[href], input, select, textarea, audio, video, summary, [contenteditable]';
document.addEventListener('keydown', (event) => {
  wake();
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  if (help.open || askDialog.open || exportPanel.dialog.open) return;
  if (event.target instanceof Element && event.target.closest(kOwnsItsKeys)) {
    if (event.key === ' ' || event.key === 'Enter' || event.target.closest('input, select, textarea, [contenteditable]')) return;
  }
  /** @type {Record<string, () => void>} */
  const actions = {
    ' ': togglePause,
    o: () => fileInput.click(),
    n: () => step(playlist.next),
    p: () => step(playlist.previous),
    m: listenToMicrophone,
    t: listenToTab,
    r: toggleRecording,
    e: exportPanel.open,
    s: () => settingsPanel.toggle(),
    f: toggleFullscreen,
    h: () => help.showModal(),
    '?': () => help.showModal(),
  };
  const action = actions[event.key.toLowerCase()];
  if (action) {
    event.preventDefault();
    action();
  }
});

// The readout: time inside the plug-in and on the canvas, as measured.
const readout = $('readout');
setInterval(() => {
  const t = whirl.frameTimes();
  const size = whirl.size;
  readout.textContent = whirl.paused
    ? 'paused'
    : `${size.width}×${size.height}  ${t.framesPerSecond} fps  plug-in ${t.render.toFixed(2)} ms  canvas ${t.draw.toFixed(2)} ms`;
}, 500);

// The toolbar fades out while the mouse, the keys and the fingers rest; it
// stays while anything in it has the focus (the style sheet sees to that).
/** @type {ReturnType<typeof setTimeout> | undefined} */
let idleTimer;
function wake() {
  document.body.classList.remove('idle');
  clearTimeout(idleTimer);
  idleTimer = setTimeout(() => document.body.classList.add('idle'), 3000);
}
document.addEventListener('mousemove', wake, { passive: true });
// A finger that brings a faded toolbar back has done its job: that tap does
// not also open the overlay under it.
let tapWokeToolbar = false;
document.addEventListener(
  'pointerdown',
  (event) => {
    tapWokeToolbar = event.pointerType !== 'mouse' && document.body.classList.contains('idle');
    wake();
  },
  { capture: true, passive: true },
);
document.addEventListener(
  'click',
  (event) => {
    if (tapWokeToolbar && event.target === canvas) event.stopPropagation();
    tapWokeToolbar = false;
  },
  { capture: true },
);
addEventListener('pagehide', () => whirl.saveSettings());
