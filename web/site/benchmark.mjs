// @ts-check
// Times whole frames in this browser: a 1920x1080 session with every option
// on, first inside the plug-in alone, then with the picture put on a canvas
// as the page does. The spectra follow the native benchmark's workloads, from
// silence to random bytes (the busiest frames), so the two sets of figures
// can be read side by side. Both builds where the browser has SIMD. The first
// frames warm up and are not counted. The result goes on the page and into
// globalThis.benchmarkResult.
import createGridwhirlCore, { canRunWasmThreads, hasWasmSimd } from './gridwhirl-core.mjs';
import { kAllOnSettings, spectrumSource } from './identity-cases.mjs';

/** @typedef {() => number} Draw */
/** @typedef {(bins: number) => () => Uint8Array[]} Workload  a source of [left, right] spectra */

/**
 * The same pseudo-random draws as the native benchmark's workloads.
 * @param {number} seed
 * @returns {Draw}
 */
function drawer(seed) {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state >>> 8;
  };
}

/**
 * @param {(bins: Uint8Array, draw: Draw) => void} fill
 * @returns {Workload}
 */
function workloadSource(fill) {
  return (count) => {
    const draw = drawer(1);
    return () => {
      const channels = [new Uint8Array(count), new Uint8Array(count)];
      for (const bins of channels) fill(bins, draw);
      return channels;
    };
  };
}

/** @type {{ name: string, source: Workload }[]} */
const kWorkloads = [
  { name: 'silence', source: workloadSource(() => {}) },
  {
    name: 'sparse peaks',
    source: workloadSource((bins, draw) => {
      for (let peak = 0; peak < 4; peak++) {
        const bin = draw() % bins.length;
        bins[bin] = 255;
        if (bin > 0) bins[bin - 1] = 128;
        if (bin < bins.length - 1) bins[bin + 1] = 128;
      }
    }),
  },
  {
    // Analyser bytes span 70 dB; pink noise falls 3 dB an octave on linear
    // bins, about 11 steps, with a jitter.
    name: 'pink-noise-like',
    source: workloadSource((bins, draw) => {
      for (let bin = 0; bin < bins.length; bin++) bins[bin] = Math.min(255, Math.max(0, 235 - 11 * Math.log2(bin + 1) + (draw() % 31) - 15));
    }),
  },
  { name: 'random', source: (bins) => spectrumSource(1920, bins) },
];

const kWidth = 1920;
const kHeight = 1080;
const kWarmUpFrames = 30;
const kTimedFrames = 300;

/** @param {number[]} times */
function summary(times) {
  const sorted = [...times].sort((a, b) => a - b);
  const mean = times.reduce((sum, t) => sum + t, 0) / times.length;
  return { median: sorted[Math.floor(sorted.length / 2)], mean, p95: sorted[Math.floor(sorted.length * 0.95)] };
}

/**
 * @param {{ simd: boolean, threads: boolean }} build
 * @param {{ name: string, source: Workload }} workload
 * @param {CanvasRenderingContext2D} context2d
 */
async function measure(build, workload, context2d) {
  const core = await createGridwhirlCore(build);
  const session = core.open(kWidth, kHeight, kAllOnSettings);
  const next = workload.source(core.spectrumBins);
  const plugin = [];
  const withCanvas = [];
  for (let frame = 0; frame < kWarmUpFrames + kTimedFrames; frame++) {
    const [left, right] = next();
    const t0 = performance.now();
    const rgba = session.render(frame * 16, left, right);
    const t1 = performance.now();
    context2d.putImageData(new ImageData(rgba, kWidth, kHeight), 0, 0);
    const t2 = performance.now();
    if (frame >= kWarmUpFrames) {
      plugin.push(t1 - t0);
      withCanvas.push(t2 - t0);
    }
    // Let the page breathe now and then, as it would between frames.
    if (frame % 20 === 0) await new Promise((resolve) => setTimeout(resolve, 0));
  }
  session.close();
  const name = `${build.simd ? 'SIMD' : 'scalar'}, ${core.workers} thread${core.workers > 1 ? 's' : ''}`;
  return { build: name, workload: workload.name, plugin: summary(plugin), withCanvas: summary(withCanvas) };
}

const canvas = /** @type {HTMLCanvasElement} */ (document.getElementById('frame'));
const context2d = /** @type {CanvasRenderingContext2D} */ (canvas.getContext('2d', { alpha: false }));
const results = [];
// The threaded build where the page is cross-origin isolated, then the
// one-thread builds.
const builds = [];
if (hasWasmSimd() && canRunWasmThreads()) builds.push({ simd: true, threads: true });
if (hasWasmSimd()) builds.push({ simd: true, threads: false });
builds.push({ simd: false, threads: false });
for (const build of builds) {
  for (const workload of kWorkloads) results.push(await measure(build, workload, context2d));
}
const ms = (/** @type {number} */ v) => v.toFixed(2).padStart(6);
const lines = [`${kTimedFrames} frames of ${kWidth}x${kHeight}, every option on (ms per frame)`, ''];
lines.push('build              workload         plug-in median  mean   p95 | with canvas median  mean   p95');
for (const r of results) {
  lines.push(
    `${r.build.padEnd(18)} ${r.workload.padEnd(16)} ${ms(r.plugin.median)} ${ms(r.plugin.mean)} ${ms(r.plugin.p95)} |        ${ms(r.withCanvas.median)} ${ms(r.withCanvas.mean)} ${ms(r.withCanvas.p95)}`,
  );
}
/** @type {HTMLElement} */ (document.getElementById('result')).textContent = lines.join('\n');
globalThis.benchmarkResult = { text: lines.join('\n'), results };
