// The preview page: controls made from the plug-in's own description (GET /api/effect), a
// viewer of the picture rendered by the server (GET /api/render) at the scale the zoom shows it
// at, only the part in view when that is not all of it, and the `recurva render` command line
// for the values shown. Values travel as the text the command line takes, so the page, the API
// and the command line always agree.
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
  if (positions.length > 0) points.source = positions[0];
  if (positions.length > 1) points.output = positions[1];
}

// ---- the viewer --------------------------------------------------------------------------
//
// One picture: the output, the source, or a wipe between them (the source left of the line,
// the output right of it). `zoom` is in CSS pixels per pixel of the full-size picture, (x, y)
// where its top-left corner lies in the stage. Each picture is rendered at the scale the zoom
// shows it at (at most 1, full resolution) and, when only a part of it is in view, as that
// part alone, so 1:1 shows the picture's own pixels, never the preview's enlarged.

const viewer = {
  show: 'output',  // 'output', 'source' or 'wipe'
  wipe: 0.5,       // the wipe line, a fraction of the picture's width
  zoom: 1,
  x: 0,
  y: 0,
  fit: true,  // follows the stage's size
};

// The positions set by clicking: the source's vanishing point and the output's.
const points = { source: null, output: null };

function devicePixels() { return window.devicePixelRatio || 1; }

// CSS pixels at a whole number of device pixels, so 1:1 puts every pixel on one of the screen.
function snapped(value) { return Math.round(value * devicePixels()) / devicePixels(); }

// The picture's size in CSS pixels at zoom 1 (its pixel aspect ratio widens it). The picture is
// the source's display window, which the server's renders and source both show, so the source,
// the output, the clicks and the markers share one frame: the effect's canonical coordinates
// count from its bottom-left corner, as the command line's positions do.
function pictureWidth() { return state.source.width * state.source.pixelAspectRatio; }
function pictureHeight() { return state.source.height; }

// As the server sizes a picture at a render scale: at least a pixel, rounded up.
function scaledSize(size, scale) { return Math.max(1, Math.ceil(size * scale - 1e-9)); }

function stageSize() {
  const stage = $('stage');
  return { width: stage.clientWidth, height: stage.clientHeight };
}

function fitZoom() {
  const { width, height } = stageSize();
  return Math.min(width / pictureWidth(), height / pictureHeight());
}

function oneToOneZoom() { return 1 / devicePixels(); }

// The render scale the zoom shows the picture at; three decimals, so a window resized by a
// pixel does not make a new scale.
function viewScale() {
  const scale = Math.floor(viewer.zoom * devicePixels() * 1000 + 1e-6) / 1000;
  return Math.max(0.01, Math.min(1, scale));
}

// The part of the picture at `scale` that is in view, in its pixels from the top-left: null
// when none is, `whole` when all is.
function visibleRegion(scale) {
  const s = state.source;
  const columns = scaledSize(s.width, scale);
  const rows = scaledSize(s.height, scale);
  const across = (pictureWidth() * viewer.zoom) / columns;  // CSS pixels of a rendered pixel
  const down = (pictureHeight() * viewer.zoom) / rows;
  const { width, height } = stageSize();
  const x1 = Math.max(0, Math.floor(-viewer.x / across + 1e-6));
  const y1 = Math.max(0, Math.floor(-viewer.y / down + 1e-6));
  const x2 = Math.min(columns, Math.ceil((width - viewer.x) / across - 1e-6));
  const y2 = Math.min(rows, Math.ceil((height - viewer.y) / down - 1e-6));
  if (x2 <= x1 || y2 <= y1) return null;
  return { x: x1, y: y1, width: x2 - x1, height: y2 - y1,
           whole: x1 === 0 && y1 === 0 && x2 === columns && y2 === rows };
}

function regionText(region) {
  return region.whole ? '' : [region.x, region.y, region.width, region.height].join(',');
}

// The query of the view's scale and part.
function viewParams(scale, region) {
  const params = [['scale', String(scale)]];
  if (!region.whole) params.push(['region', regionText(region)]);
  return params;
}

