// @ts-check
// How much faster than real time exportVideo makes a video here: 10 s of
// made-up music (a bass line, chords, noise bursts: every bin busy) at
// 720p60 and 1080p60, MP4 (H.264) and WebM (VP9), the settings' defaults
// and every option on. Real time is 1x; the targets are 3x at 720p60 and
// 1.5x at 1080p60. The baseline is the analysis and the plug-in alone over
// the same music (no decoding, encoding or muxing): the most an export
// could reach with an encoder that took no time; and each export is run
// with one video encoder too, the plain form, against the several that
// take one key-frame chunk each in turn.
// With ?minutes=N it makes one long video instead: N minutes of the same
// music at 720p60 MP4, streamed into a writable that keeps nothing (as a
// file on disk would take it), so that the browser's peak memory, which
// the runner measures, shows what an export holds for a long song.
// The result goes on the page and into globalThis.benchmarkResult.
import createGridwhirlCore from './gridwhirl-core.mjs';
import { exportVideo } from './export-video.mjs';
import { encoderCount } from './video-encoder.mjs';
import { kAllOnSettings } from './identity-cases.mjs';

const kLongMinutes = Number(new URLSearchParams(location.search).get('minutes') ?? 0);
const kSeconds = kLongMinutes > 0 ? kLongMinutes * 60 : 10;
const kRate = 48000;

/** @type {Float32Array[]} */
const channels = [];

