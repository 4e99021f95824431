// @ts-check
// A music file to a finished video, in the browser, faster than it plays:
// the frames come from the same WebAssembly core and the same analysis as
// `gridwhirl render` (web/analysis_exports.cpp), are encoded with WebCodecs
// and muxed into MP4 or WebM by mediabunny (web/vendor, pinned in
// web/package-lock.json). Nothing is sent anywhere.
//
//   const blob = await exportVideo(file, { width: 1280, height: 720, fps: 60, container: 'mp4' });
//
// Data flows:
//   checkOptions     the options, with the command line's defaults, checked before any work
//   chooseCodecs     what this browser's encoders take: the codecs asked for, or an Error naming those it has
//   openMusic        the file's sound track, decoded at its own rate (no resampling)
//   planFrames       which frames, at which media times, and the pre-roll before them (the host's plan)
//   the loop         decoded samples (decoded-sound.mjs: the host's floats) -> analysis -> the plug-in -> VideoEncoder (video-encoder.mjs) -> muxer
//   finish           the muxer's last word: a duration and an index (seekable); a Blob, or the file written
import createGridwhirlCore from './gridwhirl-core.mjs';
import { channelsOf } from './decoded-sound.mjs';
import { encoderCount, openVideoEncoder } from './video-encoder.mjs';
import {
  ALL_FORMATS,
  AudioSample,
  AudioSampleSink,
  AudioSampleSource,
  BlobSource,
  BufferTarget,
  Input,
  Mp4OutputFormat,
  Output,
  StreamTarget,
  EncodedVideoPacketSource,
  WebMOutputFormat,
  canEncodeAudio,
  canEncodeVideo,
} from './mediabunny.min.mjs';

/** @typedef {import('./mediabunny.min.mjs').VideoCodec} VideoCodec */
/** @typedef {'mp4' | 'webm'} Container */
/** @typedef {'aac' | 'opus'} SoundCodec */

/**
 * What an export is asked for (see README's web section; the command line's
 * meanings and defaults).
 * @typedef {object} ExportOptions
 * @property {number} [width]  even pixels, default 1280
 * @property {number} [height]  even pixels, default 720
 * @property {number | string | number[]} [fps]  60, '30000/1001', 29.97 ...; default 60
 * @property {Container} [container]  default 'mp4'
 * @property {string} [videoCodec]  h264 hevc vp9 av1; default h264 for MP4, vp9 for WebM
 * @property {string | number} [quality]  low medium high (default) 'very high', or a quantizer as --crf
 * @property {string | null} [settingsText]  the settings file's text; null: the plug-in's defaults
 * @property {'linear' | 'log'} [spectrum]  default linear
 * @property {number} [start]  seconds into the music, default 0
 * @property {number | null} [duration]  seconds; default to the end
 * @property {boolean} [preroll]  from a start, first run the plug-in over the seconds before it, as the command line does; default true
 * @property {(progress: ExportProgress) => void} [onProgress]
 * @property {(rgba: Uint8ClampedArray, frame: number) => void} [onFrame]  each frame's RGBA bytes before encoding
 * @property {AbortSignal} [signal]  abort() cancels
 * @property {WritableStream} [writable]  where to stream the file (a FileSystemWritableFileStream); then the result is null
 * @property {number} [encoders]  video encoders at once, 1 to 16; default by the machine's cores (up to 4)
 */

/**
 * @typedef {object} ExportProgress
 * @property {number} frames  made so far
 * @property {number} frameCount  in all
 * @property {number} fraction  frames / frameCount
 * @property {number | null} secondsLeft  an estimate from the pace so far
 */

