// The page's modules that need no DOM, in node against the WebAssembly
// core: share links read strictly and forced into range exactly as the
// plug-in forces what it loads; values set through the core keep the rest
// of the settings file; the playlist's order; title tags; decoded sound
// scaled as the host's reader scales it, whatever the browser's own
// conversion to floats does; the Export dialog's start and length, and the
// name it suggests for the video.
//
//   node page-modules-in-node.mjs <site dir>
import assert from 'node:assert/strict';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const [siteDir] = process.argv.slice(2);
if (!siteDir) {
  console.error('usage: node page-modules-in-node.mjs <site dir>');
  process.exit(2);
}
const site = (file) => pathToFileURL(join(resolve(siteDir), file)).href;
const { default: createGridwhirlCore } = await import(site('gridwhirl-core.mjs'));
const { kNumberSettings, valuesFromLink, linkFromValues } = await import(site('settings-values.mjs'));
const { createPlaylist, trackLine } = await import(site('playlist.mjs'));
const { titleFromHead } = await import(site('music-title.mjs'));
const { channelsOf } = await import(site('decoded-sound.mjs'));
const { clipTimes } = await import(site('clip-times.mjs'));
const { exportFileName } = await import(site('export-name.mjs'));
const { isSoftwareRenderer } = await import(site('frame-canvas.mjs'));

let failures = 0;
function test(name, body) {
  try {
    body();
    console.log(`ok: ${name}`);
  } catch (error) {
    failures += 1;
    console.log(`FAILED: ${name}\n  ${error.message.split('\n').join('\n  ')}`);
  }
}

const core = await createGridwhirlCore();
const defaults = (() => {
  const session = core.open(8, 8, null);
  const values = session.readValues();
  session.close();
  return values;
})();

test('the defaults as the core reads them', () => {
  assert.deepEqual(defaults, {
    resolution: 32, multiplier: 10, fadeout: 32,
    bgEqualizer: true, horLines: true, vertLines: true, bottomLines: false, colorChange: true, showFps: false,
  });
});

// A link's number is forced into the range the plug-in forces a loaded one
// into: each number at the stored width is loaded by the core and compared.
test("a link's numbers are clamped as the plug-in clamps loaded ones", () => {
  for (const setting of kNumberSettings) {
    const limit = 10 ** setting.width;
    for (const number of [0, 1, 2, 5, 99, 127, 128, 129, 200, 254, 255, 256, 999, -1, -9].filter((n) => n < limit && n > -(limit / 10))) {
      const text = number < 0 ? `-${String(-number).padStart(setting.width - 1, '0')}` : String(number).padStart(setting.width, '0');
      const session = core.open(8, 8, `[gridwhirl]\n${setting.key}=${text}\n`);
      const loaded = session.readValues()[setting.key];
      session.close();
      const linked = valuesFromLink(`${setting.key}=${number}`).values[setting.key];
      assert.equal(linked, loaded, `${setting.key}=${text}: the plug-in loads ${loaded}, the link gives ${linked}`);
    }
  }
});

test('share links: strictly read', () => {
  const cases = [
    ['', {}, 0],
    ['#', {}, 0],
    ['#resolution=64', { resolution: 64 }, 0],
    ['?resolution=064&multiplier=0', { resolution: 64, multiplier: 0 }, 0],
    ['#resolution=100000', { resolution: 128 }, 0],
    ['#fadeout=-3', { fadeout: 0 }, 0],
    ['#prefs=010101', { bgEqualizer: false, horLines: true, vertLines: false, bottomLines: true, colorChange: false, showFps: true }, 0],
    ['#resolution=1e2', {}, 1],
    ['#resolution=', {}, 1],
    ['#resolution', {}, 1],
    ['#resolution=0x10', {}, 1],
    ['#resolution=12.0', {}, 1],
    ['#resolution=1234567', {}, 1],
    ['#resolution=%20%2064', {}, 1],
    ['#prefs=11101', {}, 1],
    ['#prefs=1110102', {}, 1],
    ['#prefs=11x010', {}, 1],
    ['#resolution=64&resolution=32', { resolution: 64 }, 1],
    ['#colour=red&fadeout=9', { fadeout: 9 }, 1],
    ['#fadeout=%E0%A4%A', {}, 1],
  ];
  for (const [link, values, problems] of cases) {
    const result = valuesFromLink(link);
    assert.deepEqual(result.values, values, link);
    assert.equal(result.problems.length, problems, `${link}: ${result.problems.join('; ')}`);
  }
});

