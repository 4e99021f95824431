// @ts-check
// The export's video encoder: several WebCodecs VideoEncoders at once, their
// packets handed to the muxer's track in order. Driven here rather than
// through the muxer's own sample source so that the codec string (profile
// and level for the size), the rate control (a bitrate, or a quantizer as
// the command line's --crf), the key frames and the sharing-out are ours.
//
// One software encoder keeps about one core busy and is slower than the
// plug-in, so the video is cut into chunks that each begin on a key frame
// (a chunk is one key-frame interval), and the chunks go round the
// encoders: chunk c to encoder c mod N. Each encoder's packets wait, per
// chunk, until every chunk before it is in the track; since each chunk is
// a closed group of pictures, the track reads as one stream. The frames
// come from one plug-in in order, so the raw frames queued in the encoders
// are what memory holds: at most kFramesInFlightBytes of them, and encode()
// waits while more are queued. Encoded packets waiting for their turn are
// small (a few chunks' worth).
//
//   const encoder = await openVideoEncoder({ codec, width, height, fps, quality, keyFrameSeconds, track });
//   await encoder.encode(rgba, frameIndex);  // waits while the frames in flight are at their limit
//   await encoder.finish();                  // every packet in the track, in order
//   encoder.close();                         // on any path

/** @typedef {import('./mediabunny.min.mjs').VideoCodec} VideoCodec */
/** @typedef {import('./mediabunny.min.mjs').EncodedVideoPacketSource} EncodedVideoPacketSource */
import { EncodedPacket } from './mediabunny.min.mjs';

// The codec strings tried for each codec, best first: the profiles and
// levels that hold every size and rate the page offers, then smaller ones.
/** @type {Readonly<Record<string, string[]>>} */
const kCodecStrings = Object.freeze({
  avc: ['avc1.640033', 'avc1.64002a', 'avc1.640028', 'avc1.4d0033', 'avc1.4d0028', 'avc1.42e033', 'avc1.42e028', 'avc1.42001f'],
  hevc: ['hvc1.1.6.L153.B0', 'hvc1.1.6.L150.B0', 'hvc1.1.6.L123.B0'],
  vp9: ['vp09.00.51.08', 'vp09.00.41.08', 'vp09.00.40.08', 'vp09.00.31.08'],
  av1: ['av01.0.13M.08', 'av01.0.09M.08', 'av01.0.08M.08', 'av01.0.05M.08'],
});
// The raw frames queued in all the encoders together, in bytes: the
// export's memory for pictures, whatever the song's length. 384 MiB is
// about 100 frames at 720p and 46 at 1080p (4 bytes a pixel).
export const kFramesInFlightBytes = 384 * 2 ** 20;
// Encoders at once: more than four gained nothing measured on a 15-core
// machine, and each holds its own buffers; fewer where there are few cores.
const kMostEncoders = 4;

/**
 * How many encoders to run for this machine.
 * @returns {number}
 */
export function encoderCount() {
  const cores = globalThis.navigator?.hardwareConcurrency ?? 1;
  return Math.max(1, Math.min(kMostEncoders, cores - 1));
}

/**
 * @typedef {object} VideoEncoderRequest
 * @property {VideoCodec} codec
 * @property {number} width
 * @property {number} height
 * @property {number[]} fps  [numerator, denominator]
 * @property {{ bitrate: number } | { quantizer: number }} quality
 * @property {number} keyFrameSeconds  and so the length of a chunk
 * @property {EncodedVideoPacketSource} track  where the packets go
 * @property {number} [encoders]  at once; default encoderCount()
 */

/**
 * The first configuration this browser takes for the request, or null.
 * @param {VideoEncoderRequest} request
 * @returns {Promise<VideoEncoderConfig | null>}
 */
export async function videoEncoderConfig({ codec, width, height, fps, quality }) {
  for (const codecString of kCodecStrings[codec] ?? []) {
    /** @type {VideoEncoderConfig} */
    const config = {
      codec: codecString,
      width,
      height,
      framerate: fps[0] / fps[1],
      latencyMode: 'quality',
      ...('bitrate' in quality ? { bitrate: quality.bitrate, bitrateMode: 'variable' } : { bitrateMode: 'quantizer' }),
      ...(codec === 'avc' ? { avc: { format: 'avc' } } : {}),
      ...(codec === 'hevc' ? { hevc: { format: 'hevc' } } : {}),
    };
    try {
      const { supported } = await VideoEncoder.isConfigSupported(config);
      if (supported) return config;
    } catch {
      // a codec string this browser does not parse: the next
    }
  }
  return null;
}

/**
 * The bytes of a decoder description, for comparing two encoders' streams.
 * @param {AllowSharedBufferSource | undefined} description
 * @returns {string}
 */
