// A clip made through the "Export video" dialog's start and length, in
// chromium: what is not a time, and a start past the music's end, are
// refused with a plain message and offer nothing; a clip offered as a
// download is named for its start and end, lasts its length, and its
// first frame is `gridwhirl render --start`'s (a formed landscape from the
// pre-roll), not the music's beginning nor an empty grid.
import { execFileSync } from 'node:child_process';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { musicWav } from '../music-wav.mjs';

/** @typedef {import('./page-use-tests.mjs').Harness} Harness */

const kSeconds = 10;
const kWidth = 1280; // the dialog's 720p
const kHeight = 720;
const kFps = 30;

// Typed into the dialog; each refused before or by the export, with nothing offered.
const kRefusals = [
  { start: 'abc', length: '', says: /The start must be a time such as 75, 12\.5 or 1:15 .*not "abc"/ },
  { start: '-2', length: '', says: /The start cannot be negative/ },
  { start: '', length: '-3', says: /The length cannot be negative/ },
  { start: '1:00', length: 'five', says: /The length must be a time .*not "five"/ },
  { start: '', length: '0', says: /The length must be more than 0 seconds/ },
  { start: '20', length: '', says: /could not be made: the start, 20 s, is at or past the end of the audio \(10\.000 s\)/ },
  { start: '0:10', length: '1', says: /could not be made: the start, 10 s, is at or past the end of the audio/ },
];

// The clip: from 4 s, whose pre-roll reaches back 120 frames, for 2.5 s.
const kClip = { start: '0:04', length: '2.5', seconds: 4, frames: 75, name: 'clip-music 0m04s-0m06.5s.webm' };

const statusOf = (page) => page.evaluate(() => document.querySelector('#export-dialog [role=status]').textContent);

async function typeInto(page, name, text) {
  await page.$eval(`#export-dialog input[name=${name}]`, (input) => {
    input.value = '';
  });
  if (text) await page.type(`#export-dialog input[name=${name}]`, text);
}

// Presses Export and waits for the dialog's last word: a refusal, a failure or Done.
async function exportWith(page, start, length) {
  await typeInto(page, 'start', start);
  await typeInto(page, 'length', length);
  await page.evaluate(() => {
    delete globalThis.offeredDownload;
    document.querySelector('#export-dialog [role=status]').textContent = '';
  });
  await (await page.$('#export-dialog p button')).click();
  await page.waitForFunction(
    () => /Done|could not|must|cannot|more than/.test(document.querySelector('#export-dialog [role=status]').textContent),
    { timeout: 120000 },
  ).catch(() => {});
  return statusOf(page);
}

// A frame's luma, by ffmpeg: the range a video is tagged with is undone,
// so an encoded frame and a PNG compare.
function lumaOf(file, index = 0) {
  return execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-vf', `select=eq(n\\,${index})`, '-frames:v', '1',
    '-f', 'rawvideo', '-pix_fmt', 'gray', '-'], { maxBuffer: 1 << 26 });
}

// How alike two pictures are, whatever their brightness and contrast (the
// encoder's 4:2:0 chroma brightens thin lines on black): the correlation of
// their pixels, 1 for the same picture.
function likeness(a, b) {
  const n = a.length;
  let meanA = 0;
  let meanB = 0;
  for (let i = 0; i < n; i++) {
    meanA += a[i];
    meanB += b[i];
  }
  meanA /= n;
  meanB /= n;
  let ab = 0;
  let aa = 0;
  let bb = 0;
  for (let i = 0; i < n; i++) {
    ab += (a[i] - meanA) * (b[i] - meanB);
    aa += (a[i] - meanA) ** 2;
    bb += (b[i] - meanB) ** 2;
  }
  return ab / Math.sqrt(aa * bb);
}

// `gridwhirl render`'s frames of the music with these extra options and
// the page's settings: its PNGs' folder.
function nativeFrames(h, music, settings, name, extra) {
  const folder = join(h.workDir, `clip-native-${name}`);
  rmSync(folder, { recursive: true, force: true });
  mkdirSync(folder, { recursive: true });
  const settingsFile = join(folder, 'settings.ini');
  writeFileSync(settingsFile, settings);
  execFileSync(h.gridwhirl, ['render', music, '-o', join(folder, 'f%05d.png'), '--size', `${kWidth}x${kHeight}`, '--fps', String(kFps),
    '--spectrum', 'linear', '--duration', '1', '--settings', settingsFile, '-q', '-y', ...extra]);
  return (frame) => join(folder, `f${String(frame + 1).padStart(5, '0')}.png`);
}

