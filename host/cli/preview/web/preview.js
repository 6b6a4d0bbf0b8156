// The preview page: controls made from the plug-in's own description (GET /api/effect), the
// picture rendered by the server (GET /api/render) at a scale that fits the window, and the
// `recurva render` command line for the values shown. Values travel as the text the command
// line takes, so the page, the API and the command line always agree.
'use strict';

const token = new URLSearchParams(location.search).get('token');
// Every render of this page overtakes the page's older one still running on the server.
const view = 'page-' + Math.random().toString(36).slice(2);

const $ = (id) => document.getElementById(id);

function apiUrl(path, params) {
  const query = new URLSearchParams([['token', token]]);
  for (const [name, value] of params) query.append(name, value);
  return path + '?' + query.toString();
}

async function fetchJson(path) {
  const response = await fetch(apiUrl(path, []));
  if (!response.ok) throw new Error(path + ': ' + (await response.text()).trim());
  return response.json();
}

// ---- values ------------------------------------------------------------------------------

const state = {
  effect: null,
  source: null,
  controls: [],  // {param, name, defaultText, get(), set(text)}
  time: 0,
  loopFrames: 48,
  loop: false,
  scale: 1,
  playing: false,
  samples: 1,  // final quality: samples per side of each pixel, as --supersample N
};

// Numbers as the command line reads them back: the slider's step decides the decimals.
function numberText(value, step) {
  const decimals = step >= 1 ? 0 : Math.min(6, Math.ceil(-Math.log10(step) - 1e-9));
  return String(Number(value.toFixed(decimals)));
}

function isPosition(param) {
  return param.dimension === 2 && param.doubleType === 'OfxParamDoubleTypeXYAbsolute';
}

// What `recurva render` spells a choice as: the option's words joined with '-'.
function choiceSpelling(option) {
  return option.text.toLowerCase().split(/[^a-z0-9]+/).filter(Boolean).join('-');
}

function defaultTextOf(param) {
  if (isPosition(param)) {
    const s = state.source;
    return numberText((s.width * s.pixelAspectRatio) / 2, 0.1) + ',' + numberText(s.height / 2, 0.1);
  }
  if (param.type === 'OfxParamTypeChoice') return choiceSpelling(param.options[param.default]);
  if (param.type === 'OfxParamTypeBoolean') return param.default ? 'on' : 'off';
  return String(param.default);
}

// The query of the values shown: the parameters that differ from their defaults, then the
// render's own settings.
function valueParams() {
  const params = [];
  for (const control of state.controls) {
    if (state.loop && control.param.name === 'evolution') continue;
    const text = control.get();
    if (text !== control.defaultText) params.push([control.name, text]);
  }
  if (state.loop) params.push(['loop', String(state.loopFrames)]);
  if (state.time !== 0) params.push(['time', String(state.time)]);
  return params;
}

// The query of a render with `samples` per side of each pixel.
function withSamples(params, samples) {
  return samples > 1 ? params.concat([['supersample', String(samples)]]) : params;
}

// ---- controls ----------------------------------------------------------------------------

function row(param) {
  const label = document.createElement('label');
  label.className = 'row';
  label.title = param.hint || param.label;
  label.dataset.param = param.option.slice(2);
  const name = document.createElement('span');
  name.textContent = param.label || param.name;
  label.append(name);
  return label;
}

function resetButton(control) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'reset';
  button.title = 'Reset to ' + control.defaultText;
  button.textContent = '↺';
  button.addEventListener('click', () => {
    control.set(control.defaultText);
    changed();
  });
  return button;
}

function textInput(initial, onInput) {
  const input = document.createElement('input');
  input.type = 'text';
  input.value = initial;
  input.spellcheck = false;
  input.addEventListener('input', onInput);
  return input;
}

function sliderControl(param, control) {
  const label = row(param);
  const slider = document.createElement('input');
  slider.type = 'range';
  slider.min = param.displayMin;
  slider.max = param.displayMax;
  const step = (param.displayMax - param.displayMin) / 1000 || 0.001;
  slider.step = String(step);
  const text = textInput(control.defaultText, () => {
    // Keyframes (TIME:VALUE,...) are typed; the slider follows plain numbers only.
    if (!text.value.includes(':') && text.value.trim() !== '') slider.value = text.value;
    changed();
  });
  slider.addEventListener('input', () => {
    text.value = numberText(Number(slider.value), step);
    changed();
  });
  control.get = () => text.value.trim();
  control.set = (value) => {
    text.value = value;
    if (!value.includes(':')) slider.value = value;
  };
  control.slider = slider;
  control.set(control.defaultText);
  label.append(slider, text, resetButton(control));
  return label;
}

