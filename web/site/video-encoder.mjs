// @ts-check
// The export's video encoder: WebCodecs' VideoEncoder driven directly, its
// packets handed to the muxer's track in order. Driven here rather than
// through the muxer's own sample source so that the codec string (profile
// and level for the size), the rate control (a bitrate, or a quantizer as
// the command line's --crf) and the key frames are ours to choose.
//
//   const encoder = await openVideoEncoder({ codec, width, height, fps, quality, keyFrameSeconds, track });
//   await encoder.encode(rgba, frameIndex);  // waits while the encoder's queue is full
//   await encoder.finish();                  // every packet in the track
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
// Frames waiting in the encoder before encode() waits for it: enough to
// keep its threads busy, few enough that memory stays a few frames.
const kQueuedFrames = 6;

/**
 * @typedef {object} VideoEncoderRequest
 * @property {VideoCodec} codec
 * @property {number} width
 * @property {number} height
 * @property {number[]} fps  [numerator, denominator]
 * @property {{ bitrate: number } | { quantizer: number }} quality
 * @property {number} keyFrameSeconds
 * @property {EncodedVideoPacketSource} track  where the packets go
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
 * @param {VideoEncoderRequest} request
 */
export async function openVideoEncoder(request) {
  const config = await videoEncoderConfig(request);
  if (!config) throw new Error(`this browser cannot encode ${request.codec} at ${request.width} x ${request.height} with these settings`);
  const [num, den] = request.fps;
  const keyFrameEvery = Math.max(1, Math.round((request.keyFrameSeconds * num) / den));
  /** @type {unknown} */
  let failure = null;
  // Packets go into the track one after another, in the encoder's order.
  /** @type {Promise<void>} */
  let written = Promise.resolve();
  const encoder = new VideoEncoder({
    output: (chunk, meta) => {
      const packet = EncodedPacket.fromEncodedChunk(chunk);
      written = written.then(() => request.track.add(packet, meta)).catch((error) => {
        failure ??= error;
      });
    },
    error: (error) => {
      failure ??= error;
    },
  });
  encoder.configure(config);
  const options = (/** @type {number} */ frame) => {
    /** @type {VideoEncoderEncodeOptions & Record<string, unknown>} */
    const encodeOptions = { keyFrame: frame % keyFrameEvery === 0 };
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
    /**
     * @param {Uint8ClampedArray} rgba  width x height x 4 bytes
     * @param {number} frame  its index: its time is frame / fps
     */
    async encode(rgba, frame) {
      check();
      const videoFrame = new VideoFrame(rgba, {
        format: 'RGBX',
        codedWidth: request.width,
        codedHeight: request.height,
        timestamp: Math.round((frame * den * 1e6) / num),
        duration: Math.round((den * 1e6) / num),
      });
      try {
        encoder.encode(videoFrame, options(frame));
      } finally {
        videoFrame.close();
      }
      while (encoder.encodeQueueSize > kQueuedFrames && !failure) {
        await new Promise((resume) => encoder.addEventListener('dequeue', resume, { once: true }));
      }
      check();
    },
    async finish() {
      check();
      await encoder.flush();
      await written;
      check();
    },
    close() {
      if (encoder.state !== 'closed') encoder.close();
    },
  };
}
