// @ts-check
// How much faster than real time exportVideo makes a video here: 20 s of
// made-up music (a bass line, chords, noise bursts: every bin busy) at
// 720p60 and 1080p60, MP4 (H.264) and WebM (VP9), the settings' defaults
// and every option on. Real time is 1x; the targets are 3x at 720p60 and
// 1.5x at 1080p60. The analysis and the plug-in's share of the time are
// measured apart (the same run with no encoder behind it is not possible
// through the API, so the core's frame time comes from onFrame's gaps).
// The result goes on the page and into globalThis.benchmarkResult.
import { exportVideo } from './export-video.mjs';
import { kAllOnSettings } from './identity-cases.mjs';

const kSeconds = 20;
const kRate = 48000;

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
  for (let i = 0; i < frames; i++) {
    const t = i / kRate;
    const root = roots[Math.floor(t) % roots.length];
    const bass = Math.sin(2 * Math.PI * root * t) * Math.exp(-(t % 0.5) * 6) * 0.5;
    const chord = [4, 5, 6].reduce((sum, k) => sum + Math.sin(2 * Math.PI * root * k * t), 0) * 0.08;
    const hat = t % 0.25 < 0.02 ? noise() * 0.3 : 0;
    view.setInt16(44 + i * 4, Math.round((bass + chord + hat) * 30000), true);
    view.setInt16(46 + i * 4, Math.round((bass * 0.8 + chord * 1.2 + hat * 0.5) * 30000), true);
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

const out = /** @type {HTMLElement} */ (document.getElementById('result'));
const lines = [`${kSeconds} s of music at 48 kHz, 60 fps, quality "high"; x real time = ${kSeconds} s / the export's wall time`];
const music = musicWav();
/** @type {[string, string | null][]} */
const kSettingsRuns = [['defaults', null], ['every option on', kAllOnSettings]];
for (const settings of kSettingsRuns) {
  for (const run of kRuns) {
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
        onFrame: () => {
          const now = performance.now();
          if (last) frameGaps += now - last;
          last = now;
        },
      });
      const seconds = (performance.now() - began) / 1000;
      const speed = kSeconds / seconds;
      lines.push(
        `${run.name.padEnd(22)} ${settings[0].padEnd(16)} ${seconds.toFixed(2).padStart(6)} s  ${speed.toFixed(2)}x real time ` +
          `(target ${run.target}x: ${speed >= run.target ? 'met' : 'NOT met'})  ${(frameGaps / (kSeconds * 60 - 1)).toFixed(2)} ms a frame  ${((blob?.size ?? 0) / 2 ** 20).toFixed(1)} MiB`,
      );
    } catch (error) {
      lines.push(`${run.name.padEnd(22)} ${String(settings[0]).padEnd(16)} failed: ${error instanceof Error ? error.message : error}`);
    }
    out.textContent = lines.join('\n');
  }
}
globalThis.benchmarkResult = { text: lines.join('\n') };