test('a link made from values reads back as those values', () => {
  const values = { ...defaults, resolution: 128, multiplier: 0, fadeout: 255, bgEqualizer: false, showFps: true };
  assert.deepEqual(valuesFromLink(linkFromValues(values)), { values, problems: [] });
});

test("values set through the core keep the settings file's other sections and keys", () => {
  const session = core.open(16, 16, '; mine\r\n[other]\r\nkey=kept\r\n[gridwhirl]\r\nextra=also kept\r\nresolution=040\r\n');
  const text = session.applyValues({ ...session.readValues(), fadeout: 300, multiplier: 7, showFps: true });
  assert.deepEqual(session.readValues(), { ...defaults, resolution: 40, multiplier: 7, fadeout: 255, showFps: true });
  assert.match(text, /^; mine\r\n\[other\]\r\nkey=kept\r\n\[gridwhirl\]\r\nextra=also kept\r\nresolution=040\r\n/);
  assert.match(text, /fadeout=255\r\n/);
  assert.match(text, /prefs=111011\r\n/);
  assert.equal(session.saveSettings(), text, 'the file holds what applyValues returned');
  session.applyValues(null);
  assert.deepEqual(session.readValues(), defaults, 'null brings back the defaults');
  assert.throws(() => session.applyValues({ ...defaults, resolution: Number.NaN }), TypeError);
  session.close();
});

test('a playlist plays in order, with next and previous bounded', () => {
  const files = ['a.ogg', 'b.mp3', 'c.flac'].map((name) => ({ name }));
  const list = createPlaylist();
  assert.equal(list.current(), null);
  assert.equal(list.next(), null);
  assert.equal(list.replace(files), files[0]);
  assert.equal(list.previous(), null);
  assert.equal(list.current(), files[0]);
  assert.equal(list.next(), files[1]);
  assert.equal(list.next(), files[2]);
  assert.equal(list.next(), null);
  assert.equal(list.current(), files[2]);
  assert.deepEqual(list.where(), { position: 3, count: 3 });
  assert.equal(list.replace([]), null);
  assert.equal(trackLine({ name: 'song.ogg' }, null, { position: 1, count: 1 }), 'song');
  assert.equal(trackLine({ name: 'song.ogg' }, '  Title ', { position: 2, count: 5 }), '2/5  Title');
  assert.equal(trackLine({ name: 'a.b.tar' }, '', { position: 1, count: 1 }), 'a.b');
});

// Small tag blocks as the formats write them.
const u32le = (n) => [n & 255, (n >> 8) & 255, (n >> 16) & 255, (n >>> 24) & 255];
const bytes = (...parts) => new Uint8Array(parts.flatMap((p) => (typeof p === 'string' ? [...Buffer.from(p, 'utf8')] : [...p])));
const comments = (...entries) =>
  bytes(u32le(6), 'vendor', u32le(entries.length), ...entries.flatMap((e) => [u32le(Buffer.byteLength(e)), e]));