function stepperControl(param, control) {
  const label = row(param);
  const box = document.createElement('span');
  box.className = 'stepper';
  const text = textInput(control.defaultText, changed);
  const step = (delta) => {
    const value = Number(text.value);
    if (!Number.isInteger(value)) return;
    text.value = String(value + delta);
    changed();
  };
  const minus = document.createElement('button');
  minus.type = 'button';
  minus.textContent = '−';
  minus.addEventListener('click', () => step(-1));
  const plus = document.createElement('button');
  plus.type = 'button';
  plus.textContent = '+';
  plus.addEventListener('click', () => step(1));
  box.append(minus, text, plus);
  control.get = () => text.value.trim();
  control.set = (value) => { text.value = value; };
  const range = document.createElement('small');
  if (param.displayMin !== null) range.textContent = param.displayMin + '…' + param.displayMax;
  label.append(box, range, resetButton(control));
  return label;
}

function choiceControl(param, control) {
  const label = row(param);
  const select = document.createElement('select');
  for (const option of param.options) {
    const entry = document.createElement('option');
    entry.value = choiceSpelling(option);
    entry.textContent = option.text;
    entry.title = option.label || option.text;
    select.append(entry);
  }
  select.addEventListener('change', changed);
  control.get = () => select.value;
  control.set = (value) => { select.value = value; };
  control.set(control.defaultText);
  label.append(select, document.createElement('span'), resetButton(control));
  return label;
}

function booleanControl(param, control) {
  const label = row(param);
  const box = document.createElement('input');
  box.type = 'checkbox';
  box.addEventListener('change', changed);
  control.get = () => (box.checked ? 'on' : 'off');
  control.set = (value) => { box.checked = value === 'on'; };
  control.set(control.defaultText);
  label.append(box, document.createElement('span'), resetButton(control));
  return label;
}

function positionControl(param, control) {
  const label = row(param);
  const text = textInput(control.defaultText, changed);
  control.get = () => text.value.trim();
  control.set = (value) => { text.value = value; };
  label.append(text, document.createElement('span'), resetButton(control));
  return label;
}

function buildControls() {
  const form = $('params');
  const positions = [];
  for (const param of state.effect.parameters) {
    if (!param.option || param.dimension < 1) continue;
    const control = { param, name: param.option.slice(2), defaultText: defaultTextOf(param) };
    let element;
    if (isPosition(param)) {
      element = positionControl(param, control);
      positions.push(control);
    } else if (param.type === 'OfxParamTypeChoice') {
      element = choiceControl(param, control);
    } else if (param.type === 'OfxParamTypeBoolean') {
      element = booleanControl(param, control);
    } else if (param.dimension === 1 && param.type === 'OfxParamTypeInteger') {
      element = stepperControl(param, control);
    } else if (param.dimension === 1 && param.displayMin !== null) {
      element = sliderControl(param, control);
    } else {
      element = positionControl(param, control);
    }
    control.element = element;
    form.append(element);
    state.controls.push(control);
  }
  // The first position is a point of the source, the others of the output: the source's
  // vanishing point is picked on the source, where it goes on the output.
  if (positions.length > 0) attachPointer($('source'), positions[0], $('source-hint'));
  if (positions.length > 1) attachPointer($('output'), positions[1], $('output-hint'));
}

// Crosses where the positions are, over the pictures.
const markers = [];

function placeMarkers() {
  const s = state.source;
  for (const { marker, image, control } of markers) {
    const [x, y] = control.get().split(',').map(Number);
    const visible = control.get().split(',').length === 2 && Number.isFinite(x) &&
        Number.isFinite(y) && image.clientWidth > 0;
    marker.hidden = !visible;
    if (!visible) continue;
    marker.style.left = image.offsetLeft + (x / (s.width * s.pixelAspectRatio)) * image.clientWidth + 'px';
    marker.style.top = image.offsetTop + (1 - y / s.height) * image.clientHeight + 'px';
  }
}

