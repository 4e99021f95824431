// @ts-check
// Times whole frames in this browser: a 1920x1080 session with every option
// on, stage by stage as the page's frame runs them: the spectra, the
// plug-in's frame, and the canvas, both ways the page may show it: the
// plug-in's words as a WebGL texture, or its RGBA bytes (in the threaded
// build copied out of the module's shared memory) through putImageData. The spectra follow the
// native benchmark's workloads, from silence to random bytes (the busiest
// frames), so the figures can be read beside the native ones; with
// ?music=<address> also a piece of real music through the host's own
// analysis, the spectra a rendered video gets. Every build this browser
// runs: the threaded one first where the page is cross-origin isolated.
// More choices in the address: music-only (the music alone), threaded-only
// (the threaded build alone, on 4 threads and on 1), and uploads=direct,
// staged,pbo: the ways WebGL takes the frame, side by side (frame-canvas.mjs;
// empty: no WebGL, the 2D path alone).
// The first frames warm up and are not counted. The result goes on the page
// and into globalThis.benchmarkResult.
import createGridwhirlCore, { canRunWasmThreads, hasWasmSimd } from './gridwhirl-core.mjs';
import { createFrameCanvas } from './frame-canvas.mjs';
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
// The made-up workloads hold still; real music moves, and a p95 needs
// enough frames past its 95th: 20 s of it.
const kTimedFrames = 300;
const kTimedMusicFrames = 1200;
// The builds take turns over the same frames, this many at a time, so that
// a change in the machine's load falls on all of them alike.
const kFramesPerTurn = 50;
const kFps = 60;
const kStages = /** @type {const} */ (['spectra', 'plugin', 'canvas', 'total']);

/** @param {number[]} times */
function summary(times) {
  const sorted = [...times].sort((a, b) => a - b);
  const mean = times.reduce((sum, t) => sum + t, 0) / times.length;
  return { median: sorted[Math.floor(sorted.length / 2)], mean, p95: sorted[Math.floor(sorted.length * 0.95)] };
}

/**
 * The music at `address`, decoded once for every build.
 * @param {string} address
 */
async function decodeMusic(address) {
  const response = await fetch(address);
  if (!response.ok) throw new Error(`cannot load the music ${address}: HTTP ${response.status}`);
  const context = new OfflineAudioContext(2, 1, 48000);
  const buffer = await context.decodeAudioData(await response.arrayBuffer());
  const left = buffer.getChannelData(0);
  const right = buffer.numberOfChannels > 1 ? buffer.getChannelData(1) : left;
  return { sampleRate: buffer.sampleRate, left, right };
}

/**
 * Spectra of the music from a third of the way in (past a quiet opening),
 * frame by frame at kFps, through the host's analysis on this core.
 * @param {import('./gridwhirl-core.mjs').GridwhirlCore} core
 * @param {{ sampleRate: number, left: Float32Array, right: Float32Array }} music
 * @param {number} frames
 */
function musicSpectra(core, music, frames) {
  const analysis = core.openAnalysis({ sampleRate: music.sampleRate, spectrum: 'linear' });
  const step = music.sampleRate / kFps;
  const first = Math.max(analysis.windowFrames, Math.floor(Math.min(music.left.length / 3, music.left.length - frames * step)));
  let appended = first - analysis.windowFrames;
  let frame = 0;
  const next = () => {
    const end = Math.min(music.left.length, Math.floor(first + frame * step));
    const from = Math.max(appended, end - analysis.windowFrames);
    analysis.append(music.left.subarray(from, end), music.right.subarray(from, end), end - analysis.windowFrames);
    appended = end;
    const [left, right] = analysis.spectraAt(end, frame * 1000 / kFps);
    frame++;
    return [left.slice(), right.slice()];
  };
  return { next, close: () => analysis.close() };
}