// The command line's video codecs by the names mediabunny and WebCodecs
// use, and which container takes which (the first is the default).
/** @type {Readonly<Record<string, VideoCodec>>} */
const kVideoCodecs = Object.freeze({ h264: 'avc', hevc: 'hevc', vp9: 'vp9', av1: 'av1' });
/** @type {Readonly<Record<Container, string[]>>} */
const kContainerCodecs = Object.freeze({ mp4: ['h264', 'hevc', 'vp9', 'av1'], webm: ['vp9', 'av1'] });
/** @type {Readonly<Record<Container, string>>} */
const kContainerTypes = Object.freeze({ mp4: 'video/mp4', webm: 'video/webm' });
// Sound: AAC in MP4 where the browser encodes it, else Opus (both
// containers take Opus); the command line's bitrates.
/** @type {Readonly<Record<SoundCodec, number>>} */
const kAudioBitrates = Object.freeze({ aac: 192000, opus: 160000 });
// The named qualities as bits per pixel of each frame for H.264: "high" is
// 7.5 Mbit/s at 720p60 and 17 Mbit/s at 1080p60, what video sites ask
// uploads to have; HEVC, VP9 and AV1 need about 0.7 of H.264's bits for the
// same look. A number instead is the encoder's quantizer, as --crf is: lower
// is better and larger.
/** @type {Readonly<Record<string, number>>} */
const kBitsPerPixel = Object.freeze({ low: 0.05, medium: 0.085, high: 0.136, 'very high': 0.22 });
/**
 * @param {string | number} quality
 * @param {string} codec  the command line's name
 * @param {number} pixelsPerSecond
 */
function qualityOf(quality, codec, pixelsPerSecond) {
  if (typeof quality === 'number') return { quantizer: quality };
  const efficiency = codec === 'h264' ? 1 : 0.7;
  return { bitrate: Math.round(kBitsPerPixel[quality] * efficiency * pixelsPerSecond) };
}
// Opus encodes at these rates only; other music is resampled for the sound
// track (never for the analysis, which reads the file's own samples).
const kOpusRates = [48000, 24000, 16000, 12000, 8000];
// Held in memory, a video may take this much; past it, export needs a
// writable file (the page asks for one where the browser can).
export const kLargestVideoInMemory = 2 ** 30;
// A key frame this often, in seconds: players seek to one, and each begins
// a chunk that one of several encoders makes at once (video-encoder.mjs);
// one second keeps four encoders busy within the frames they may hold.
const kKeyFrameSeconds = 1;

// "60", 60, "30000/1001", "29.97", [30000, 1001]: frames per second as a
// fraction, as the command line reads them (29.97 and its kin are NTSC's).
/** @type {Map<string, number[]>} */
const kNtsc = new Map([['23.976', [24000, 1001]], ['29.97', [30000, 1001]], ['59.94', [60000, 1001]], ['119.88', [120000, 1001]]]);
/**
 * @param {unknown} fps
 * @returns {number[]}  [numerator, denominator]
 */
export function parseFrameRate(fps) {
  /** @type {number[] | null | undefined} */
  let fraction = null;
  if (Array.isArray(fps) && fps.length === 2) fraction = [...fps];
  else if (typeof fps === 'number' && Number.isInteger(fps)) fraction = [fps, 1];
  else if (typeof fps === 'number' && kNtsc.has(String(fps))) fraction = kNtsc.get(String(fps));
  else if (typeof fps === 'string' && kNtsc.has(fps.trim())) fraction = kNtsc.get(fps.trim());
  else if (typeof fps === 'string' && /^\s*\d+\s*(\/\s*\d+\s*)?$/.test(fps)) fraction = fps.split('/').map((part) => Number(part));
  if (fraction && fraction.length === 1) fraction = [fraction[0], 1];
  if (!fraction || !fraction.every((n) => Number.isSafeInteger(n) && n > 0) || fraction[0] / fraction[1] > 240) {
    throw new RangeError(`the frame rate must be a whole number of frames per second up to 240, or 30000/1001 and the like, not ${String(fps)}`);
  }
  return fraction;
}

/**
 * The options with their defaults, checked.
 * @param {ExportOptions} options
 */