// Puts a picture where the part it holds lies in the view (its scale and region are on it).
function placePicture(image) {
  if (!image.dataset.scale) return;
  const s = state.source;
  const scale = Number(image.dataset.scale);
  const columns = scaledSize(s.width, scale);
  const rows = scaledSize(s.height, scale);
  const [x, y, width, height] = image.dataset.region
    ? image.dataset.region.split(',').map(Number) : [0, 0, columns, rows];
  const across = (pictureWidth() * viewer.zoom) / columns;
  const down = (pictureHeight() * viewer.zoom) / rows;
  image.style.left = viewer.x + x * across + 'px';
  image.style.top = viewer.y + y * down + 'px';
  image.style.width = width * across + 'px';
  image.style.height = height * down + 'px';
  // Pixels enlarged show as squares; at 1:1 either way shows the pixels themselves.
  const enlargement = across * devicePixels();
  image.classList.toggle('pixels', enlargement > 1.5 || Math.abs(enlargement - 1) < 1e-6);
}

function wipeLineX() {
  return Math.min(Math.max(viewer.x + viewer.wipe * pictureWidth() * viewer.zoom, 0),
                  stageSize().width);
}

function placeView() {
  placePicture($('output'));
  placePicture($('source'));
  const wiping = viewer.show === 'wipe';
  $('source-layer').hidden = viewer.show === 'output';
  $('output-layer').hidden = viewer.show === 'source';
  $('output-layer').style.clipPath = wiping ? 'inset(0 0 0 ' + wipeLineX() + 'px)' : '';
  $('wipe-line').hidden = !wiping;
  $('wipe-line').style.left = wipeLineX() + 'px';
  for (const button of document.querySelectorAll('[data-show]')) {
    button.setAttribute('aria-pressed', String(button.dataset.show === viewer.show));
  }
  const percent = Math.round(viewer.zoom * devicePixels() * 1000) / 10;
  $('zoom-text').textContent = viewer.fit ? 'fit ' + percent + '%' : percent + '%';
  placeMarkers();
}

// The stage point (CSS pixels) of canonical coordinates of the full-size picture.
function stagePointOf(x, y) {
  return [viewer.x + (x / pictureWidth()) * pictureWidth() * viewer.zoom,
          viewer.y + (1 - y / pictureHeight()) * pictureHeight() * viewer.zoom];
}

// Markers where the positions are; each shows on the picture it belongs to.
const markers = {};

function placeMarkers() {
  for (const [which, control] of Object.entries(points)) {
    if (!control) continue;
    if (!markers[which]) {
      const marker = document.createElement('div');
      marker.className = 'marker';
      marker.title = control.param.label || control.param.name;
      $('stage').append(marker);
      markers[which] = marker;
    }
    const marker = markers[which];
    const parts = control.get().split(',');
    const [x, y] = parts.map(Number);
    const shown = viewer.show === 'wipe' || viewer.show === which;
    marker.hidden = !(shown && parts.length === 2 && Number.isFinite(x) && Number.isFinite(y));
    if (marker.hidden) continue;
    const [left, top] = stagePointOf(x, y);
    marker.style.left = left + 'px';
    marker.style.top = top + 'px';
  }
}

function setFit() {
  viewer.fit = true;
  viewer.zoom = fitZoom();
  viewer.x = snapped((stageSize().width - pictureWidth() * viewer.zoom) / 2);
  viewer.y = snapped((stageSize().height - pictureHeight() * viewer.zoom) / 2);
  viewChanged();
}

// Zooms keeping the picture's point under the stage point (px, py) where it is.
function zoomTo(zoom, px, py) {
  const least = Math.min(fitZoom(), oneToOneZoom()) / 8;
  const most = 32 * oneToOneZoom();
  zoom = Math.min(Math.max(zoom, least), most);
  viewer.x = snapped(px - ((px - viewer.x) / viewer.zoom) * zoom);
  viewer.y = snapped(py - ((py - viewer.y) / viewer.zoom) * zoom);
  viewer.zoom = zoom;
  viewer.fit = false;
  viewChanged();
}