/**
 * A session of one build over a workload, drawn a turn at a time.
 * @param {import('./gridwhirl-core.mjs').GridwhirlCore} core
 * @param {{ name: string, source: Workload | null }} workload  null: the music
 * @param {{ sampleRate: number, left: Float32Array, right: Float32Array } | null} music
 * @param {number} frames  timed, after kWarmUpFrames
 */
function openRun(core, workload, music, frames) {
  const session = core.open(kWidth, kHeight, kAllOnSettings);
  const spectra = workload.source
    ? { next: workload.source(core.spectrumBins), close: () => {} }
    : musicSpectra(core, /** @type {NonNullable<typeof music>} */ (music), kWarmUpFrames + frames);
  /** @type {Record<typeof kStages[number], number[]>} */
  const times = { spectra: [], plugin: [], canvas: [], total: [] };
  let frame = 0;
  return {
    /**
     * @param {number} count
     * @param {ReturnType<typeof createFrameCanvas>} screen
     */
    draw(count, screen) {
      for (const end = Math.min(kWarmUpFrames + frames, frame + count); frame < end; frame++) {
        const t0 = performance.now();
        const [left, right] = spectra.next();
        const t1 = performance.now();
        session.draw(frame * 1000 / kFps, left, right);
        const t2 = performance.now();
        screen.show(session);
        screen.finish();
        const t3 = performance.now();
        if (frame >= kWarmUpFrames) {
          times.spectra.push(t1 - t0);
          times.plugin.push(t2 - t1);
          times.canvas.push(t3 - t2);
          times.total.push(t3 - t0);
        }
      }
      return frame < kWarmUpFrames + frames;
    },
    close() {
      spectra.close();
      session.close();
      return times;
    },
  };
}

/**
 * Every build over one workload on one screen, taking turns of
 * kFramesPerTurn frames.
 * @param {{ build: { simd: boolean, threads: boolean, workers?: number }, core: import('./gridwhirl-core.mjs').GridwhirlCore }[]} builds
 * @param {{ name: string, source: Workload | null }} workload  null: the music
 * @param {{ sampleRate: number, left: Float32Array, right: Float32Array } | null} music
 * @param {ReturnType<typeof createFrameCanvas>} screen
 */