test('title tags of Ogg, FLAC and MP3 files', () => {
  const ogg = bytes('OggS', new Array(24).fill(0), '\x03vorbis', comments('ARTIST=Someone', 'title=Über Song'));
  assert.equal(titleFromHead(ogg), 'Über Song');
  const opus = bytes('OggS', new Array(24).fill(0), 'OpusTags', comments('TITLE=Opus one'));
  assert.equal(titleFromHead(opus), 'Opus one');
  const block = comments('TITLE=Flac title');
  const flac = bytes('fLaC', [0, 0, 0, 2], [9, 9], [0x84, 0, 0, block.length], block);
  assert.equal(titleFromHead(flac), 'Flac title');
  const frame = bytes([3], 'ID3 title', [0]);
  const id3v4 = bytes('ID3', [4, 0, 0], [0, 0, 0, 10 + frame.length], 'TIT2', [0, 0, 0, frame.length], [0, 0], frame);
  assert.equal(titleFromHead(id3v4), 'ID3 title');
  const utf16 = bytes([1, 0xff, 0xfe], [0x48, 0, 0x69, 0]);
  const id3v3 = bytes('ID3', [3, 0, 0], [0, 0, 0, 10 + utf16.length], 'TIT2', [0, 0, 0, utf16.length], [0, 0], utf16);
  assert.equal(titleFromHead(id3v3), 'Hi');
  // No tag, a cut block, a length running past the end: no title, no throw.
  assert.equal(titleFromHead(bytes('RIFF....WAVE')), null);
  assert.equal(titleFromHead(ogg.subarray(0, ogg.length - 4)), null);
  assert.equal(titleFromHead(bytes('fLaC', [0x84, 0xff, 0xff, 0xff])), null);
  assert.equal(titleFromHead(bytes('ID3', [4, 0, 0], [0, 0, 1, 0], 'TIT2', [0, 0, 9, 0], [0, 0])), null);
});

// A decoded sample as a browser hands it out: its integers copied as they
// are in their own format, and a copy as floats through the conversion a
// browser chooses; here the lopsided one (positive 16-bit samples over
// 32767) that some browsers use and the host's reader does not.
function browserSample(kind, planar, channels, interleaved) {
  const frames = interleaved.length / channels;
  const lopsided = { u8: (v) => (v - 128) / (v >= 128 ? 127 : 128), s16: (v) => v / (v > 0 ? 32767 : 32768),
    s32: (v) => v / (v > 0 ? 2 ** 31 - 1 : 2 ** 31), f32: (v) => v };
  return {
    format: planar ? `${kind}-planar` : kind,
    numberOfFrames: frames,
    numberOfChannels: channels,
    copyTo(destination, { planeIndex, format }) {
      const plane = Array.from({ length: frames }, (_, i) => interleaved[i * channels + planeIndex]);
      if (format === `${kind}-planar`) destination.set(plane);
      else if (format === 'f32-planar') destination.set(plane.map(lopsided[kind]));
      else throw new Error(`no copy to ${format} here`);
    },
  };
}

test("decoded sound is the host's floats: each integer over 2^(bits-1), never the browser's conversion", () => {
  const s16 = [0, 1, -1, 770, -770, 16383, 16384, 32767, -32768, 12345, -12345];
  const cases = [
    { kind: 's16', values: s16, fullScale: 2 ** 15, zero: 0 },
    // A 16-bit file handed out as 32-bit integers, as some decoders do.
    { kind: 's32', values: s16.map((v) => v * 2 ** 16), fullScale: 2 ** 31, zero: 0 },
    { kind: 's32', values: [0, 1, -1, 2 ** 31 - 1, -(2 ** 31), 0x7fffff00, 123456789], fullScale: 2 ** 31, zero: 0 },
    { kind: 'u8', values: [0, 1, 127, 128, 129, 255], fullScale: 2 ** 7, zero: 128 },
  ];
  for (const { kind, values, fullScale, zero } of cases) {
    const expected = Float32Array.from(values, (v) => (v - zero) / fullScale);
    for (const planar of [false, true]) {
      const [left, right] = channelsOf(browserSample(kind, planar, 1, values));
      assert.deepEqual([...left], [...expected], `${kind}${planar ? ' planar' : ''} mono`);
      assert.equal(right, left, `${kind} mono: the left twice`);
      // Stereo: the right channel is the left one reversed, interleaved.
      const reversed = [...values].reverse();
      const [l, r] = channelsOf(browserSample(kind, planar, 2, values.flatMap((v, i) => [v, reversed[i]])));
      assert.deepEqual([...l], [...expected], `${kind}${planar ? ' planar' : ''} stereo, left`);
      assert.deepEqual([...r], [...expected].reverse(), `${kind}${planar ? ' planar' : ''} stereo, right`);
    }
  }
  // Floats are the decoder's own, untouched.
  const floats = [0, 0.5, -1, 0.999969482421875, Math.fround(0.1)];
  assert.deepEqual([...channelsOf(browserSample('f32', true, 1, floats))[0]], floats);
  assert.throws(() => channelsOf(browserSample('s24', false, 1, [1])), /sample format the export does not know \(s24\)/);
});

