// @ts-check
// Sessions that the WebAssembly core, driven through gridwhirl-core.mjs,
// must play to the very same frames as the native module: in node (the
// ordinary test stage) and in a real browser (scripts/test-web.sh). The
// native side plays the same sessions from the plain script that toScript
// writes (tests/web/case_player.cpp), so both read one table.
//
// A session is a list of steps:
//   ['frames', count, seed]   count frames, spectra from the seed, 16 ms apart
//   ['click', x, y]           a click in frame pixels
//   ['resize', width, height] the next frames' size
//   ['save']                  the settings text as the plug-in saves it
// Every frame and every save gives one line: the case, what it was, and the
// FNV-1a 64 digest of the RGBA bytes (or of the settings text).

// Every option on, the finest grid and the fastest spin: the heaviest frames.
export const kAllOnSettings = '[gridwhirl]\nresolution=128\nmultiplier=99\nfadeout=016\nprefs=111111\n';
// Another player's settings share the file; a save must keep them.
const kSharedFile = '[other player]\nvolume=7\n\n[gridwhirl]\nresolution=064\nmultiplier=25\nfadeout=200\nprefs=101101\n';

// The overlay's title row opens it; these land on its widgets.
const kOpenOverlay = ['click', 40, 5];
const kResolutionUp = ['click', 178, 22];
const kMultiplierDown = ['click', 178, 46];
const kFadeoutUp = ['click', 178, 54];
const kToggleBackground = ['click', 8, 67];
const kToggleVertical = ['click', 8, 91];
const kToggleFps = ['click', 98, 91];

/** @type {IdentityCase[]} */
export const kIdentityCases = [
  { name: 'defaults-640x480', width: 640, height: 480, settings: null, steps: [['frames', 40, 1], ['save']] },
  { name: 'odd-width-641x481', width: 641, height: 481, settings: null, steps: [['frames', 30, 2]] },
  { name: 'narrow-odd-333x97', width: 333, height: 97, settings: kAllOnSettings, steps: [['frames', 30, 3]] },
  { name: 'tiny-1x1', width: 1, height: 1, settings: null, steps: [['frames', 5, 4]] },
  { name: 'all-on-1280x720', width: 1280, height: 720, settings: kAllOnSettings, steps: [['frames', 12, 5], ['save']] },
  {
    name: 'resize-mid-session',
    width: 800,
    height: 600,
    settings: kAllOnSettings,
    steps: [['frames', 10, 6], ['resize', 399, 301], ['frames', 10, 7], ['resize', 1024, 768], ['frames', 6, 8]],
  },
  {
    name: 'overlay-clicks-change-settings',
    width: 640,
    height: 480,
    settings: kSharedFile,
    steps: [
      ['frames', 3, 9],
      kOpenOverlay,
      ['frames', 3, 10],
      kResolutionUp,
      kResolutionUp,
      kMultiplierDown,
      kFadeoutUp,
      ['frames', 3, 11],
      kToggleBackground,
      kToggleVertical,
      kToggleFps,
      ['frames', 4, 12],
      ['save'],
      ['click', 600, 400],  // outside the panel: closes it
      ['frames', 4, 13],
      ['save'],
    ],
  },
];

/**
 * One case: a session of steps from a size and a settings text (null: no file).
 * @typedef {{ name: string, width: number, height: number, settings: string | null, steps: (string | number)[][] }} IdentityCase
 */

/**
 * xorshift32: the same spectra in every language from the same seed.
 * @param {number} seed
 * @param {number} bins  magnitudes a channel: the core's spectrumBins
 * @returns {() => Uint8Array[]}  each call the next [left, right]
 */
export function spectrumSource(seed, bins) {
  let state = seed >>> 0 || 1;
  const next = () => {
    state ^= state << 13;
    state >>>= 0;
    state ^= state >>> 17;
    state ^= state << 5;
    state >>>= 0;
    return state;
  };
  return () => {
    const left = new Uint8Array(bins);
    const right = new Uint8Array(bins);
    for (let i = 0; i < bins; i++) left[i] = next() & 255;
    for (let i = 0; i < bins; i++) right[i] = next() & 255;
    return [left, right];
  };
}

/**
 * FNV-1a 64 in four 16-bit limbs (no BigInt in the inner loop).
 * @param {ArrayLike<number>} bytes
 * @returns {string}  16 hexadecimal digits
 */
export function fnv1a64(bytes) {
  let h0 = 0x2325;
  let h1 = 0x8422;
  let h2 = 0x9ce4;
  let h3 = 0xcbf2;
  for (let i = 0; i < bytes.length; i++) {
    h0 ^= bytes[i];
    // times 0x100000001b3: limbs 0x01b3 and, at 2^40, 0x0100
    const t0 = h0 * 0x1b3;
    const t1 = h1 * 0x1b3 + (t0 >>> 16);
    const t2 = h2 * 0x1b3 + h0 * 0x100 + (t1 >>> 16);
    const t3 = h3 * 0x1b3 + h1 * 0x100 + (t2 >>> 16);
    h0 = t0 & 0xffff;
    h1 = t1 & 0xffff;
    h2 = t2 & 0xffff;
    h3 = t3 & 0xffff;
  }
  const hex = (/** @type {number} */ v) => v.toString(16).padStart(4, '0');
  return hex(h3) + hex(h2) + hex(h1) + hex(h0);
}

const kFrameMilliseconds = 16;

/**
 * Plays one case through a core; returns its report lines.
 * @param {import('./gridwhirl-core.mjs').GridwhirlCore} core
 * @param {IdentityCase} testCase
 * @returns {string[]}
 */
export function playCase(core, testCase) {
  const lines = [];
  const session = core.open(testCase.width, testCase.height, testCase.settings);
  let frame = 0;
  try {
    for (const step of testCase.steps) {
      switch (step[0]) {
        case 'frames': {
          const nextSpectra = spectrumSource(Number(step[2]), core.spectrumBins);
          for (let i = 0; i < Number(step[1]); i++) {
            const [left, right] = nextSpectra();
            const rgba = session.render(frame * kFrameMilliseconds, left, right);
            lines.push(`${testCase.name} frame ${frame} ${session.width}x${session.height} ${fnv1a64(rgba)}`);
            frame++;
          }
          break;
        }
        case 'click':
          session.click(Number(step[1]), Number(step[2]));
          break;
        case 'resize':
          session.resize(Number(step[1]), Number(step[2]));
          break;
        case 'save':
          lines.push(`${testCase.name} save ${fnv1a64(new TextEncoder().encode(session.saveSettings()))}`);
          break;
        default:
          throw new Error(`unknown step ${step[0]}`);
      }
    }
  } finally {
    session.close();
  }
  return lines;
}

/**
 * The same cases as a plain script for the native player: one command a
 * line, settings as hexadecimal bytes ("-" for no settings file).
 * @param {IdentityCase[]} cases
 * @returns {string}
 */
export function toScript(cases) {
  const hex = (/** @type {string} */ text) =>
    Array.from(new TextEncoder().encode(text), (b) => b.toString(16).padStart(2, '0')).join('');
  const lines = [];
  for (const c of cases) {
    lines.push(`case ${c.name} ${c.width} ${c.height} ${c.settings === null ? '-' : hex(c.settings)}`);
    for (const step of c.steps) lines.push(step.join(' '));
    lines.push('end');
  }
  return lines.join('\n') + '\n';
}