async function measure(builds, workload, music, screen) {
  const frames = workload.source ? kTimedFrames : kTimedMusicFrames;
  const runs = builds.map(({ core }) => openRun(core, workload, music, frames));
  for (let more = true; more;) {
    more = false;
    for (const run of runs) {
      more = run.draw(kFramesPerTurn, screen) || more;
      // Let the page breathe between turns, as it would between frames.
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
  }
  return runs.map((run, i) => {
    const times = run.close();
    const { build, core } = builds[i];
    const name = `${core.simd ? 'SIMD' : 'scalar'}, ${core.workers} thread${core.workers > 1 ? 's' : ''}, ${screen.kind}`;
    const stages = Object.fromEntries(kStages.map((stage) => [stage, summary(times[stage])]));
    return { build: name, threaded: build.threads, workers: core.workers, workload: workload.name, frames, stages };
  });
}

const query = new URLSearchParams(location.search);
const musicAddress = query.get('music');
const music = musicAddress ? await decodeMusic(musicAddress) : null;
/** @type {{ name: string, source: Workload | null }[]} */
const workloads = music ? [...(query.has('music-only') ? [] : kWorkloads), { name: 'real music', source: null }] : kWorkloads;
const uploads = /** @type {('direct' | 'staged' | 'pbo')[]} */ ((query.get('uploads') ?? 'direct').split(',').filter((upload) => upload !== ''));
const screens = [
  ...uploads.map((upload) => {
    const canvas = document.createElement('canvas');
    canvas.width = kWidth;
    canvas.height = kHeight;
    document.body.append(canvas);
    return createFrameCanvas(canvas, { webgl: 'any', upload });
  }),
  createFrameCanvas(/** @type {HTMLCanvasElement} */ (document.getElementById('frame')), { webgl: 'never' }),
].filter((screen, i, all) => screen.kind !== '2d' || i === all.length - 1);
// What the page itself takes here: WebGL only on a GPU.
const pageKind = createFrameCanvas(document.createElement('canvas')).kind;
const gpuNote = pageKind === 'webgl' ? 'WebGL on a GPU' : 'no GPU WebGL here (software or none), so 2d';
const results = [];
// The threaded build where the page is cross-origin isolated, on four
// workers and on its page's thread alone, then the one-thread builds.
const builds = [];
if (hasWasmSimd() && canRunWasmThreads()) builds.push({ simd: true, threads: true, workers: 4 }, { simd: true, threads: true, workers: 1 });
if (!query.has('threaded-only')) {
  if (hasWasmSimd()) builds.push({ simd: true, threads: false });
  builds.push({ simd: false, threads: false });
}
// Each build loaded once, its session opened again for every workload.
const cores = [];
for (const build of builds) cores.push({ build, core: await createGridwhirlCore(build) });
for (const workload of workloads) {
  for (const screen of screens) results.push(...(await measure(cores, workload, music, screen)));
}
const ms = (/** @type {number} */ v) => v.toFixed(2);
const both = (/** @type {{ median: number, p95: number }} */ s) => ` ${ms(s.median)} / ${ms(s.p95)}`.padStart(16);
const lines = [
  `frames of ${kWidth}x${kHeight}, every option on: ${kTimedFrames} of each made-up workload, ${kTimedMusicFrames} of real music, after ${kWarmUpFrames};`,
  `the builds take turns of ${kFramesPerTurn} frames; ${navigator.hardwareConcurrency} cores; ms per frame, median / p95`,
  `the page's canvas: ${gpuNote}`,
  'stages: spectra (made up, or the host analysis of the music), plugin (the core\'s frame), canvas:',
  'webgl: the plug-in\'s words uploaded as a texture and drawn (until the GPU is done); staged: from a copy in',
  'an ordinary (not shared) buffer; pbo: through a pixel-unpack buffer;',
  '2d: its RGBA bytes made and put with putImageData; the threaded build makes them with the frame, on its',
  'workers (so in the plugin stage), and copies them out of its shared memory',
  'threaded: the wasm-threads build (1 thread: the same build, its page\'s thread alone)',
  '',
  'build                             workload       ' + kStages.map((s) => s.padStart(16)).join(''),
];
for (const r of results) {
  lines.push(`${(r.build + (r.threaded ? ', threaded' : '')).padEnd(33)} ${r.workload.padEnd(15)} ${kStages.map((s) => both(r.stages[s])).join('')}`);
}
// The page's own way.
const targetWorkload = music ? 'real music' : 'random';
const target = results.find((r) => r.workload === targetWorkload && r.workers > 1 && r.build.endsWith(pageKind));
const alone = results.find((r) => r.workload === targetWorkload && r.threaded && r.workers === 1 && r.build.endsWith(pageKind));
lines.push('');
if (target && alone) {
  lines.push(`plug-in stage on ${targetWorkload}, threaded build: ${target.workers} workers ${ms(target.stages.plugin.median)} / ${ms(target.stages.plugin.p95)} ms, ` +
    `1 ${ms(alone.stages.plugin.median)} / ${ms(alone.stages.plugin.p95)} ms (median / p95): ${(alone.stages.plugin.median / target.stages.plugin.median).toFixed(2)}x at the median`);
}
lines.push(target
  ? `target: frame p95 under 8 ms at ${kWidth}x${kHeight} on ${music ? 'real music' : 'random spectra (no music given)'}, ${target.build}: ${ms(target.stages.total.p95)} ms, ${target.stages.total.p95 < 8 ? 'met' : 'not met'}`
  : 'target: not measured: the page is not cross-origin isolated, so there is no threaded build');
/** @type {HTMLElement} */ (document.getElementById('result')).textContent = lines.join('\n');
globalThis.benchmarkResult = { text: lines.join('\n'), results };