function zoomAboutCentre(zoom) {
  const { width, height } = stageSize();
  zoomTo(zoom, width / 2, height / 2);
}

function setShow(show) {
  viewer.show = show;
  viewChanged();
}

// The view moved: the pictures shown follow at once, and new ones for the part in view come
// once it has rested a moment (a drag or the wheel makes many moves).
const kViewRestMs = 60;
let viewResting = null;

function viewChanged() {
  placeView();
  clearTimeout(viewResting);
  viewResting = setTimeout(() => {
    const scale = viewScale();
    const region = visibleRegion(scale);
    if (region === null) return;
    const output = $('output');
    if (output.dataset.scale !== String(scale) || output.dataset.region !== regionText(region)) {
      render();
      settle();
    }
    showSource();
  }, kViewRestMs);
}

// Canonical coordinates of the full-size picture, from its bottom-left corner, of a stage point.
function canonicalAt(event) {
  const box = $('stage').getBoundingClientRect();
  const u = Math.min(Math.max((event.clientX - box.left - viewer.x) /
                              (pictureWidth() * viewer.zoom), 0), 1);
  const v = Math.min(Math.max((event.clientY - box.top - viewer.y) /
                              (pictureHeight() * viewer.zoom), 0), 1);
  return [u * pictureWidth(), (1 - v) * pictureHeight()];
}

// Which position a click at the stage point sets: the source's on the source, the output's on
// the output (in a wipe, by the side of the line).
function pointAt(event) {
  let which = viewer.show;
  if (which === 'wipe') {
    const box = $('stage').getBoundingClientRect();
    which = event.clientX - box.left < wipeLineX() ? 'source' : 'output';
  }
  return points[which];
}