// Clicking or dragging on a picture sets a position: canonical coordinates of the full-size
// source, measured from the bottom-left corner.
function attachPointer(image, control, hint) {
  hint.textContent = '(click or drag: ' + (control.param.label || control.param.name) + ')';
  const marker = document.createElement('div');
  marker.className = 'marker';
  marker.title = control.param.label || control.param.name;
  image.parentElement.append(marker);
  markers.push({ marker, image, control });
  const place = (event) => {
    const box = image.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) return;
    const s = state.source;
    const u = Math.min(Math.max((event.clientX - box.left) / box.width, 0), 1);
    const v = Math.min(Math.max((event.clientY - box.top) / box.height, 0), 1);
    const x = u * s.width * s.pixelAspectRatio;
    const y = (1 - v) * s.height;
    control.set(numberText(x, 0.1) + ',' + numberText(y, 0.1));
    changed();
  };
  image.addEventListener('pointerdown', (event) => {
    image.setPointerCapture(event.pointerId);
    place(event);
  });
  image.addEventListener('pointermove', (event) => {
    if (event.buttons & 1) place(event);
  });
}

// ---- the command line --------------------------------------------------------------------

function shellWord(text) {
  return /^[A-Za-z0-9_.\/,:+=@%-]+$/.test(text) ? text : "'" + text.replace(/'/g, "'\\''") + "'";
}

function commandLine() {
  const words = ['recurva', 'render'];
  words.push(state.source.input !== null ? shellWord(state.source.input) : '--test-card');
  const stem = state.source.outputStem;
  const extension = saveFormat().extension;
  words.push(shellWord(state.loop ? stem + '.####' + extension : stem + extension));
  for (const [name, value] of valueParams()) {
    if (name === 'time') {
      if (!state.loop) words.push('--frames', value);
    } else {
      words.push('--' + name, shellWord(value));
    }
  }
  if (state.samples > 1) words.push('--supersample', String(state.samples));
  return words.join(' ');
}

// ---- rendering ---------------------------------------------------------------------------

let serial = 0;
let shownSerial = 0;
let shownUrl = null;

function renderScale() {
  const frame = $('output-frame');
  const s = state.source;
  const fit = Math.min(1, frame.clientWidth / (s.width * s.pixelAspectRatio),
                       frame.clientHeight / s.height);
  // Three decimals: a window resized by a pixel does not make a new scale.
  return Math.max(0.01, Math.floor(fit * 1000) / 1000);
}

function setStatus(text) { $('status').textContent = text; }

// Final quality costs N x N renders, too slow to follow a slider: while values change the
// picture follows at one sample per pixel, and once they have rested this long it is rendered
// again with N x N. Either overtakes the other on the server.
const kSettleMs = 250;
let settling = null;

function settle() {
  clearTimeout(settling);
  if (state.samples > 1 && !state.playing) {
    settling = setTimeout(() => render(state.samples), kSettleMs);
  }
}

async function render(samples = 1) {
  const mine = ++serial;
  const params = withSamples(valueParams(), samples);
  params.push(['scale', String(state.scale)], ['view', view]);
  const started = performance.now();
  let response;
  try {
    response = await fetch(apiUrl('/api/render', params));
  } catch (error) {
    setStatus('the preview is not reachable: ' + error.message);
    return;
  }
  if (response.status === 204) return;  // overtaken by a newer render
  if (response.status === 503 && mine === serial) {
    // Busy with other clients: the newest values are still owed a picture.
    setTimeout(() => { if (mine === serial) render(samples); }, 50);
    return;
  }
  if (!response.ok) {
    if (mine > shownSerial) setStatus((await response.text()).trim());
    return;
  }
  const blob = await response.blob();
  if (mine < shownSerial) return;
  const url = URL.createObjectURL(blob);
  const image = $('output');
  await new Promise((resolve) => {
    image.onload = resolve;
    image.onerror = resolve;
    image.src = url;
  });
  if (mine < shownSerial) return;
  shownSerial = mine;
  placeMarkers();
  if (shownUrl) URL.revokeObjectURL(shownUrl);
  shownUrl = url;
  image.dataset.query = new URLSearchParams(valueParamsOf(params)).toString();
  image.dataset.scale = String(state.scale);
  image.dataset.serial = String(mine);
  const quality = samples > 1 ? ', ' + samples + ' × ' + samples + ' samples' : '';
  setStatus('scale ' + state.scale + quality + ', ' + Math.round(performance.now() - started) +
            ' ms');
  if (state.playing) advance();
}

// The values of a render's query, without the page's own settings.
function valueParamsOf(params) {
  return params.filter(([name]) => name !== 'scale' && name !== 'view');
}

function changed() {
  for (const control of state.controls) {
    control.element.classList.toggle('changed', control.get() !== control.defaultText);
    if (control.param.name === 'evolution') {
      for (const input of control.element.querySelectorAll('input')) input.disabled = state.loop;
    }
  }
  $('time').value = String(state.time);
  $('time-text').textContent = String(state.time);
  $('command').textContent = commandLine();
  placeMarkers();
  render();
  settle();
}

function showSource() {
  $('source').onload = placeMarkers;
  $('source').src = apiUrl('/api/source.png', [['scale', String(state.scale)]]);
}

// ---- time and play -------------------------------------------------------------------------

function advance() {
  state.time = (state.time + 1) % state.loopFrames;
  changed();
}

function setUpTiming() {
  const time = $('time');
  const frames = $('loop-frames');
  time.max = String(state.loopFrames - 1);
  time.addEventListener('input', () => {
    state.time = Number(time.value);
    changed();
  });
  frames.addEventListener('input', () => {
    const n = Number(frames.value);
    if (!Number.isInteger(n) || n < 1) return;
    state.loopFrames = n;
    time.max = String(n - 1);
    if (state.time >= n) state.time = n - 1;
    changed();
  });
  $('loop').addEventListener('change', () => {
    state.loop = $('loop').checked;
    if (!state.loop) stopPlaying();
    changed();
  });
  $('play').addEventListener('click', () => {
    if (state.playing) return stopPlaying();
    state.playing = true;
    state.loop = true;
    $('loop').checked = true;
    $('play').textContent = 'Stop';
    advance();
  });
}

function stopPlaying() {
  state.playing = false;
  $('play').textContent = 'Play';
  settle();
}

// ---- copy and save -----------------------------------------------------------------------

// The format "render full size" writes and the command line names, the input's own at first.
function saveFormat() {
  const name = $('save-format').value;
  return state.source.outputFormats.find((format) => format.name === name);
}

function setUpSaveFormat() {
  const select = $('save-format');
  for (const format of state.source.outputFormats) {
    const entry = document.createElement('option');
    entry.value = format.name;
    entry.textContent = format.label + ' (' + format.extension + ')';
    select.append(entry);
  }
  select.value = state.source.outputFormat;
  select.addEventListener('change', () => { $('command').textContent = commandLine(); });
}

function setUpActions() {
  $('final-quality').addEventListener('change', () => {
    // The values have not changed: straight to the picture of the new quality.
    state.samples = Number($('final-quality').value);
    $('command').textContent = commandLine();
    clearTimeout(settling);
    render(state.samples);
  });
  $('reset-all').addEventListener('click', () => {
    for (const control of state.controls) control.set(control.defaultText);
    changed();
  });
  $('copy').addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText(commandLine());
      $('copy').textContent = 'Copied';
    } catch (error) {
      // Without the clipboard, select the text for the user to copy.
      getSelection().selectAllChildren($('command'));
      $('copy').textContent = 'Selected';
    }
    setTimeout(() => { $('copy').textContent = 'Copy'; }, 1200);
  });
  $('save').addEventListener('click', async () => {
    $('saved').textContent = 'rendering…';
    $('saved').title = '';
    const params = withSamples(valueParams(), state.samples);
    params.push(['format', saveFormat().name]);
    const response = await fetch(apiUrl('/api/save', params), { method: 'POST' });
    if (response.ok) {
      const saved = await response.json();
      $('saved').textContent = 'written: ' + saved.file;
      // What the format changed, as the command line tells it.
      $('saved').title = saved.notes.join('\n');
    } else {
      $('saved').textContent = (await response.text()).trim();
    }
  });
}

// ---- start -------------------------------------------------------------------------------

async function start() {
  try {
    [state.effect, state.source] = await Promise.all([
      fetchJson('/api/effect'), fetchJson('/api/source')]);
  } catch (error) {
    setStatus(error.message);
    return;
  }
  document.title = 'Recurva preview: ' + (state.source.input ?? 'test card');
  buildControls();
  setUpSaveFormat();
  setUpTiming();
  setUpActions();
  state.scale = renderScale();
  showSource();
  let resizing = null;
  window.addEventListener('resize', () => {
    clearTimeout(resizing);
    resizing = setTimeout(() => {
      const scale = renderScale();
      if (scale === state.scale) return;
      state.scale = scale;
      showSource();
      changed();
    }, 150);
  });
  changed();
}

start();
