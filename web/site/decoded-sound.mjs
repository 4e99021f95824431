// @ts-check
// A decoded piece of sound as the two Float32Arrays the analysis takes,
// scaled exactly as the host's reader scales it (libsndfile's float read):
// an integer sample divided by 2^(bits-1), so that a lossless file gives
// the page the very floats it gives `gridwhirl render`.
//
// The decoder's own integers are copied out and scaled here rather than
// asking the browser for floats: browsers do not agree on that conversion
// (some divide positive 16-bit samples by 32767 and negative ones by
// 32768), and one sample off by a part in 32767 is enough to change pixels.
// A copy in the sample's own format is a plain copy everywhere.
//
//   channelsOf   both channels of a decoded sample (the left twice for mono)

/** @typedef {'u8' | 's16' | 's32' | 'f32'} SampleKind */

/**
 * Each integer format's planar copy and how it maps onto [-1, 1): the
 * middle of its range is silence, and full scale is 2^(bits-1).
 * @type {Record<Exclude<SampleKind, 'f32'>, { array: Uint8ArrayConstructor | Int16ArrayConstructor | Int32ArrayConstructor, zero: number, fullScale: number }>}
 */
const kIntegerFormats = {
  u8: { array: Uint8Array, zero: 128, fullScale: 2 ** 7 },
  s16: { array: Int16Array, zero: 0, fullScale: 2 ** 15 },
  s32: { array: Int32Array, zero: 0, fullScale: 2 ** 31 },
};

/**
 * What the export reads of a decoded sample (mediabunny's AudioSample).
 * @typedef {{ format: string, numberOfFrames: number, numberOfChannels: number,
 *   copyTo: (destination: ArrayBufferView, options: { planeIndex: number, format: any }) => void }} DecodedSample
 */

/**
 * One channel of a decoded sample as floats.
 * @param {DecodedSample} sample
 * @param {number} channel
 */
function channelAsFloats(sample, channel) {
  const frames = sample.numberOfFrames;
  const kind = /** @type {SampleKind} */ (sample.format.replace(/-planar$/, ''));
  const floats = new Float32Array(frames);
  if (kind === 'f32') {
    sample.copyTo(floats, { planeIndex: channel, format: 'f32-planar' });
    return floats;
  }
  const integer = kIntegerFormats[kind];
  if (!integer) throw new Error(`the decoder gave sound in a sample format the export does not know (${sample.format})`);
  const raw = new integer.array(frames);
  sample.copyTo(raw, { planeIndex: channel, format: `${kind}-planar` });
  // Exact: the scale is a power of two, and only a 32-bit integer is rounded
  // (once, to float, as the host's reader rounds it).
  for (let i = 0; i < frames; i++) floats[i] = (raw[i] - integer.zero) / integer.fullScale;
  return floats;
}

/**
 * Both channels of a decoded sample as Float32Arrays (the left twice for mono).
 * @param {DecodedSample} sample
 * @returns {Float32Array[]}
 */
export function channelsOf(sample) {
  const left = channelAsFloats(sample, 0);
  const right = sample.numberOfChannels > 1 ? channelAsFloats(sample, 1) : left;
  return [left, right];
}
