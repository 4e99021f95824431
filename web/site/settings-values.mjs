// @ts-check
// The plug-in's nine settings as values a page can show and change, and as
// the two texts that carry them: the plug-in's own section of its settings
// file, and the settings part of a share link. Needs no DOM.
//
//   clampedValues       whole numbers forced into their ranges, as a load forces them
//   valuesFromSection   the nine values from the section the plug-in saved
//   sectionFromValues   the section text the plug-in loads them from
//   linkFromValues      "resolution=64&multiplier=10&fadeout=32&prefs=111010"
//   valuesFromLink      a link's settings, strictly read and forced into range
//
// The keys, widths and ranges are the plug-in's (its settings file keeps
// them): three zero-padded numbers and "prefs", one character per flag.

/**
 * @typedef {object} NumberSetting
 * @property {'resolution' | 'multiplier' | 'fadeout'} key  the file's key, and the link's
 * @property {string} label  what the page calls it
 * @property {number} width  digits in the file
 * @property {number} minimum
 * @property {number} maximum
 */

/**
 * @typedef {object} FlagSetting
 * @property {'bgEqualizer' | 'horLines' | 'vertLines' | 'bottomLines' | 'colorChange' | 'showFps'} key
 * @property {string} label
 */

/**
 * The nine settings: the three numbers, then the six flags in their order in "prefs".
 * @typedef {object} SettingsValues
 * @property {number} resolution   grid nodes along each side, 2..128
 * @property {number} multiplier   rotation speed, 0..99
 * @property {number} fadeout      how fast the trails fade, 0..255
 * @property {boolean} bgEqualizer
 * @property {boolean} horLines
 * @property {boolean} vertLines
 * @property {boolean} bottomLines
 * @property {boolean} colorChange
 * @property {boolean} showFps
 */

/** @type {readonly NumberSetting[]} */
export const kNumberSettings = Object.freeze([
  { key: 'resolution', label: 'Grid resolution (nodes per side)', width: 3, minimum: 2, maximum: 128 },
  { key: 'multiplier', label: 'Rotation speed', width: 2, minimum: 0, maximum: 99 },
  { key: 'fadeout', label: 'Fade speed', width: 3, minimum: 0, maximum: 255 },
]);

/** @type {readonly FlagSetting[]} */
export const kFlagSettings = Object.freeze([
  { key: 'bgEqualizer', label: 'Background spectrum columns' },
  { key: 'horLines', label: 'Lines along the rows' },
  { key: 'vertLines', label: 'Lines between the rows' },
  { key: 'bottomLines', label: 'Drop lines to the floor' },
  { key: 'colorChange', label: 'Colour drift' },
  { key: 'showFps', label: 'Frame-rate readout' },
]);

const kSection = 'gridwhirl';
const kPrefsKey = 'prefs';

/**
 * The number forced into the setting's range, as the plug-in forces a loaded one.
 * @param {NumberSetting} setting
 * @param {number} number  a whole number
 */
function clamp(setting, number) {
  return Math.min(setting.maximum, Math.max(setting.minimum, number));
}

/**
 * The values with every number whole and in its range and every flag true or false.
 * @param {SettingsValues} values
 * @returns {SettingsValues}
 */
export function clampedValues(values) {
  const result = { ...values };
  for (const setting of kNumberSettings) {
    const number = values[setting.key];
    if (!Number.isInteger(number)) throw new TypeError(`${setting.key} must be a whole number, not ${number}`);
    result[setting.key] = clamp(setting, number);
  }
  for (const flag of kFlagSettings) result[flag.key] = Boolean(values[flag.key]);
  return result;
}

/**
 * The nine values from the plug-in's section as it saved it alone: each key
 * at its stored width, "prefs" six characters, "1" for on.
 * @param {string} text
 * @returns {SettingsValues}
 */