function musicWav() {
  const frames = kSeconds * kRate;
  const view = new DataView(new ArrayBuffer(44 + frames * 4));
  const text = (/** @type {number} */ at, /** @type {string} */ s) => [...s].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
  text(0, 'RIFF');
  view.setUint32(4, 36 + frames * 4, true);
  text(8, 'WAVEfmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 2, true);
  view.setUint32(24, kRate, true);
  view.setUint32(28, kRate * 4, true);
  view.setUint16(32, 4, true);
  view.setUint16(34, 16, true);
  text(36, 'data');
  view.setUint32(40, frames * 4, true);
  let seed = 1;
  const noise = () => (seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0) / 2 ** 31 - 1;
  const roots = [55, 65.41, 73.42, 49, 82.41];
  // The samples as floats too, for the plug-in-alone runs (not the long export's).
  const keep = kLongMinutes === 0;
  if (keep) channels.push(new Float32Array(frames), new Float32Array(frames));
  for (let i = 0; i < frames; i++) {
    const t = i / kRate;
    const root = roots[Math.floor(t) % roots.length];
    const bass = Math.sin(2 * Math.PI * root * t) * Math.exp(-(t % 0.5) * 6) * 0.5;
    const chord = [4, 5, 6].reduce((sum, k) => sum + Math.sin(2 * Math.PI * root * k * t), 0) * 0.08;
    const hat = t % 0.25 < 0.02 ? noise() * 0.3 : 0;
    const left = Math.round((bass + chord + hat) * 30000);
    const right = Math.round((bass * 0.8 + chord * 1.2 + hat * 0.5) * 30000);
    view.setInt16(44 + i * 4, left, true);
    view.setInt16(46 + i * 4, right, true);
    if (keep) {
      channels[0][i] = left / 32768;
      channels[1][i] = right / 32768;
    }
  }
  return new Blob([view.buffer], { type: 'audio/wav' });
}

/** @type {{ name: string, width: number, height: number, container: 'mp4' | 'webm', target: number }[]} */
const kRuns = [
  { name: '720p60 MP4 (H.264)', width: 1280, height: 720, container: 'mp4', target: 3 },
  { name: '1080p60 MP4 (H.264)', width: 1920, height: 1080, container: 'mp4', target: 1.5 },
  { name: '720p60 WebM (VP9)', width: 1280, height: 720, container: 'webm', target: 3 },
  { name: '1080p60 WebM (VP9)', width: 1920, height: 1080, container: 'webm', target: 1.5 },
];

// The ceiling the encoder leaves: the analysis and the plug-in alone over
// the same music, every frame, as an export runs them.
/**
 * @param {number} width
 * @param {number} height
 * @param {string | null} settings
 */
async function coreAlone(width, height, settings) {
  const core = await createGridwhirlCore();
  const plan = core.planFrames({ sampleRate: kRate, sourceFrames: kSeconds * kRate, fps: [60, 1] });
  const analysis = core.openAnalysis({ sampleRate: kRate });
  analysis.append(channels[0], channels[1], 0);
  const session = core.open(width, height, settings);
  const began = performance.now();
  for (let frame = 0; frame < plan.frameCount; frame++) {
    const [left, right] = analysis.spectraAt(plan.endSample(frame), plan.timestampMs(frame));
    session.render(plan.timestampMs(frame), left, right);
  }
  const ms = (performance.now() - began) / plan.frameCount;
  session.close();
  analysis.close();
  return ms;
}

const out = /** @type {HTMLElement} */ (document.getElementById('result'));

// One long export into a stream that counts the bytes and keeps none.
async function longExport() {
  const music = musicWav();
  let bytes = 0;
  const discard = new WritableStream({
    write: (/** @type {{ data?: Uint8Array } | Uint8Array} */ chunk) => {
      bytes += ('data' in chunk && chunk.data ? chunk.data.byteLength : /** @type {Uint8Array} */ (chunk).byteLength);
    },
  });
  const began = performance.now();
  await exportVideo(music, { width: 1280, height: 720, fps: 60, container: 'mp4', writable: discard });
  const seconds = (performance.now() - began) / 1000;
  return `${kLongMinutes} minutes of music to 720p60 MP4 (H.264), ${encoderCount()} encoders, streamed: ${seconds.toFixed(1)} s, ` +
    `${(kSeconds / seconds).toFixed(2)}x real time, ${(bytes / 2 ** 20).toFixed(0)} MiB written`;
}
// The table: the plug-in alone, then each export with the default encoders and with one.
async function shortRuns() {
  const lines = [
    `${kSeconds} s of music at 48 kHz, 60 fps, quality "high"; x real time = ${kSeconds} s / the export's wall time`,
    `${navigator.hardwareConcurrency} logical cores seen by the browser; ${encoderCount()} encoders at once by default, against 1 (the plain form)`,
  ];
  {
    const core = await createGridwhirlCore();
    lines.push(globalThis.crossOriginIsolated ? `cross-origin isolated: the plug-in draws on ${core.workers} threads` : 'not cross-origin isolated: the plug-in draws on one thread');
  }
  const music = musicWav();
  for (const [name, settings] of /** @type {[string, string | null][]} */ ([['defaults', null], ['every option on', kAllOnSettings]])) {
    for (const [width, height] of [[1280, 720], [1920, 1080]]) {
      const ms = await coreAlone(width, height, settings);
      lines.push(`core alone ${width}x${height} ${name.padEnd(16)} ${ms.toFixed(2)} ms a frame: at most ${(1000 / ms / 60).toFixed(1)}x real time at 60 fps`);
    }
  }
  out.textContent = lines.join('\n');
  /** @type {[string, string | null][]} */
  const kSettingsRuns = [['defaults', null], ['every option on', kAllOnSettings]];
  for (const settings of kSettingsRuns) {
    for (const run of kRuns) {
      for (const encoders of [encoderCount(), 1]) {
        const name = `${run.name} ${settings[0]}, ${encoders} encoder${encoders === 1 ? '' : 's'}`;
        let last = 0;
        let frameGaps = 0;
        const began = performance.now();
        try {
          const blob = await exportVideo(music, {
            width: run.width,
            height: run.height,
            fps: 60,
            container: run.container,
            settingsText: settings[1],
            encoders,
            onFrame: () => {
              const now = performance.now();
              if (last) frameGaps += now - last;
              last = now;
            },
          });
          const seconds = (performance.now() - began) / 1000;
          const speed = kSeconds / seconds;
          const verdict = encoders === 1 ? 'baseline' : `target ${run.target}x: ${speed >= run.target ? 'met' : 'NOT met'}`;
          lines.push(
            `${name.padEnd(50)} ${seconds.toFixed(2).padStart(6)} s  ${speed.toFixed(2).padStart(5)}x real time (${verdict})  ` +
              `${(frameGaps / (kSeconds * 60 - 1)).toFixed(2)} ms a frame  ${((blob?.size ?? 0) / 2 ** 20).toFixed(1)} MiB`,
          );
        } catch (error) {
          lines.push(`${name.padEnd(50)} failed: ${error instanceof Error ? error.message : error}`);
        }
        out.textContent = lines.join('\n');
      }
    }
  }
  return lines.join('\n');
}

const text = kLongMinutes > 0 ? await longExport() : await shortRuns();
out.textContent = text;
/** @type {any} */ (globalThis).benchmarkResult = { text };
