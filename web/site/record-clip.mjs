// @ts-check
// Recording what the page shows, live: the canvas at the page's own frame
// rate (a frame each time the page draws one) and the sound being drawn,
// encoded with WebCodecs and muxed by mediabunny into a WebM file that has
// its duration and an index, so players show its length and seek in it.
//
//   const recording = await startRecording(canvas, audioTrack);  // audioTrack may be null
//   const { blob, frames, seconds } = await recording.stop();
import {
  BufferTarget,
  MediaStreamAudioTrackSource,
  MediaStreamVideoTrackSource,
  Output,
  QUALITY_HIGH,
  WebMOutputFormat,
  canEncodeAudio,
  canEncodeVideo,
} from './mediabunny.min.mjs';

/** @type {import('./mediabunny.min.mjs').VideoCodec[]} */
const kVideoCodecs = ['vp9', 'vp8', 'av1'];

// Whether this browser can record this way; the page falls back to
// MediaRecorder (whose WebM has no duration) where it cannot.
export function canRecordWithWebCodecs() {
  return typeof VideoEncoder === 'function' && typeof AudioEncoder === 'function';
}

/**
 * Starts recording; stop() ends it and gives the clip.
 * @param {HTMLCanvasElement} canvas
 * @param {MediaStreamTrack | null} audioTrack  the sound, or null for none
 * @returns {Promise<{ codec: string, stop: () => Promise<{ blob: Blob, frames: number, seconds: number }> }>}
 */
export async function startRecording(canvas, audioTrack) {
  const { width, height } = canvas;
  let codec = null;
  for (const candidate of kVideoCodecs) {
    if (await canEncodeVideo(candidate, { width: width - (width % 2), height: height - (height % 2) })) {
      codec = candidate;
      break;
    }
  }
  if (!codec) throw new Error(`this browser encodes none of ${kVideoCodecs.join(', ')} at ${width} x ${height}`);
  // No frame rate asked for: a frame is captured whenever the page draws.
  const stream = canvas.captureStream();
  const [videoTrack] = /** @type {any[]} */ (stream.getVideoTracks());
  const target = new BufferTarget();
  const output = new Output({ format: new WebMOutputFormat(), target });
  let frames = 0;
  const video = new MediaStreamVideoTrackSource(videoTrack, {
    codec,
    quality: QUALITY_HIGH,
    latencyMode: 'realtime',
    sizeChangeBehavior: 'contain',
    onEncodedPacket: () => {
      frames += 1;
    },
  });
  output.addVideoTrack(video);
  let audio = null;
  if (audioTrack && (await canEncodeAudio('opus', { numberOfChannels: 2, sampleRate: 48000 }))) {
    audio = new MediaStreamAudioTrackSource(/** @type {any} */ (audioTrack), { codec: 'opus', bitrate: 160000 });
    output.addAudioTrack(audio);
  }
  // A failure while recording ends it; stop() then reports it.
  /** @type {unknown} */
  let failure = null;
  const failed = Promise.race([video.errorPromise, audio?.errorPromise ?? new Promise(() => {})]).catch((error) => {
    failure = error;
  });
  void failed;
  await output.start();
  const began = performance.now();
  return {
    codec,
    async stop() {
      const seconds = (performance.now() - began) / 1000;
      try {
        if (failure) throw failure;
        await output.finalize();
      } catch (error) {
        await output.cancel().catch(() => {});
        throw error;
      } finally {
        stream.getTracks().forEach((track) => track.stop());
        audioTrack?.stop();
      }
      if (!target.buffer) throw new Error('the clip came out empty');
      return { blob: new Blob([target.buffer], { type: 'video/webm' }), frames, seconds };
    },
  };
}