function checkOptions(options) {
  const given = {
    width: 1280,
    height: 720,
    fps: /** @type {number | string | number[]} */ (60),
    container: /** @type {Container} */ ('mp4'),
    quality: 'high',
    settingsText: null,
    spectrum: 'linear',
    start: 0,
    duration: null,
    encoders: encoderCount(),
    preroll: true,
    ...options,
  };
  const o = { ...given, fraction: parseFrameRate(given.fps), videoCodec: given.videoCodec ?? kContainerCodecs[given.container]?.[0] ?? '' };
  if (!Number.isInteger(o.width) || !Number.isInteger(o.height) || o.width < 16 || o.height < 16 || o.width % 2 || o.height % 2) {
    throw new RangeError(`the video size must be even whole pixels, 16 or more a side, not ${o.width} x ${o.height}`);
  }
  if (!(o.container in kContainerCodecs)) throw new RangeError(`the container is 'mp4' or 'webm', not ${String(o.container)}`);
  if (!kContainerCodecs[o.container].includes(o.videoCodec)) {
    throw new RangeError(`${o.container.toUpperCase()} takes the video codecs ${kContainerCodecs[o.container].join(', ')}, not ${String(o.videoCodec)}`);
  }
  const namedQuality = typeof o.quality === 'string' && o.quality in kBitsPerPixel;
  const quantizer = typeof o.quality === 'number' && Number.isInteger(o.quality) && o.quality >= 0 && o.quality <= 63;
  if (!namedQuality && !quantizer) {
    throw new RangeError(`the quality is one of ${Object.keys(kBitsPerPixel).join(', ')}, or a quantizer from 0 to 63 as --crf, not ${String(o.quality)}`);
  }
  if (o.settingsText !== null && typeof o.settingsText !== 'string') throw new TypeError('settingsText must be the settings file\'s text, or null for the defaults');
  if (o.spectrum !== 'linear' && o.spectrum !== 'log') throw new RangeError(`the spectrum is 'linear' or 'log', not ${String(o.spectrum)}`);
  if (typeof o.start !== 'number' || !Number.isFinite(o.start) || o.start < 0) throw new RangeError(`the start must be seconds, 0 or more, not ${String(o.start)}`);
  if (o.duration !== null && (typeof o.duration !== 'number' || !Number.isFinite(o.duration) || o.duration <= 0)) {
    throw new RangeError(`the duration must be a positive number of seconds, not ${String(o.duration)}`);
  }
  if (!Number.isInteger(o.encoders) || o.encoders < 1 || o.encoders > 16) throw new RangeError(`encoders is a whole number from 1 to 16, not ${String(o.encoders)}`);
  if (typeof o.preroll !== 'boolean') throw new TypeError('preroll must be true or false');
  if (o.onProgress !== undefined && typeof o.onProgress !== 'function') throw new TypeError('onProgress must be a function');
  if (o.onFrame !== undefined && typeof o.onFrame !== 'function') throw new TypeError('onFrame must be a function');
  return o;
}

/**
 * @param {Container} container
 * @param {number} width
 * @param {number} height
 * @returns {Promise<string[]>}
 */
async function videoCodecsThisBrowserHas(container, width, height) {
  const found = [];
  for (const name of kContainerCodecs[container]) {
    if (await canEncodeVideo(kVideoCodecs[name], { width, height })) found.push(name);
  }
  return found;
}

/**
 * The encoders for these options, or an Error that says what this browser has.
 * @param {ReturnType<typeof checkOptions>} o
 * @param {number} sampleRate
 * @returns {Promise<{ video: VideoCodec, audio: SoundCodec, audioRate: number }>}
 */