export function valuesFromSection(text) {
  /** @type {Record<string, string>} */
  const keys = {};
  for (const line of text.split(/\r?\n/)) {
    const match = /^([A-Za-z]+)=(.*)$/.exec(line);
    if (match) keys[match[1]] = match[2];
  }
  /** @type {Record<string, number | boolean>} */
  const values = {};
  for (const setting of kNumberSettings) {
    const number = Number(keys[setting.key]);
    if (!Number.isInteger(number)) throw new Error(`the plug-in saved no number under "${setting.key}"`);
    values[setting.key] = number;
  }
  const prefs = keys[kPrefsKey] ?? '';
  if (prefs.length !== kFlagSettings.length) throw new Error('the plug-in saved no flags under "prefs"');
  kFlagSettings.forEach((flag, i) => {
    values[flag.key] = prefs[i] === '1';
  });
  return /** @type {SettingsValues} */ (/** @type {unknown} */ (values));
}

/**
 * The section the plug-in loads values from: every number at its stored
 * width, so each one is taken as it stands.
 * @param {SettingsValues} values
 * @returns {string}
 */
export function sectionFromValues(values) {
  values = clampedValues(values);
  const lines = [`[${kSection}]`];
  for (const setting of kNumberSettings) {
    lines.push(`${setting.key}=${String(values[setting.key]).padStart(setting.width, '0')}`);
  }
  lines.push(`${kPrefsKey}=${kFlagSettings.map((flag) => (values[flag.key] ? '1' : '0')).join('')}`);
  return `${lines.join('\n')}\n`;
}

/**
 * The settings as a link's query text, in the file's keys with plain numbers.
 * @param {SettingsValues} values
 * @returns {string}
 */
export function linkFromValues(values) {
  const parts = kNumberSettings.map((setting) => `${setting.key}=${values[setting.key]}`);
  parts.push(`${kPrefsKey}=${kFlagSettings.map((flag) => (values[flag.key] ? '1' : '0')).join('')}`);
  return parts.join('&');
}

// A whole number of a few digits; anything longer is not a setting.
const kLinkNumber = /^-?[0-9]{1,6}$/;

/**
 * A link's settings: only the four keys, each once; a number is whole and is
 * forced into its range as the plug-in forces a loaded one; "prefs" is six
 * characters 0 or 1. What is wrong is named in problems and left out.
 * @param {string} query  the text after "#" or "?", either mark included or not
 * @returns {{ values: Partial<SettingsValues>, problems: string[] }}
 */
export function valuesFromLink(query) {
  /** @type {Record<string, number | boolean>} */
  const values = {};
  /** @type {string[]} */
  const problems = [];
  const seen = new Set();
  const text = query.replace(/^[#?]/, '');
  for (const part of text === '' ? [] : text.split('&')) {
    const equals = part.indexOf('=');
    let key;
    let value;
    try {
      key = decodeURIComponent(equals < 0 ? part : part.slice(0, equals));
      value = equals < 0 ? null : decodeURIComponent(part.slice(equals + 1));
    } catch {
      problems.push(`"${part}" is not readable`);
      continue;
    }
    if (seen.has(key)) {
      problems.push(`"${key}" is given twice`);
      continue;
    }
    seen.add(key);
    const setting = kNumberSettings.find((s) => s.key === key);
    if (setting) {
      if (value === null || !kLinkNumber.test(value)) {
        problems.push(`${key} must be a whole number from ${setting.minimum} to ${setting.maximum}, not "${value ?? ''}"`);
        continue;
      }
      values[key] = clamp(setting, Number(value));
    } else if (key === kPrefsKey) {
      if (value === null || !/^[01]{6}$/.test(value)) {
        problems.push(`prefs must be six characters 0 or 1, not "${value ?? ''}"`);
        continue;
      }
      kFlagSettings.forEach((flag, i) => {
        values[flag.key] = value[i] === '1';
      });
    } else {
      problems.push(`"${key}" is not a setting`);
    }
  }
  return { values: /** @type {Partial<SettingsValues>} */ (values), problems };
}
