// The samples an export reads from a FLAC file, in chromium, against the
// file's own integers: FLAC is lossless, so the floats must be each integer
// over 2^(bits-1), as the host's reader gives them. When they are not, the
// check names the browser's sample format and the first sample that differs
// (and by what ratio), which says at once whether the decoder or the
// conversion to floats is at fault, before any frame is compared.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

/** @typedef {import('./page-use-tests.mjs').Harness} Harness */

// Made by ffmpeg: pink noise loud enough to reach full scale (so samples
// near 32767 are there), at both depths, mono and stereo.
const kFlacCases = [
  { name: '16-bit stereo 44.1 kHz', bits: 16, rate: 44100, channels: 2 },
  { name: '16-bit mono 48 kHz', bits: 16, rate: 48000, channels: 1 },
  { name: '24-bit stereo 48 kHz', bits: 24, rate: 48000, channels: 2 },
];

/** @param {Harness} h */
export async function flacSamplesAreTheFiles(h) {
  mkdirSync(h.workDir, { recursive: true });
  const page = await h.open('/index.html');
  for (const { name, bits, rate, channels } of kFlacCases) {
    const flac = join(h.workDir, `samples-${bits}-${rate}-${channels}.flac`);
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', `anoisesrc=d=3:c=pink:r=${rate}:a=1`, '-af', `volume=1.5,aformat=channel_layouts=${channels === 2 ? 'stereo' : 'mono'}`,
      '-c:a', 'flac', '-sample_fmt', bits === 16 ? 's16' : 's32', ...(bits === 24 ? ['-bits_per_raw_sample', '24'] : []), flac]);
    // The file's integers, interleaved, each shifted up to 32 bits (exact for
    // PCM): ffmpeg's plain copy, not a decoder under test.
    const integers = execFileSync('ffmpeg', ['-v', 'error', '-i', flac, '-f', 's32le', '-c:a', 'pcm_s32le', '-'], { maxBuffer: 1 << 28 });
    const result = await page.evaluate(async (flacData, integerData, channels) => {
      const { Input, BlobSource, ALL_FORMATS, AudioSampleSink } = await import('./mediabunny.min.mjs');
      const { channelsOf } = await import('./decoded-sound.mjs');
      const bytes = (data) => Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
      const raw = bytes(integerData);
      const want = new Int32Array(raw.buffer, 0, raw.length / 4);
      const input = new Input({ source: new BlobSource(new Blob([bytes(flacData)])), formats: ALL_FORMATS });
      const track = await input.getPrimaryAudioTrack();
      const formats = new Set();
      let frame = 0;
      let differing = 0;
      let first = null;
      for await (const sample of new AudioSampleSink(track).samples()) {
        formats.add(sample.format);
        const [left, right] = channelsOf(sample);
        for (let i = 0; i < left.length; i++, frame++) {
          for (let c = 0; c < channels; c++) {
            const got = (c === 0 ? left : right)[i];
            const expected = want[frame * channels + c] / 2 ** 31;
            if (got !== expected) {
              differing += 1;
              first ??= { frame, channel: c, got, expected, ratio: got / expected };
            }
          }
        }
        sample.close();
      }
      return { formats: [...formats].join(','), frames: frame, fileFrames: want.length / channels, differing, first };
    }, readFileSync(flac).toString('base64'), integers.toString('base64'), channels);
    const where = result.first
      ? `; the first at frame ${result.first.frame}, channel ${result.first.channel}: ${result.first.got} for ${result.first.expected} (ratio ${result.first.ratio})`
      : '';
    h.check(result.frames === result.fileFrames && result.frames > 0 && result.differing === 0,
      `a ${name} FLAC's samples, as the export reads them from the browser's decoder (${result.formats}), are the file's integers over 2^${bits - 1}: ` +
        `${result.frames} frames of ${result.fileFrames}, ${result.differing} samples differ${where}`);
  }
  await page.close();
}