async function chooseCodecs(o, sampleRate) {
  if (typeof VideoEncoder !== 'function' || typeof AudioEncoder !== 'function') {
    throw new Error('this browser has no WebCodecs encoders (VideoEncoder, AudioEncoder), so it cannot make videos; Chrome, Edge and recent Safari and Firefox can');
  }
  if (!(await canEncodeVideo(kVideoCodecs[o.videoCodec], { width: o.width, height: o.height }))) {
    const has = await videoCodecsThisBrowserHas(o.container, o.width, o.height);
    throw new Error(
      `this browser cannot encode ${o.videoCodec} video at ${o.width} x ${o.height}; for ${o.container.toUpperCase()} it has ` +
        (has.length > 0 ? has.join(', ') : 'none') +
        (o.container === 'webm' ? '' : ` (for WebM: ${(await videoCodecsThisBrowserHas('webm', o.width, o.height)).join(', ') || 'none'})`),
    );
  }
  /** @type {SoundCodec[]} */
  const audioOrder = o.container === 'mp4' ? ['aac', 'opus'] : ['opus'];
  for (const codec of audioOrder) {
    const rate = codec === 'opus' && !kOpusRates.includes(sampleRate) ? 48000 : sampleRate;
    if (await canEncodeAudio(codec, { numberOfChannels: 2, sampleRate: rate, bitrate: kAudioBitrates[codec] })) {
      return { video: kVideoCodecs[o.videoCodec], audio: codec, audioRate: rate };
    }
  }
  throw new Error(`this browser has no sound encoder for ${o.container.toUpperCase()} (it needs ${audioOrder.join(' or ')})`);
}

/** @param {Blob | ArrayBuffer | ArrayBufferView} music */
async function openMusic(music) {
  let blob;
  if (music instanceof Blob) blob = music;
  else if (music instanceof ArrayBuffer) blob = new Blob([music]);
  else if (ArrayBuffer.isView(music)) blob = new Blob([new Uint8Array(music.buffer, music.byteOffset, music.byteLength).slice()]);
  else throw new TypeError('the music must be a Blob, File or ArrayBuffer of a music file');
  if (blob.size === 0) throw new Error('the music file is empty (0 bytes)');
  const input = new Input({ source: new BlobSource(blob), formats: ALL_FORMATS });
  let track;
  try {
    track = await input.getPrimaryAudioTrack();
  } catch {
    track = null;
  }
  if (!track) {
    input.dispose?.();
    throw new Error('this is not a music file this browser can read (no sound track found in it)');
  }
  if (!(await track.canDecode())) {
    input.dispose?.();
    throw new Error(`this browser cannot decode the file's sound (${track.codec ?? 'an unknown codec'})`);
  }
  const seconds = await track.computeDuration();
  const sampleRate = track.sampleRate;
  return { input, track, sampleRate, sourceFrames: Math.round(seconds * sampleRate) };
}

/** @param {AbortSignal | null} signal */
function abortError(signal) {
  const reason = signal?.reason;
  if (reason instanceof Error) return reason;
  return new DOMException('the export was cancelled', 'AbortError');
}

/**
 * The caller's writable as the muxer's target, closed only by a finished
 * export. The muxer closes its stream when cancelled as well as when done,
 * and a file stream that is closed is committed: a half-written video would
 * then sit in the chosen file as if whole. So the muxer gets a stream of its
 * own whose close commits the file only once the export has finished, and
 * aborts it otherwise (the file keeps what it held before).
 * @param {WritableStream} writable
 */
function commitOnlyWhenDone(writable) {
  const writer = writable.getWriter();
  let done = false;
  let settled = false;
  const abort = async (/** @type {unknown} */ reason) => {
    if (settled) return;
    settled = true;
    await writer.abort(reason).catch(() => {});
  };
  const stream = new WritableStream({
    write: (chunk) => writer.write(chunk),
    close: async () => {
      if (!done) return abort(new DOMException('the export did not finish', 'AbortError'));
      settled = true;
      return writer.close();
    },
    abort,
  });
  return {
    stream,
    /** From now on a close commits the file. */
    finishing: () => {
      done = true;
    },
    /** The file dropped, unless it was committed. */
    abandon: () => abort(new DOMException('the export did not finish', 'AbortError')),
  };
}

/**
 * A music file to a finished video.
 * @param {Blob | ArrayBuffer | ArrayBufferView} music  a Blob, File or ArrayBuffer of a music file
 * @param {ExportOptions} [options]
 * @returns {Promise<Blob | null>}  the video; null when options.writable received it
 */
