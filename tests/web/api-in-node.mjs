// The core's JavaScript API against bad input, in node: every call in the
// table must fail with an Error of the stated kind and message, and leave
// the core usable, so that one good session at the end, in the same
// process, still draws, resizes and saves its settings byte for byte.
//
//   node api-in-node.mjs <site dir>
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const [siteDir] = process.argv.slice(2);
if (!siteDir) {
  console.error('usage: node api-in-node.mjs <site dir>');
  process.exit(2);
}
const { default: createGridwhirlCore } = await import(pathToFileURL(join(resolve(siteDir), 'gridwhirl-core.mjs')).href);

const dark = new Uint8Array(256);
const loud = new Uint8Array(256).fill(200);
const kLimit = /at most 16384 pixels a side and 128 MiB/;

// Each row: [what, call, error class, message pattern]. Rows whose call
// takes (core) run with no session open; rows whose call takes (core,
// session) get a 64 x 48 session, which must be whole after the failure.
function withSession(core, settings, use) {
  const session = core.open(8, 8, settings);
  try {
    return use(session);
  } finally {
    session.close();
  }
}
const kCoreRows = [
  ['open 65536 x 65536 (wraps to 0 in 32 bits)', (core) => core.open(65536, 65536, null), RangeError, kLimit],
  ['open 100000 x 100000', (core) => core.open(100000, 100000, null), RangeError, kLimit],
  ['open 46341 x 46341 (x 4 passes 2^33)', (core) => core.open(46341, 46341, null), RangeError, kLimit],
  ['open 16384 x 16384 (1 GiB)', (core) => core.open(16384, 16384, null), RangeError, kLimit],
  ['open 16385 x 1', (core) => core.open(16385, 1, null), RangeError, kLimit],
  ['open 0 x 10', (core) => core.open(0, 10, null), RangeError, /positive whole pixels/],
  ['open 10.5 x 10', (core) => core.open(10.5, 10, null), RangeError, /positive whole pixels/],
  ['open "64" x 48', (core) => core.open('64', 48, null), RangeError, /positive whole pixels/],
  ['open with settings of a wrong kind', (core) => core.open(64, 48, 42), TypeError, /settings must be text/],
  ['saveSettings of bytes that are not UTF-8', (core) => withSession(core, new Uint8Array([0x5b, 0xff, 0x5d, 10]), (s) => s.saveSettings()), TypeError, /not UTF-8 text: saveSettingsBytes/],
  ['render after close', (core) => withSession(core, null, (s) => (s.close(), s.render(0, dark, dark))), Error, /session is closed/],
];
const kSessionRows = [
  ['open while one is open', (core) => core.open(64, 48, null), Error, /already open/],
  ['resize 100000 x 100000', (core, session) => session.resize(100000, 100000), RangeError, kLimit],
  ['resize 65536 x 65536', (core, session) => session.resize(65536, 65536), RangeError, kLimit],
  ['resize -1 x 48', (core, session) => session.resize(-1, 48), RangeError, /positive whole pixels/],
  ['render at NaN', (core, session) => session.render(NaN, dark, dark), TypeError, /timestamp must be a finite number, not NaN/],
  ['render at Infinity', (core, session) => session.render(Infinity, dark, dark), TypeError, /finite number, not Infinity/],
  ['render at "abc"', (core, session) => session.render('abc', dark, dark), TypeError, /finite number, not string/],
  ['render at {}', (core, session) => session.render({}, dark, dark), TypeError, /finite number, not object/],
  ['render at 12n', (core, session) => session.render(12n, dark, dark), TypeError, /finite number, not bigint/],
  ['render a short spectrum', (core, session) => session.render(0, new Uint8Array(10), dark), TypeError, /Uint8Array of 256/],
  ['click at NaN', (core, session) => session.click(NaN, 3), TypeError, /x must be a finite number/],
];

const failures = [];
function check(condition, what) {
  console.log(`${condition ? 'ok' : 'FAILED'}: ${what}`);
  if (!condition) failures.push(what);
}

const core = await createGridwhirlCore({ simd: true });
check(core.maxFrameBytes === 128 * 1048576 && core.maxFrameSide === 16384, 'the core states its limits (128 MiB, 16384 a side)');
function expectFailure([what, run, kind, pattern], session) {
  let thrown = null;
  try {
    run(core, session);
  } catch (error) {
    thrown = error;
  }
  const right = thrown instanceof kind && pattern.test(thrown.message);
  const got = thrown instanceof Error ? `${thrown.constructor.name}: ${thrown.message}` : `no Error (${String(thrown)})`;
  check(right, `${what}: ${got}`);
}
for (const row of kCoreRows) {
  expectFailure(row, null);
  try {
    core.open(2, 2, null).close();
  } catch (error) {
    check(false, `  and the core opens a session again (${error.message})`);
  }
}
for (const row of kSessionRows) {
  const session = core.open(64, 48, null);
  session.render(0, loud, loud);
  expectFailure(row, session);
  // The session is whole: its size, a frame of that size, its settings.
  const rgba = session.render(16, loud, loud);
  check(session.width === 64 && session.height === 48 && rgba.length === 64 * 48 * 4 && /\[gridwhirl\]/.test(session.saveSettings()),
    '  and the session is as it was');
  session.close();
}

// A good session after all of that, in the same process: the settings file
// comes back byte for byte, its byte order mark and NUL included, beside the
// plug-in's own section.
const other = '\ufeff[other]\na=b\u0000c\nd=e\n';
const session = core.open(320, 200, other);
let frame = null;
for (let t = 0; t <= 200; t += 20) frame = session.render(t, loud, loud);
check(frame.length === 320 * 200 * 4 && frame.some((byte, i) => i % 4 !== 3 && byte > 0), 'a good session draws a picture');
session.resize(160, 100);
check(session.render(220, loud, loud).length === 160 * 100 * 4, 'and resizes');
const text = session.saveSettings();
check(text.startsWith(other) && /\[gridwhirl\]/.test(text), `saveSettings keeps the BOM, the NUL and the other section (${JSON.stringify(text.slice(0, 24))})`);
const bytes = session.saveSettingsBytes();
check(bytes instanceof Uint8Array && Buffer.from(bytes).equals(Buffer.from(text, 'utf8')), 'saveSettingsBytes gives the same file as bytes');
check(bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf && bytes.includes(0), 'with the BOM\'s and the NUL\'s bytes');
session.close();
const again = core.open(32, 32, bytes);
check(Buffer.from(again.saveSettingsBytes()).equals(Buffer.from(bytes)), 'bytes handed back to open are saved unchanged');
again.close();

process.exit(failures.length > 0 ? 1 : 0);
