// The page: picks the sound (a music file through the <audio> element, the
// microphone, or a tab's or the screen's sound), shows gridwhirl full-window,
// records clips, and says plainly what went wrong when something does.
import { createGridwhirl } from './gridwhirl.mjs';
import { setUpExportPanel } from './export-panel.mjs';

const kSettingsKey = 'gridwhirl.settings';
const $ = (id) => document.getElementById(id);
const canvas = $('frame');
const player = $('player');
const messageBox = $('message');

function showMessage(text) {
  messageBox.textContent = text;
  messageBox.hidden = false;
}
function clearMessage() {
  messageBox.hidden = true;
}

// Asks before the browser's own permission prompt, saying why.
function ask(text) {
  const dialog = $('ask');
  $('ask-text').textContent = text;
  return new Promise((resolve) => {
    dialog.addEventListener('close', () => resolve(dialog.returnValue === 'go'), { once: true });
    dialog.showModal();
  });
}

function explainMediaError(what, error) {
  if (error && (error.name === 'NotAllowedError' || error.name === 'SecurityError')) {
    return `${what}: permission was not given, so gridwhirl keeps drawing without it. You can allow it in the browser's site settings and try again.`;
  }
  if (error && error.name === 'NotFoundError') return `${what}: this computer offers none.`;
  if (error && error.name === 'NotSupportedError') return `${what}: this browser cannot do that here.`;
  return `${what} failed: ${error?.message ?? error}`;
}

let whirl;
try {
  if (typeof WebAssembly !== 'object') throw new Error('this browser has no WebAssembly');
  whirl = await createGridwhirl(canvas, { settingsKey: kSettingsKey, onMessage: showMessage });
} catch (error) {
  showMessage(`gridwhirl cannot run in this browser: ${error.message}`);
  throw error;
}
if (!whirl.simd) {
  showMessage('This browser lacks WebAssembly SIMD, so gridwhirl runs its slower plain build: same picture, more time per frame.');
}
// For the console and the page's tests.
globalThis.gridwhirl = whirl;

// One audio context for every source; browsers start it on a user's gesture.
let audio = null;
function audioContext() {
  if (!audio) audio = new AudioContext();
  if (audio.state === 'suspended') audio.resume();
  return audio;
}

// The sound that is drawn now, and what stops it.
let current = { node: null, stop: () => {} };
function useSource(node, stop) {
  current.stop();
  current = { node, stop };
  whirl.connect(node);
}

// The music file: played by the <audio> element, heard and analysed.
let playerNode = null;
let playerUrl = null;
let playerFile = null; // the music file last chosen, for "Export video"
function playFile(file) {
  clearMessage();
  playerFile = file;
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
player.addEventListener('error', () => {
  if (!player.getAttribute('src')) return;
  showMessage(`This browser cannot play "${player.dataset.name ?? 'the file'}": it is not a sound or video file it can decode.`);
});

$('file').addEventListener('change', (event) => {
  const [file] = event.target.files;
  if (file) playFile(file);
  event.target.value = '';
});
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.addEventListener('drop', (event) => {
  event.preventDefault();
  document.body.classList.remove('dragging');
  const [file] = event.dataTransfer.files;
  if (file) playFile(file);
});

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
let recording = null; // { stop(): Promise<void> } while recording
function offerClip(blob) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = `gridwhirl-${new Date().toISOString().replace(/[:.]/g, '-')}.webm`;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}
function soundTrack() {
  if (!current.node) return null;
  const tap = audioContext().createMediaStreamDestination();
  current.node.connect(tap);
  const [track] = tap.stream.getAudioTracks();
  return track ?? null;
}
function showRecording(on) {
  const button = $('record');
  button.setAttribute('aria-pressed', String(on));
  button.textContent = on ? 'Stop recording' : 'Record';
}
function recordWithMediaRecorder() {
  const stream = canvas.captureStream();
  const track = soundTrack();
  if (track) stream.addTrack(track);
  const type = ['video/webm;codecs=vp9,opus', 'video/webm;codecs=vp8,opus', 'video/webm'].find((t) =>
    MediaRecorder.isTypeSupported(t),
  );
  const chunks = [];
  const recorder = new MediaRecorder(stream, type ? { mimeType: type } : {});
  recorder.addEventListener('dataavailable', (event) => chunks.push(event.data));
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
let recordingBusy = false; // starting or stopping: a second press waits
async function toggleRecording() {
  if (recordingBusy) return;
  recordingBusy = true;
  try {
    if (recording) {
      const ending = recording;
      recording = null;
      showRecording(false);
      await ending.stop();
      return;
    }
    if (typeof VideoEncoder === 'function' && typeof AudioEncoder === 'function') {
      recording = await recordWithWebCodecs();
    } else if (typeof MediaRecorder === 'function') {
      recording = recordWithMediaRecorder();
    } else {
      showMessage('This browser cannot record video from a page.');
      return;
    }
    showRecording(true);
  } catch (error) {
    recording = null;
    showRecording(false);
    showMessage(`Recording failed: ${error.message}`);
  } finally {
    recordingBusy = false;
  }
}
$('record').addEventListener('click', toggleRecording);

const exportPanel = setUpExportPanel({ button: $('export'), whirl, currentMusic: () => playerFile });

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

const help = $('help');
$('help-button').addEventListener('click', () => help.showModal());
document.addEventListener('keydown', (event) => {
  if (event.target instanceof HTMLInputElement || event.ctrlKey || event.metaKey || event.altKey) return;
  if (help.open || $('ask').open || exportPanel.dialog.open) return;
  const actions = {
    ' ': togglePause,
    o: () => $('file').click(),
    m: listenToMicrophone,
    t: listenToTab,
    r: toggleRecording,
    e: exportPanel.open,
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

// The toolbar fades out while the mouse rests.
let idleTimer = 0;
document.addEventListener('mousemove', () => {
  document.body.classList.remove('idle');
  clearTimeout(idleTimer);
  idleTimer = setTimeout(() => document.body.classList.add('idle'), 3000);
});
addEventListener('pagehide', () => whirl.saveSettings());
