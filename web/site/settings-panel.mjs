// @ts-check
// The settings as an HTML form beside the picture: the same nine settings the
// plug-in's overlay shows, as labelled sliders and check boxes, so that the
// keyboard, a screen reader or a finger can set everything a mouse can on
// the overlay. Every change goes through the plug-in (whirl.setSettings),
// which keeps the same settings text the overlay's clicks keep.
import { kFlagSettings, kNumberSettings, linkFromValues } from './settings-values.mjs';

/** @typedef {import('./settings-values.mjs').SettingsValues} SettingsValues */

/**
 * What the panel needs of the page's gridwhirl.
 * @typedef {object} SettingsOwner
 * @property {() => SettingsValues} settings
 * @property {(changes: Partial<SettingsValues> | null) => string} setSettings  null: the defaults
 */

/**
 * @param {string} id
 * @returns {HTMLElement}
 */
function byId(id) {
  const element = document.getElementById(id);
  if (!element) throw new Error(`the page has no #${id}`);
  return element;
}

/**
 * Builds the form's controls and ties them to whirl. show() opens the
 * panel and moves the focus into it; refresh() shows values changed elsewhere.
 * @param {SettingsOwner} whirl
 * @param {{ toggleButton: HTMLElement, onMessage: (text: string) => void }} page
 */
export function createSettingsPanel(whirl, page) {
  const panel = byId('settings');
  const status = byId('settings-status');
  /** @type {Map<string, HTMLInputElement>} */
  const inputs = new Map();
  /** @type {Map<string, HTMLOutputElement>} */
  const outputs = new Map();

  for (const setting of kNumberSettings) {
    const id = `setting-${setting.key}`;
    const row = document.createElement('div');
    row.className = 'number';
    const label = document.createElement('label');
    label.htmlFor = id;
    label.textContent = setting.label;
    const input = document.createElement('input');
    Object.assign(input, { id, type: 'range', min: String(setting.minimum), max: String(setting.maximum), step: '1' });
    const output = document.createElement('output');
    output.htmlFor.add(id);
    row.append(label, input, output);
    byId('settings-numbers').append(row);
    input.addEventListener('input', () => change({ [setting.key]: Number(input.value) }));
    inputs.set(setting.key, input);
    outputs.set(setting.key, output);
  }
  for (const flag of kFlagSettings) {
    const id = `setting-${flag.key}`;
    const label = document.createElement('label');
    label.className = 'flag';
    const input = document.createElement('input');
    Object.assign(input, { id, type: 'checkbox' });
    label.append(input, ` ${flag.label}`);
    byId('settings-flags').append(label);
    input.addEventListener('change', () => change({ [flag.key]: input.checked }));
    inputs.set(flag.key, input);
  }

  /** @param {Partial<SettingsValues>} changes */
  function change(changes) {
    whirl.setSettings(changes);
    status.textContent = '';
  }

  /** @param {SettingsValues} values */
  function show(values) {
    for (const setting of kNumberSettings) {
      const input = /** @type {HTMLInputElement} */ (inputs.get(setting.key));
      input.value = String(values[setting.key]);
      /** @type {HTMLOutputElement} */ (outputs.get(setting.key)).value = String(values[setting.key]);
    }
    for (const flag of kFlagSettings) {
      /** @type {HTMLInputElement} */ (inputs.get(flag.key)).checked = values[flag.key];
    }
  }

  /** The link that opens the page with the current settings. */
  function shareLink() {
    const url = new URL(location.href);
    url.hash = linkFromValues(whirl.settings());
    return url.href;
  }

  byId('settings-link').addEventListener('click', async () => {
    const link = shareLink();
    try {
      await navigator.clipboard.writeText(link);
      status.textContent = 'The link is copied: it opens gridwhirl with these settings.';
    } catch {
      // No clipboard here (or no permission): the link in the address bar serves too.
      status.textContent = `Copy this link: ${link}`;
    }
    history.replaceState(null, '', link);
  });
  byId('settings-defaults').addEventListener('click', () => {
    whirl.setSettings(null);
    status.textContent = 'The default settings are back.';
  });
  byId('settings-close').addEventListener('click', () => close());
  // Escape closes it wherever the focus is, unless a dialog takes the key.
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && !panel.hidden && !document.querySelector('dialog[open]')) close();
  });

  function open() {
    show(whirl.settings());
    panel.hidden = false;
    page.toggleButton.setAttribute('aria-expanded', 'true');
    /** @type {HTMLInputElement} */ (inputs.get(kNumberSettings[0].key)).focus();
  }
  function close() {
    panel.hidden = true;
    status.textContent = '';
    page.toggleButton.setAttribute('aria-expanded', 'false');
    page.toggleButton.focus();
  }

  return {
    get open() {
      return !panel.hidden;
    },
    toggle() {
      if (panel.hidden) open();
      else close();
    },
    /** @param {SettingsValues} values  the settings as they are now */
    refresh(values) {
      if (!panel.hidden) show(values);
    },
  };
}