function descriptionKey(description) {
  if (!description) return '';
  const bytes = ArrayBuffer.isView(description)
    ? new Uint8Array(description.buffer, description.byteOffset, description.byteLength)
    : new Uint8Array(description);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

/**
 * @param {VideoEncoderRequest} request
 */
export async function openVideoEncoder(request) {
  const config = await videoEncoderConfig(request);
  if (!config) throw new Error(`this browser cannot encode ${request.codec} at ${request.width} x ${request.height} with these settings`);
  const [num, den] = request.fps;
  const chunkFrames = Math.max(1, Math.round((request.keyFrameSeconds * num) / den));
  const frameBytes = request.width * request.height * 4;
  // At least one frame in flight per encoder, whatever the size.
  const count = Math.max(1, Math.min(request.encoders ?? encoderCount(), Math.floor(kFramesInFlightBytes / frameBytes)));
  const mostQueued = Math.max(count, Math.floor(kFramesInFlightBytes / frameBytes));
  /** @type {unknown} */
  let failure = null;
  const fail = (/** @type {unknown} */ error) => {
    failure ??= error;
    wake();
  };

  // Packets of each chunk not yet in the track, by chunk number.
  /** @type {Map<number, { packet: EncodedPacket, meta: EncodedVideoChunkMetadata | undefined }[]>} */
  const waiting = new Map();
  // Per encoder, the chunk whose packets it is giving now: a later one
  // means that one is whole.
  const givingChunk = new Array(count).fill(-1);
  let nextToWrite = 0; // the chunk the track takes next
  let lastChunkSent = -1;
  let flushed = false;
  /** @type {string | null} */
  let firstDescription = null;
  /** @type {Promise<void>} */
  let written = Promise.resolve();

  // A chunk is whole when its encoder has gone on to a later one, or all are flushed.
  const isWhole = (/** @type {number} */ chunk) => flushed || givingChunk[chunk % count] > chunk;
  const writeWholeChunks = () => {
    while (nextToWrite <= lastChunkSent && isWhole(nextToWrite)) {
      const packets = waiting.get(nextToWrite) ?? [];
      waiting.delete(nextToWrite);
      nextToWrite += 1;
      for (const { packet, meta } of packets) {
        written = written.then(() => request.track.add(packet, meta)).catch(fail);
      }
    }
  };

  /** @type {(() => void)[]} */
  let sleepers = [];
  function wake() {
    const woken = sleepers;
    sleepers = [];
    for (const resume of woken) resume();
  }

  const encoders = Array.from({ length: count }, (_, slot) => {
    const encoder = new VideoEncoder({
      output: (chunk, meta) => {
        const frame = Math.round((chunk.timestamp * num) / (den * 1e6));
        const chunkIndex = Math.floor(frame / chunkFrames);
        // Every encoder opens its stream with its decoder description; the
        // track holds one, so all must be the same (they are, for one
        // configuration), or the joins would not decode.
        if (meta?.decoderConfig) {
          const key = descriptionKey(meta.decoderConfig.description);
          if (firstDescription === null) firstDescription = key;
          else if (key !== firstDescription) fail(new Error('the video encoders described their streams differently, so their chunks cannot be joined'));
        }
        const packets = waiting.get(chunkIndex) ?? [];
        if (!waiting.has(chunkIndex)) waiting.set(chunkIndex, packets);
        // The track takes the decoder description with its very first packet only.
        packets.push({ packet: EncodedPacket.fromEncodedChunk(chunk), meta: chunkIndex === 0 && packets.length === 0 ? meta : undefined });
        givingChunk[slot] = Math.max(givingChunk[slot], chunkIndex);
        writeWholeChunks();
      },
      error: fail,
    });
    encoder.configure(config);
    encoder.addEventListener('dequeue', wake);
    return encoder;
  });

  const queued = () => encoders.reduce((sum, encoder) => sum + encoder.encodeQueueSize, 0);
  const options = (/** @type {number} */ frame) => {
    /** @type {VideoEncoderEncodeOptions & Record<string, unknown>} */
    const encodeOptions = { keyFrame: frame % chunkFrames === 0 };
    if ('quantizer' in request.quality) {
      const key = { avc: 'avc', hevc: 'hevc', vp9: 'vp9', av1: 'av1' }[/** @type {string} */ (request.codec)] ?? 'vp9';
      encodeOptions[key] = { quantizer: request.quality.quantizer };
    }
    return encodeOptions;
  };
  const check = () => {
    if (failure) throw failure instanceof Error ? failure : new Error(`the video encoder failed: ${String(failure)}`);
  };
  return {
    config,
    encoders: count,
    chunkFrames,
    /**
     * @param {Uint8ClampedArray} rgba  width x height x 4 bytes (copied: the caller may reuse them)
     * @param {number} frame  its index: its time is frame / fps; frames come in order
     */
    async encode(rgba, frame) {
      check();
      const chunk = Math.floor(frame / chunkFrames);
      const videoFrame = new VideoFrame(rgba, {
        format: 'RGBX',
        codedWidth: request.width,
        codedHeight: request.height,
        timestamp: Math.round((frame * den * 1e6) / num),
        duration: Math.round((den * 1e6) / num),
      });
      try {
        encoders[chunk % count].encode(videoFrame, options(frame));
      } finally {
        videoFrame.close();
      }
      lastChunkSent = chunk;
      while (queued() > mostQueued && !failure) {
        await new Promise((resume) => sleepers.push(() => resume(undefined)));
      }
      check();
    },
    async finish() {
      check();
      await Promise.all(encoders.map((encoder) => encoder.flush()));
      flushed = true;
      writeWholeChunks();
      await written;
      check();
    },
    close() {
      for (const encoder of encoders) if (encoder.state !== 'closed') encoder.close();
      wake();
    },
  };
}