function setUpViewer() {
  const stage = $('stage');
  const hint = [];
  if (points.source) hint.push('click the source: ' + (points.source.param.label || 'center'));
  if (points.output) hint.push('the output: ' + (points.output.param.label || 'position'));
  hint.push('wheel: zoom', 'Alt, Shift or middle button drag: pan');
  $('pointer-hint').textContent = hint.join(' · ');

  let drag = null;  // {kind: 'pan' | 'wipe' | 'point', ...}
  stage.addEventListener('pointerdown', (event) => {
    const modified = event.altKey || event.shiftKey || event.ctrlKey || event.metaKey;
    if (event.button === 1 || (event.button === 0 && modified)) {
      drag = { kind: 'pan', fromX: event.clientX - viewer.x, fromY: event.clientY - viewer.y };
      stage.classList.add('panning');
    } else if (event.button === 0 && event.target === $('wipe-line')) {
      drag = { kind: 'wipe' };
    } else if (event.button === 0) {
      const control = pointAt(event);
      if (!control) return;
      drag = { kind: 'point', control };
      const [x, y] = canonicalAt(event);
      control.set(numberText(x, 0.1) + ',' + numberText(y, 0.1));
      changed();
    } else {
      return;
    }
    event.preventDefault();
    stage.setPointerCapture(event.pointerId);
  });
  stage.addEventListener('pointermove', (event) => {
    if (!drag) return;
    if (drag.kind === 'pan') {
      viewer.x = snapped(event.clientX - drag.fromX);
      viewer.y = snapped(event.clientY - drag.fromY);
      viewer.fit = false;
      viewChanged();
    } else if (drag.kind === 'wipe') {
      const box = stage.getBoundingClientRect();
      viewer.wipe = Math.min(Math.max((event.clientX - box.left - viewer.x) /
                                      (pictureWidth() * viewer.zoom), 0), 1);
      placeView();
    } else {
      const [x, y] = canonicalAt(event);
      drag.control.set(numberText(x, 0.1) + ',' + numberText(y, 0.1));
      changed();
    }
  });
  const end = () => {
    drag = null;
    stage.classList.remove('panning');
  };
  stage.addEventListener('pointerup', end);
  stage.addEventListener('pointercancel', end);
  // The middle button's own scrolling stays off.
  stage.addEventListener('auxclick', (event) => event.preventDefault());
  stage.addEventListener('wheel', (event) => {
    event.preventDefault();
    const lines = event.deltaMode === 1 ? 40 : event.deltaMode === 2 ? 800 : 1;
    const box = stage.getBoundingClientRect();
    zoomTo(viewer.zoom * Math.pow(2, (-event.deltaY * lines) / 300), event.clientX - box.left,
           event.clientY - box.top);
  }, { passive: false });

  for (const button of document.querySelectorAll('[data-show]')) {
    button.addEventListener('click', () => setShow(button.dataset.show));
  }
  $('zoom-in').addEventListener('click', () => zoomAboutCentre(viewer.zoom * Math.SQRT2));
  $('zoom-out').addEventListener('click', () => zoomAboutCentre(viewer.zoom / Math.SQRT2));
  $('fit').addEventListener('click', setFit);
  $('one-to-one').addEventListener('click', () => zoomAboutCentre(oneToOneZoom()));
  let resizing = null;
  window.addEventListener('resize', () => {
    clearTimeout(resizing);
    resizing = setTimeout(() => (viewer.fit ? setFit() : viewChanged()), 150);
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

// Every request of a picture or its refusal has a number, in the order asked; an answer older
// than the newest one shown is dropped, so a late picture never replaces a newer one or a
// newer refusal, nor a late refusal a newer picture.
let serial = 0;
let shownSerial = 0;
let shownUrl = null;

function setStatus(text) { $('status').textContent = text; }

// Answers dropped as older than the one shown, counted where a look from outside sees them.
function dropLate() {
  document.body.dataset.dropped = String(Number(document.body.dataset.dropped || 0) + 1);
}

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

// The row of the control that a refused query parameter belongs to.
function rowOfParam(name) {
  for (const control of state.controls) {
    if (control.name === name) return control.element;
  }
  return document.querySelector('[data-setting="' + CSS.escape(name) + '"]');
}

function clearRefusal() {
  $('stage').classList.remove('dimmed');
  for (const row of document.querySelectorAll('.row.refused')) row.classList.remove('refused');
  for (const reason of document.querySelectorAll('.reason')) reason.remove();
}

// A value the server refused: marked at its control with the reason, the picture dimmed until
// values it takes render.
function showRefusal(param, reason) {
  clearRefusal();
  $('stage').classList.add('dimmed');
  setStatus(reason);
  const row = param ? rowOfParam(param) : null;
  if (row) {
    row.classList.add('refused');
    const text = document.createElement('div');
    text.className = 'reason';
    text.setAttribute('role', 'alert');
    text.textContent = reason;
    row.after(text);
  }
  if (state.playing) stopPlaying();
}

function showNotes(notes) {
  $('notes').hidden = notes.length === 0;
  $('notes').textContent = notes.join('\n');
}

// A picture's object URL once the browser has decoded it, so that showing it never flashes
// half drawn; null (and the URL given back) when it does not decode.
async function decodedUrl(blob) {
  const url = URL.createObjectURL(blob);
  const decoded = new Image();
  decoded.src = url;
  try {
    await decoded.decode();
    return url;
  } catch (error) {
    URL.revokeObjectURL(url);
    return null;
  }
}

async function render(samples = 1) {
  const scale = viewScale();
  const region = visibleRegion(scale);
  if (region === null) return;  // nothing of the picture is in view
  const mine = ++serial;
  const values = withSamples(valueParams(), samples);
  // The number goes with the request too: the server starts no render of the view older than
  // one it has started already, when requests overtake each other on the way.
  const params = values.concat(viewParams(scale, region),
                               [['view', view], ['sequence', String(mine)]]);
  const started = performance.now();
  let response;
  try {
    response = await fetch(apiUrl('/api/render', params));
  } catch (error) {
    if (mine > shownSerial) setStatus('the preview is not reachable: ' + error.message);
    return;
  }
  if (response.status === 204) return;  // overtaken by a newer render
  if (response.status === 503) {
    // Busy, which refuses no value: the newest values are still owed a picture, and an older
    // request's turn has passed.
    if (mine === serial) setTimeout(() => { if (mine === serial) render(samples); }, 50);
    return;
  }
  if (!response.ok) {
    const reason = (await response.text()).trim();
    if (mine < shownSerial) return dropLate();
    shownSerial = mine;
    showRefusal(response.headers.get('X-Recurva-Refused'), reason);
    return;
  }
  const notes = JSON.parse(response.headers.get('X-Recurva-Notes') || '[]');
  const blob = await response.blob();
  if (mine < shownSerial) return dropLate();
  const url = await decodedUrl(blob);
  if (url === null) return;
  if (mine < shownSerial) {
    URL.revokeObjectURL(url);
    return dropLate();
  }
  shownSerial = mine;
  const image = $('output');
  image.src = url;
  if (shownUrl) URL.revokeObjectURL(shownUrl);
  shownUrl = url;
  image.dataset.query = new URLSearchParams(values).toString();
  image.dataset.scale = String(scale);
  image.dataset.region = regionText(region);
  image.dataset.serial = String(mine);
  placePicture(image);
  clearRefusal();
  showNotes(notes);
  const quality = samples > 1 ? ', ' + samples + ' × ' + samples + ' samples' : '';
  const part = region.whole ? '' : ', ' + region.width + ' × ' + region.height + ' in view';
  setStatus('scale ' + scale + part + quality + ', ' + Math.round(performance.now() - started) +
            ' ms');
  if (state.playing) advance();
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

// The source of the part in view, when it is shown and not already the one asked for.
let sourceSerial = 0;
let sourceUrl = null;

async function showSource() {
  if (viewer.show === 'output') return;
  const scale = viewScale();
  const region = visibleRegion(scale);
  if (region === null) return;
  const image = $('source');
  const wanted = scale + '/' + regionText(region);
  if (image.dataset.wanted === wanted) return;
  image.dataset.wanted = wanted;
  const mine = ++sourceSerial;
  let response;
  try {
    response = await fetch(apiUrl('/api/source.png', viewParams(scale, region)));
  } catch (error) {
    response = null;
  }
  if (mine !== sourceSerial) return;
  if (!response || !response.ok) {
    delete image.dataset.wanted;  // asked again with the next change of the view
    return;
  }
  const url = await decodedUrl(await response.blob());
  if (url === null) return;
  if (mine !== sourceSerial) {
    URL.revokeObjectURL(url);
    return;
  }
  image.src = url;
  if (sourceUrl) URL.revokeObjectURL(sourceUrl);
  sourceUrl = url;
  image.dataset.scale = String(scale);
  image.dataset.region = regionText(region);
  image.dataset.serial = String(mine);
  placePicture(image);
}

// ---- keys --------------------------------------------------------------------------------

// The control a focused element belongs to, reset to its default.
function resetFocused(target) {
  const control = state.controls.find((each) => each.element.contains(target));
  if (control) {
    control.set(control.defaultText);
  } else if (target === $('time')) {
    state.time = 0;
  } else if (target === $('loop-frames')) {
    setLoopFrames(kLoopFrames);
  } else if (target === $('loop')) {
    state.loop = false;
    $('loop').checked = false;
    stopPlaying();
  } else if (target === $('final-quality')) {
    setSamples(1);
    return;
  } else {
    return;
  }
  changed();
}

// A slider of a parameter moved by a part of its range.
function stepSlider(control, direction, part) {
  const slider = control.slider;
  const low = Number(slider.min);
  const high = Number(slider.max);
  const current = Number(control.get());
  const from = Number.isFinite(current) ? current : Number(slider.value);
  const value = Math.min(Math.max(from + (direction * (high - low)) / part, low), high);
  control.set(numberText(value, Number(slider.step)));
  changed();
}

function stepFrame(direction) {
  if (state.playing) stopPlaying();
  state.time = (state.time + direction + state.loopFrames) % state.loopFrames;
  changed();
}

function setUpKeys() {
  document.addEventListener('keydown', (event) => {
    if (event.ctrlKey || event.metaKey || event.altKey || event.defaultPrevented) return;
    const target = event.target;
    // Text is typed, not taken for a key of the viewer.
    if (target.matches('input[type=text], input[type=number], textarea')) return;
    const control = state.controls.find((each) => each.slider && each.slider === target);
    const key = event.key;
    if (key === 'ArrowLeft' || key === 'ArrowRight' || key === 'ArrowUp' || key === 'ArrowDown') {
      const direction = key === 'ArrowLeft' || key === 'ArrowDown' ? -1 : 1;
      if (control) {
        stepSlider(control, direction, event.shiftKey ? 10 : 100);
      } else if (target.matches('input[type=range], select')) {
        return;  // the frame slider steps a frame, a menu its choice, as they do
      } else if (key === 'ArrowLeft' || key === 'ArrowRight') {
        stepFrame(direction);
      } else {
        return;
      }
    } else if (key === ' ') {
      if (target.matches('select')) return;
      togglePlay();
    } else if (key === 'f' || key === 'F') {
      setFit();
    } else if (key === '1') {
      zoomAboutCentre(oneToOneZoom());
    } else if (key === 'r' || key === 'R') {
      resetFocused(target);
    } else {
      return;
    }
    event.preventDefault();
  });
}

// ---- time and play -------------------------------------------------------------------------

const kLoopFrames = 48;

function advance() {
  state.time = (state.time + 1) % state.loopFrames;
  changed();
}

function setLoopFrames(n) {
  state.loopFrames = n;
  $('loop-frames').value = String(n);
  $('time').max = String(n - 1);
  if (state.time >= n) state.time = n - 1;
}

function togglePlay() {
  if (state.playing) return stopPlaying();
  state.playing = true;
  state.loop = true;
  $('loop').checked = true;
  $('play').textContent = 'Stop';
  advance();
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
    setLoopFrames(n);
    changed();
  });
  $('loop').addEventListener('change', () => {
    state.loop = $('loop').checked;
    if (!state.loop) stopPlaying();
    changed();
  });
  $('play').addEventListener('click', togglePlay);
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

function setSamples(samples) {
  // The values have not changed: straight to the picture of the new quality.
  state.samples = samples;
  $('final-quality').value = String(samples);
  $('command').textContent = commandLine();
  clearTimeout(settling);
  render(state.samples);
}

function setUpActions() {
  $('final-quality').addEventListener('change', () => setSamples(Number($('final-quality').value)));
  $('reset-all').addEventListener('click', () => {
    for (const control of state.controls) control.set(control.defaultText);
    if (state.playing) stopPlaying();
    state.time = 0;
    state.loop = false;
    $('loop').checked = false;
    setLoopFrames(kLoopFrames);
    state.samples = 1;
    $('final-quality').value = '1';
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
    showSaveNotes([]);
    const params = withSamples(valueParams(), state.samples);
    params.push(['format', saveFormat().name]);
    let response;
    try {
      response = await fetch(apiUrl('/api/save', params), { method: 'POST' });
    } catch (error) {
      $('saved').textContent = 'the preview is not reachable: ' + error.message;
      return;
    }
    if (response.ok) {
      const saved = await response.json();
      $('saved').textContent = 'written: ' + saved.file;
      showSaveNotes(saved.notes);
    } else {
      $('saved').textContent = (await response.text()).trim();
    }
  });
}

// What the format changed in the file written (alpha dropped, values converted...), in the
// words the command line prints.
function showSaveNotes(notes) {
  $('save-notes').hidden = notes.length === 0;
  $('save-notes').textContent = notes.join('\n');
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
  setUpViewer();
  setUpKeys();
  setFit();
  changed();
}

start();