export async function exportVideo(music, options = {}) {
  const o = checkOptions(options);
  const signal = o.signal ?? null;
  if (signal?.aborted) throw abortError(signal);
  const { input, track, sampleRate, sourceFrames } = await openMusic(music);
  const core = await createGridwhirlCore();
  /** @type {import('./gridwhirl-core.mjs').GridwhirlSession | null} */
  let session = null;
  /** @type {import('./gridwhirl-core.mjs').StreamAnalysis | null} */
  let analysis = null;
  /** @type {Output | null} */
  let output = null;
  /** @type {{ close: () => void } | null} */
  let videoEncoder = null;
  let finished = false;
  /** @type {ReturnType<typeof commitOnlyWhenDone> | null} */
  let file = null;
  try {
    const codecs = await chooseCodecs(o, sampleRate);
    const plan = core.planFrames({ sampleRate, sourceFrames, fps: o.fraction, start: o.start, duration: o.duration });
    const video = core.open(o.width, o.height, o.settingsText);
    session = video;
    const spectra = core.openAnalysis({ sampleRate, spectrum: o.spectrum });
    analysis = spectra;

    const buffer = o.writable ? null : new BufferTarget();
    if (o.writable) file = commitOnlyWhenDone(o.writable);
    const target = file ? new StreamTarget(file.stream, { chunked: true }) : /** @type {BufferTarget} */ (buffer);
    const format = o.container === 'mp4' ? new Mp4OutputFormat({ fastStart: o.writable ? false : 'in-memory' }) : new WebMOutputFormat();
    const muxer = new Output({ format, target });
    output = muxer;
    const [num, den] = o.fraction;
    const videoTrack = new EncodedVideoPacketSource(codecs.video);
    muxer.addVideoTrack(videoTrack, { frameRate: num / den });
    const encoder = await openVideoEncoder({
      codec: codecs.video,
      width: o.width,
      height: o.height,
      fps: o.fraction,
      quality: qualityOf(o.quality, o.videoCodec, (o.width * o.height * num) / den),
      keyFrameSeconds: kKeyFrameSeconds,
      track: videoTrack,
      encoders: o.encoders,
    });
    videoEncoder = encoder;
    const audioSource = new AudioSampleSource({
      codec: codecs.audio,
      bitrate: kAudioBitrates[codecs.audio],
      transform: { numberOfChannels: 2, sampleRate: codecs.audioRate },
    });
    muxer.addAudioTrack(audioSource);
    // The bytes held so far, when the video is held in memory.
    let held = 0;
    if (!o.writable) {
      target.onwrite = (/** @type {number} */ start, /** @type {number} */ end) => {
        held = Math.max(held, end);
      };
    }
    const checkMemory = () => {
      if (held > kLargestVideoInMemory) {
        throw new RangeError(`the video passed ${kLargestVideoInMemory / 2 ** 20} MiB, the most held in memory: write it to a file instead (options.writable), or make it shorter`);
      }
    };
    await muxer.start();

    const frameCount = plan.frameCount;
    const firstSample = plan.startSample;
    const lastSample = plan.endSample(frameCount); // the sound ends with the last frame
    const window = spectra.windowFrames;
    const began = performance.now();
    // The pre-roll first: frames before the start, drawn for the plug-in's
    // history alone (its landscape formed when the clip opens), never encoded.
    let frame = o.preroll ? -plan.prerollFrames : 0;
    let appendedTo = 0; // the stream's samples the analysis has, from 0

    // The page's own tasks (a progress bar's repaint, a click on Cancel) get
    // their turn every so often; awaiting the encoder alone lets them starve.
    let lastYield = performance.now();
    const letThePageRun = async () => {
      if (performance.now() - lastYield < 50) return;
      await new Promise((resume) => setTimeout(resume, 0));
      lastYield = performance.now();
    };

    const report = () => {
      if (!o.onProgress) return;
      const elapsed = (performance.now() - began) / 1000;
      const fraction = frame / frameCount;
      o.onProgress({ frames: frame, frameCount, fraction, secondsLeft: fraction > 0 ? (elapsed / fraction) * (1 - fraction) : null });
    };

    // Every frame whose samples have all arrived (or, at the end, all of them).
    const renderFramesThrough = async (/** @type {number} */ available) => {
      while (frame < frameCount && plan.endSample(frame) <= available) {
        if (signal?.aborted) throw abortError(signal);
        checkMemory();
        const end = plan.endSample(frame);
        const timestamp = plan.timestampMs(frame);
        const [left, right] = spectra.spectraAt(end, timestamp);
        const rgba = video.render(timestamp, left, right);
        if (frame >= 0) {
          if (o.onFrame) o.onFrame(rgba, frame);
          await encoder.encode(rgba, frame);
        }
        frame += 1;
        if (frame > 0 && frame % 15 === 0) report();
        await letThePageRun();
      }
    };

    // Decoded samples from the start of the stream: the analysis reads
    // before the first frame's time too, as the host's does.
    for await (const sample of new AudioSampleSink(track).samples()) {
      try {
        if (signal?.aborted) throw abortError(signal);
        const at = Math.round(sample.timestamp * sampleRate);
        const [left, right] = channelsOf(sample);
        // A decoder may start a little before 0 or leave a gap; the stream's
        // frame numbers go on from what the analysis has.
        const skip = Math.max(0, appendedTo - at);
        if (skip < left.length) {
          const l = left.subarray(skip);
          const r = right === left ? l : right.subarray(skip);
          spectra.append(l, r, Math.max(0, plan.endSample(frame) - window));
          // The sound track: the samples between the first frame and the end of the last.
          const from = Math.max(firstSample, appendedTo);
          const to = Math.min(lastSample, appendedTo + l.length);
          if (to > from) {
            const planes = new Float32Array(2 * (to - from));
            planes.set(l.subarray(from - appendedTo, to - appendedTo), 0);
            planes.set(r.subarray(from - appendedTo, to - appendedTo), to - from);
            const piece = new AudioSample({
              data: planes,
              format: 'f32-planar',
              numberOfChannels: 2,
              sampleRate,
              timestamp: (from - firstSample) / sampleRate,
            });
            await audioSource.add(piece);
            piece.close();
          }
          appendedTo += l.length;
        }
      } finally {
        sample.close();
      }
      await renderFramesThrough(appendedTo);
      if (appendedTo >= lastSample && frame >= frameCount) break;
    }
    // Past the end of the decoded sound the analysis reads silence, as the host's does.
    await renderFramesThrough(Infinity);
    await encoder.finish();
    if (frame === 0) throw new Error('the file\'s sound could not be decoded');
    report();
    file?.finishing();
    await muxer.finalize();
    finished = true;
    if (!buffer?.buffer) return null;
    return new Blob([buffer.buffer], { type: kContainerTypes[o.container] });
  } finally {
    if (!finished && output && output.state !== 'canceled' && output.state !== 'finalized') {
      await output.cancel().catch(() => {});
    }
    if (!finished) await file?.abandon();
    videoEncoder?.close();
    analysis?.close();
    session?.close();
    input.dispose?.();
  }
}

/**
 * What this browser can make, for a page to offer: video codecs per
 * container at a size, and whether MP4 would get AAC sound.
 * @param {number} [width]
 * @param {number} [height]
 * @returns {Promise<{ webCodecs: boolean, mp4: string[], webm: string[], aac: boolean }>}
 */
export async function exportCapabilities(width = 1280, height = 720) {
  if (typeof VideoEncoder !== 'function' || typeof AudioEncoder !== 'function') return { webCodecs: false, mp4: [], webm: [], aac: false };
  return {
    webCodecs: true,
    mp4: await videoCodecsThisBrowserHas('mp4', width, height),
    webm: await videoCodecsThisBrowserHas('webm', width, height),
    aac: await canEncodeAudio('aac', { numberOfChannels: 2, sampleRate: 48000, bitrate: kAudioBitrates.aac }),
  };
}