/** @param {Harness & { gridwhirl: string }} h */
export async function exportAClipFromTheDialog(h) {
  mkdirSync(h.workDir, { recursive: true });
  const music = join(h.workDir, 'clip-music.wav');
  writeFileSync(music, musicWav(kSeconds, 44100));
  const page = await h.open('/index.html');
  await h.waitForWhirl(page);
  // No file picker here: the video is held in memory and offered as a download.
  await page.evaluate(() => {
    delete window.showSaveFilePicker;
    HTMLAnchorElement.prototype.click = function () {
      globalThis.offeredDownload = { name: this.download, href: this.href };
    };
  });
  await page.click('#export');
  await page.waitForSelector('#export-dialog[open]');
  await (await page.$('#export-dialog input[type=file]')).uploadFile(music);
  await page.select('#export-dialog select[name=size]', '0');
  await page.select('#export-dialog select[name=fps]', String(kFps));
  await page.select('#export-dialog select[name=container]', 'webm');
  await page.select('#export-dialog select[name=spectrum]', 'linear');

  for (const { start, length, says } of kRefusals) {
    const status = await exportWith(page, start, length);
    const offered = await page.evaluate(() => globalThis.offeredDownload !== undefined);
    h.check(says.test(status) && !offered, `the dialog refuses start "${start}", length "${length}" plainly (${status}), offering nothing`);
  }

  const status = await exportWith(page, kClip.start, kClip.length);
  const made = await page.evaluate(async () => {
    if (!globalThis.offeredDownload) return null;
    const bytes = new Uint8Array(await (await fetch(globalThis.offeredDownload.href)).arrayBuffer());
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return { name: globalThis.offeredDownload.name, video: btoa(binary) };
  });
  const settings = await page.evaluate(() => globalThis.gridwhirl.saveSettings());
  await page.close();
  h.check(made !== null, `a clip from start ${kClip.start} for ${kClip.length} s is offered (${status})`);
  if (!made) return;
  // Named for the part it holds, so that the next clip of the song is not
  // offered under the same name.
  h.check(made.name === kClip.name && status.includes(`"${kClip.name}"`), `under a name that says which part it is (${made.name})`);
  const file = join(h.workDir, 'dialog-clip.webm');
  writeFileSync(file, Buffer.from(made.video, 'base64'));

  const frames = execFileSync('ffprobe', ['-v', 'error', '-count_frames', '-select_streams', 'v', '-show_entries', 'stream=nb_read_frames',
    '-of', 'csv=p=0', file]).toString().trim();
  const duration = Number(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', file]).toString());
  // The sound may run on by what an Opus encoder pads its last packet with (at most 20 ms).
  h.check(Number(frames) === kClip.frames && duration >= 2.5 && duration <= 2.521,
    `and lasts its length: ${frames} frames at ${kFps} fps (${kClip.frames} asked), ${duration} s`);

  // Its first frame, decoded, against render's: the one at the start with
  // its pre-roll, and what a dialog that lost the start or the pre-roll, or
  // began a frame late, would have opened on.
  const first = lumaOf(file);
  const atStart = nativeFrames(h, music, settings, 'start', ['--start', String(kClip.seconds)]);
  const wrong = [
    ['the music\'s first frame', nativeFrames(h, music, settings, 'zero', [])(0)],
    ['the start without pre-roll', nativeFrames(h, music, settings, 'no-preroll', ['--start', String(kClip.seconds), '--no-preroll'])(0)],
    ['the frame after the start', atStart(1)],
  ].map(([what, png]) => [what, likeness(first, lumaOf(png))]);
  const right = likeness(first, lumaOf(atStart(0)));
  h.check(right > 0.97 && wrong.every(([, alike]) => alike < 0.9),
    `and opens on render --start ${kClip.seconds}'s first frame (correlation ${right.toFixed(4)}; ` +
      wrong.map(([what, alike]) => `${what} ${alike.toFixed(4)}`).join(', ') + ')');
}