test("the Export dialog's start and length, as people type them", () => {
  const read = [
    // start, length -> seconds
    ['', '', 0, null],
    ['75', '10', 75, 10],
    [' 12.5 ', '.5', 12.5, 0.5],
    ['1:15', '0:30', 75, 30],
    ['1:02.25', '2:00', 62.25, 120],
    ['1:02:03', '', 3723, null],
    ['0:05', '  ', 5, null],
    ['0', '1:00:00', 0, 3600],
  ];
  for (const [start, length, seconds, duration] of read) {
    assert.deepEqual(clipTimes(start, length), { start: seconds, duration }, `"${start}", "${length}"`);
  }
  const refused = [
    ['-5', '', /start cannot be negative/],
    ['', '-1', /length cannot be negative/],
    ['abc', '', /start must be a time such as 75, 12\.5 or 1:15.*not "abc"/],
    ['', 'ten', /length must be a time.*not "ten"/],
    ['1e3', '', /start must be a time/],
    ['1,5', '', /start must be a time/],
    ['5.', '', /start must be a time/],
    ['1:2:3:4', '', /start must be a time/],
    ['Infinity', '', /start must be a time/],
    ['0:60', '', /start "0:60" has more than 59/],
    ['1:60:00', '', /start "1:60:00" has more than 59/],
    ['', '0', /length must be more than 0 seconds/],
    ['', '0:00', /length must be more than 0 seconds/],
  ];
  for (const [start, length, message] of refused) {
    assert.throws(() => clipTimes(start, length), (error) => error instanceof RangeError && message.test(error.message), `"${start}", "${length}"`);
  }
});

test("the export's suggested name: the song's, and a clip's start and end", () => {
  const whole = { start: 0, duration: null };
  const named = [
    // The whole song keeps the music file's name.
    ['Song.flac', whole, 'mp4', 'Song.mp4'],
    ['My.Song.v2.wav', whole, 'webm', 'My.Song.v2.webm'],
    ['Song', whole, 'mp4', 'Song.mp4'],
    ['', whole, 'mp4', 'gridwhirl.mp4'],
    ['.wav', whole, 'mp4', 'gridwhirl.mp4'],
    // A clip says which part it is.
    ['Song.flac', { start: 75, duration: 75 }, 'mp4', 'Song 1m15s-2m30s.mp4'],
    ['Song.flac', { start: 0, duration: 30 }, 'webm', 'Song 0m00s-0m30s.webm'],
    ['Song.flac', { start: 30, duration: null }, 'mp4', 'Song 0m30s-end.mp4'],
    ['Song.flac', { start: 3750, duration: 30 }, 'mp4', 'Song 1h02m30s-1h03m00s.mp4'],
    ['Song.flac', { start: 12.5, duration: 2.25 }, 'mp4', 'Song 0m12.5s-0m14.75s.mp4'],
    ['Song.flac', { start: 59.9996, duration: 0.0002 }, 'mp4', 'Song 1m00s-1m00s.mp4'],
    ['Song.flac', { start: 0.1 + 0.2, duration: 1 }, 'mp4', 'Song 0m00.3s-0m01.3s.mp4'],
    // Odd names: what any of the three systems refuses becomes _.
    ['a.b.c.ogg', { start: 10, duration: 10 }, 'mp4', 'a.b.c 0m10s-0m20s.mp4'],
    ['AC/DC: Live?.mp3', { start: 10, duration: 10 }, 'mp4', 'AC_DC_ Live_ 0m10s-0m20s.mp4'],
    ['<a> "b" |c| *d*\\e.wav', { start: 10, duration: 10 }, 'mp4', '_a_ _b_ _c_ _d__e 0m10s-0m20s.mp4'],
    ['tab\there\u0001.wav', { start: 10, duration: 10 }, 'mp4', 'tab_here_ 0m10s-0m20s.mp4'],
    ['..hidden.wav', { start: 10, duration: 10 }, 'mp4', 'hidden 0m10s-0m20s.mp4'],
    ['  spaced  .wav', { start: 10, duration: 10 }, 'mp4', 'spaced 0m10s-0m20s.mp4'],
    ['', { start: 10, duration: 10 }, 'mp4', 'gridwhirl 0m10s-0m20s.mp4'],
    ['...', { start: 10, duration: 10 }, 'mp4', 'gridwhirl 0m10s-0m20s.mp4'],
    ['???.wav', { start: 10, duration: 10 }, 'mp4', '___ 0m10s-0m20s.mp4'],
    // Windows' device names are refused whatever follows their first dot.
    ['CON.live.wav', { start: 10, duration: 10 }, 'mp4', '_CON.live 0m10s-0m20s.mp4'],
    ['lpt1 .x.wav', { start: 10, duration: 10 }, 'mp4', '_lpt1 .x 0m10s-0m20s.mp4'],
    ['nul.wav', { start: 10, duration: 10 }, 'mp4', 'nul 0m10s-0m20s.mp4'],
    ['Console.x.wav', { start: 10, duration: 10 }, 'mp4', 'Console.x 0m10s-0m20s.mp4'],
  ];
  for (const [music, clip, type, expected] of named) {
    assert.equal(exportFileName(music, clip, type), expected, `${JSON.stringify(music)}, ${JSON.stringify(clip)}`);
  }
  // Very long names are cut between characters so that the whole name,
  // times and extension kept, fits in 255 bytes.
  const clip = { start: 3750, duration: 0.5 };
  const tail = ' 1h02m30s-1h02m30.5s.webm';
  for (const song of ['x'.repeat(300), 'é'.repeat(200), '\u{1F3B5}'.repeat(100), `${'y'.repeat(229)} z`, 'a'.repeat(230)]) {
    const name = exportFileName(`${song}.flac`, clip, 'webm');
    const bytes = new TextEncoder().encode(name);
    assert.ok(bytes.length <= 255, `${song.slice(0, 8)}…: ${bytes.length} bytes`);
    assert.ok(name.endsWith(tail), `${song.slice(0, 8)}…: ${name.slice(-40)}`);
    const kept = name.slice(0, -tail.length);
    assert.ok(song.startsWith(kept) && kept.length > 0, `${song.slice(0, 8)}…: keeps the song's beginning`);
    assert.ok(!/\s$/.test(kept), `${song.slice(0, 8)}…: no space left before the times`);
    assert.ok(bytes.length > 255 - 4 || kept === song, `${song.slice(0, 8)}…: cut only as far as it must (${bytes.length} bytes)`);
    assert.equal(new TextDecoder('utf-8', { fatal: true }).decode(bytes), name, 'no character cut in half');
  }
});

// Renderer names as browsers report them: the page keeps WebGL on a GPU's,
// the 2D path on one that draws on the CPU.
test('software WebGL renderers are told from GPUs', () => {
  const cases = [
    ['ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)', true],
    ['Google SwiftShader', true],
    ['llvmpipe (LLVM 15.0.6, 256 bits)', true],
    ['ANGLE (Mesa, llvmpipe (LLVM 15.0.6 256 bits), OpenGL 4.5)', true],
    ['lavapipe (LLVM 15.0.6, 256 bits)', true],
    ['softpipe', true],
    ['ANGLE (Microsoft, Microsoft Basic Render Driver Direct3D11 vs_5_0 ps_5_0, D3D11)', true],
    ['Apple Software Renderer', true],
    ['ANGLE (Intel, Intel(R) UHD Graphics 620 Direct3D11 vs_5_0 ps_5_0, D3D11)', false],
    ['ANGLE (NVIDIA, NVIDIA GeForce RTX 3060/PCIe/SSE2, OpenGL 4.5.0)', false],
    ['ANGLE (AMD, AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49), OpenGL 4.6)', false],
    ['Apple M1', false],
    ['Mali-G78', false],
    ['Adreno (TM) 650', false],
    ['', false],
  ];
  for (const [renderer, software] of cases) assert.equal(isSoftwareRenderer(renderer), software, renderer);
});

if (failures > 0) {
  console.log(`${failures} page module test(s) failed`);
  process.exit(1);
}
