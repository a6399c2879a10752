// The playground page: the editor, the controls, the state and the console,
// talking to the machine's worker. The pieces of the page (output_view,
// memory_grid, debug_views, kept_work, theme, share) each own their part;
// this file wires them to the worker and to the controls.
/* global __EXAMPLES__, __WORKER_SOURCE__ */
import { createEditor } from './editor.js';
import { heatExtension, showLineHeat, showGridHeat } from './heat_map.js';
import { MemoryGrid } from './memory_grid.js';
import { OutputView } from './output_view.js';
import { TimeTravel } from './time_travel.js';
import { StackView, WatchList } from './debug_views.js';
import { keeper, loadAside, loadKept, setAside } from './kept_work.js';
import { applyTheme } from './theme.js';
import { kLongestLink, parseShareHash, shareHash } from './share.js';

const examples = __EXAMPLES__;
const $ = (id) => document.getElementById(id);

// The single-file page carries the worker's source; the served page loads
// worker.js beside it.
function startWorker() {
  if (typeof __WORKER_SOURCE__ === 'string') {
    const url = URL.createObjectURL(new Blob([__WORKER_SOURCE__], { type: 'text/javascript' }));
    return new Worker(url);
  }
  return new Worker('worker.js');
}
const worker = startWorker();

// Speeds of the slider, in steps per second; null is full speed.
const kSpeeds = [1, 2, 5, 10, 30, 100, 1000, 10000, 100000, null];
const Motion = { over: 0, out: 1, to: 2 };

let editor = null;
let grid = null;
let output = null;
let timeTravel = null;
let stackView = null;
let watchList = null;
let kept = null;
let assembled = null;          // the last assembly that was loaded
let assembledSource = null;    // its source
let inputText = '';            // every byte sent to the program so far
let lastStatus = 'ready';
let lastState = null;
let keptRefused = false;
let viewsShown = 0;            // when the stack and watch views were last updated
let cellBreakpoints = new Set();
let unsaved = false;           // typed since the program was opened, saved or shared
let notice = null;             // a message that stays in the status until the next move
let nextId = 1;
const pending = new Map();     // request id -> resolve
const embed = parseShareHash(location.hash)?.embed === true;

function request(message) {
  const id = nextId++;
  return new Promise((resolve) => {
    pending.set(id, resolve);
    worker.postMessage({ ...message, id });
  });
}

function setStatus(text) {
  lastStatus = text;
  const status = $('status');
  status.textContent = text;
  const kind = text.startsWith('fault:') ? 'fault'
    : text.startsWith('assembly failed') || text.startsWith('bad link') ? 'failed'
      : text.split(/[ :]/)[0];
  status.dataset.kind = kind;
}

// The assembler's errors and warnings, each a button that puts the cursor
// on its line.
function showErrors(diagnostics) {
  $('errors').replaceChildren(...diagnostics.map((d) => {
    const item = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = `line ${d.line}: ${d.message}`;
    button.onclick = () => editor.goTo(d.line, d.column ?? 0);
    item.append(button);
    return item;
  }));
}

// Breakpoints: the first word placed by each marked line, and marked words.
function breakpointAddresses() {
  const addresses = new Set(cellBreakpoints);
  if (assembled && editor) {
    for (const line of editor.breakpointLines()) {
      const a = assembled.lines.indexOf(line);
      if (a >= 0) addresses.add(a);
    }
  }
  return [...addresses];
}

function sendBreakpoints() {
  const addresses = breakpointAddresses();
  worker.postMessage({ type: 'breakpoints', addresses });
  if (grid) grid.setBreakpoints(addresses);
  kept?.soon();
}

async function assemble() {
  const source = editor.text;
  const { result } = await request({ type: 'assemble', source, load: true });
  showErrors([...result.errors, ...result.warnings.map((w) => ({ ...w, message: `warning: ${w.message}` }))]);
  if (!result.ok) {
    assembled = null;
    assembledSource = null;
    const n = result.errors.length;
    setStatus(`assembly failed: ${n} error${n === 1 ? '' : 's'}`);
    $('memory').classList.add('stale');
    return false;
  }
  assembled = result;
  assembledSource = source;
  $('memory').classList.remove('stale');
  grid.setLabels(result.symbols);
  watchList.setSymbols(result.symbols);
  sendBreakpoints();
  return true;
}

async function ensureAssembled() {
  if (assembled && assembledSource === editor.text) return true;
  return assemble();
}

// Says `text` in the status until the student next moves the program.
function tell(text) {
  notice = text;
  setStatus(text);
}

async function run() {
  notice = null;
  if (await ensureAssembled()) worker.postMessage({ type: 'run' });
}
async function command(type) {
  notice = null;
  if (await ensureAssembled()) worker.postMessage({ type });
}
async function motion(kind) {
  notice = null;
  if (!(await ensureAssembled())) return;
  if (kind !== Motion.to) {
    worker.postMessage({ type: 'motion', kind });
    return;
  }
  // The first word the cursor's line placed, or of the next line that placed one.
  const line = editor.cursorLine();
  let address = -1;
  for (let n = line; address < 0 && n <= line + 1000; ++n) address = assembled.lines.indexOf(n);
  if (address < 0) {
    tell(`paused at step ${lastState?.steps ?? 0}: no instruction at or after line ${line}`);
    return;
  }
  worker.postMessage({ type: 'motion', kind, address });
}

function sendLine() {
  const line = `${$('input').value}\n`;
  $('input').value = '';
  inputText += line;
  worker.postMessage({ type: 'input', text: line });
  kept?.soon();
}

// A new program (an example, a file, a shared link, the kept work), with a
// new input queue that ends after `input` when `ends` is set.
function loadProgram(source, input, { example = '', ends = false } = {}) {
  notice = null;
  $('examples').value = example;
  editor.text = source;
  inputText = input;
  assembled = null;
  unsaved = false;
  $('input-ends').checked = ends;
  worker.postMessage({ type: 'replaceInput', text: input });
  if (ends) worker.postMessage({ type: 'inputEnds', on: true });
  kept?.soon();
}

// An example's input is a whole file: it ends after the example's input.
function loadExample(example) {
  loadProgram(example.source, example.input, { example: example.name, ends: true });
  return assemble();
}

function applyState(state) {
  lastState = state;
  if (state.resetOutput || state.resetAll) output.clear();
  // A character cut off by the end of the run is shown as its bytes.
  if (state.output.length > 0 || state.over) output.append(state.output, state.over);
  $('reg-acc').textContent = String(state.acc);
  $('reg-pc').textContent = String(state.pc);
  $('reg-sp').textContent = String(state.sp);
  $('reg-steps').textContent = String(state.steps);
  timeTravel.update(state);
  // The word and line marked: the next one, or the one that halted or
  // faulted once the run is over (pc is then one past it).
  grid.update({ ...state, pc: state.at }, Boolean(state.resetAll));
  if (state.counts !== undefined) {
    showLineHeat(editor.view, state.counts, assembled?.lines);
    showGridHeat($('memory'), grid.cells, state.counts);
  }
  if (!state.running) grid.scrollToPc();
  const line = assembled && state.at >= 0 && state.at < 900 ? assembled.lines[state.at] : 0;
  editor.showPcLine(line > 0 && state.steps > 0 ? line : null, !state.running);
  const left = state.inputSize - state.inputTaken;
  $('input-state').textContent = `input: ${state.inputTaken} of ${state.inputSize} bytes read`
    + `${left > 0 ? `, ${left} queued` : ''}${state.inputEnded ? ', ended' : ''}`
    + `${state.inputNote ? `. ${state.inputNote}` : ''}`;
  $('input-ends').checked = state.inputEnded;
  // A program that waits for a line: the input box is where it goes.
  if (state.status === 'waiting for input' && lastStatus !== state.status
      && !document.activeElement?.closest?.('.cm-editor')) $('input').focus();
  setStatus(notice ?? state.status);
  $('pause').disabled = !state.running;
  $('back').disabled = state.steps === 0;
  for (const id of ['step', 'step-over', 'step-out', 'run-to-cursor']) $(id).disabled = state.over;
  // While a run goes on, a few times a second.
  const now = performance.now();
  if (!state.running || now - viewsShown > 250) {
    viewsShown = now;
    stackView.update(state, grid);
    watchList.update(state.memory);
  }
}

function download(name, text) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

// A program text (records "AAA: V") rather than assembler source.
function looksLikeProgramText(name, text) {
  if (/\.txt$/i.test(name)) return true;
  return /^\d{3}..\s*[-+]?\d+\r?$/m.test(text.split('\n')[0] ?? '');
}

async function openFile(file) {
  const text = await file.text();
  if (looksLikeProgramText(file.name, text)) {
    const { result } = await request({ type: 'openProgramText', text });
    if (!result.ok) {
      setStatus(`assembly failed: ${result.message.trim()}`);
      return;
    }
    loadProgram(result.listing, inputText, { ends: $('input-ends').checked });
  } else {
    loadProgram(text, inputText, { ends: $('input-ends').checked });
  }
  await assemble();
}

function firstExample() {
  return examples.find((e) => e.name === 'primes') ?? examples[0];
}

// The program of the link in the location, if it has one. A link whose parts
// do not read leaves an example in the editor and says which part is bad.
function loadFromHash() {
  const shared = parseShareHash(location.hash);
  if (shared === null || shared.source === null) return false;
  if (shared.error) {
    loadExample(firstExample());
    tell(`bad link: ${shared.error}; the editor holds the example ${firstExample().name}`);
    return true;
  }
  // The student's own program, kept, is set aside rather than lost.
  const saved = embed ? null : loadKept();
  const example = saved && examples.find((e) => e.name === saved.example);
  if (saved && saved.source !== shared.source && !(example && example.source === saved.source)) {
    setAside(saved);
    offerAside();
  }
  loadProgram(shared.source, shared.input, { ends: shared.end });
  assemble().then((ok) => { if (ok && shared.run) worker.postMessage({ type: 'run' }); });
  return true;
}

function share() {
  const ends = $('input-ends').checked;
  const base = location.href.replace(/#.*$/, '');
  const link = base + shareHash(editor.text, inputText, { end: ends });
  $('share-link').value = link;
  unsaved = false;
  if (link.length > kLongestLink) {
    tell(`the link is ${(link.length / 1e6).toFixed(1)} MB long: browsers keep links up to about 2 MB, so it may arrive cut (save the source instead)`);
    return;
  }
  history.replaceState(null, '', link);
  navigator.clipboard?.writeText(link).catch(() => {});
}

// The work as it is kept in the browser.
function keptNow() {
  return {
    source: editor.text,
    input: inputText,
    inputEnds: $('input-ends').checked,
    example: $('examples').value,
    speed: Number($('speed').value),
    theme: $('theme').value,
    breakpointLines: editor.breakpointLines(),
    watch: watchList.labels,
  };
}

function setSpeed(index) {
  $('speed').value = String(index);
  const value = kSpeeds[Number($('speed').value)];
  const text = value === null ? 'full' : `${value} steps/s`;
  $('speed-text').textContent = text;
  $('speed').setAttribute('aria-valuetext', text);
  worker.postMessage({ type: 'speed', value });
}

// The key bindings, in the editor and on the rest of the page.
function keyBindings() {
  return [
    { key: 'F7', run: () => { assemble(); return true; } },
    { key: 'F8', run: () => { run(); return true; } },
    { key: 'F9', run: () => { worker.postMessage({ type: 'pause' }); return true; } },
    { key: 'F10', run: () => { command('step'); return true; } },
    { key: 'Alt-F10', run: () => { motion(Motion.over); return true; } },
    { key: 'Shift-F11', run: () => { motion(Motion.out); return true; } },
    { key: 'Ctrl-F10', run: () => { motion(Motion.to); return true; } },
    { key: 'Shift-F10', run: () => { command('back'); return true; } },
    { key: 'Shift-F8', run: () => { command('reset'); return true; } },
  ];
}

function keyName(event) {
  return (event.altKey ? 'Alt-' : '') + (event.ctrlKey ? 'Ctrl-' : '') + (event.shiftKey ? 'Shift-' : '') + event.key;
}

// The program a share link replaced, offered in the examples list.
const kAside = '(before-link)';
function offerAside() {
  const select = $('examples');
  if (loadAside() === null || [...select.options].some((o) => o.value === kAside)) return;
  select.add(new Option('(your program before the link)', kAside), 1);
}

// Choosing an example while the editor holds a program typed by hand: keep
// it, or replace it with the example.
function chooseExample(example) {
  const load = () => {
    if (example.aside) {
      loadProgram(example.source, example.input, { ends: example.inputEnds === true });
      unsaved = true;  // as it was: not in a file
      assemble();
    } else {
      loadExample(example);
    }
  };
  if (!unsaved) {
    load();
    return;
  }
  const dialog = $('replace-dialog');
  dialog.querySelector('p').textContent = `Your program has changes that are not saved. Replace it with ${
    example.aside ? 'your program from before the link' : `the example ${example.name}`}?`;
  dialog.onclose = () => {
    if (dialog.returnValue === 'replace') load();
    else $('examples').value = '';
  };
  dialog.returnValue = '';
  dialog.showModal();
}

function setUp(names) {
  const keys = keyBindings();
  editor = createEditor($('source'), {
    names,
    keys,
    extensions: heatExtension,
    check: async (source) => {
      const { result } = await request({ type: 'assemble', source, load: false });
      return [...result.errors.map((e) => ({ ...e, severity: 'error' })),
        ...result.warnings.map((w) => ({ ...w, severity: 'warning' }))];
    },
    onBreakpoints: () => sendBreakpoints(),
    // An example edited is your own program: choosing the example again
    // offers to bring the original back.
    onEdit: () => {
      $('examples').value = '';
      unsaved = true;
      kept?.soon();
    },
  });
  // A hook for scripts: the editor's text as the element's value.
  Object.defineProperty($('source'), 'value', {
    get: () => editor.text,
    set: (text) => {
      $('examples').value = '';
      editor.text = text;
      kept?.soon();
    },
  });
  grid = new MemoryGrid($('memory'), {
    addressing: names.addressing,
    onToggle(a) {
      if (cellBreakpoints.has(a)) cellBreakpoints.delete(a);
      else cellBreakpoints.add(a);
      sendBreakpoints();
    },
  });
  output = new OutputView($('output'));
  timeTravel = new TimeTravel(worker, {
    timeline: $('timeline'), marks: $('timeline-marks'), output: $('output'), grid: $('memory'),
    whyAcc: $('why-acc'), panel: $('why-panel'), tree: $('why-tree'), title: $('why-title'), close: $('why-close'),
  });
  stackView = new StackView($('stack'));
  watchList = new WatchList($('watch'), $('watch-labels'), () => kept?.soon());

  $('assemble').onclick = () => assemble();
  $('run').onclick = () => run();
  $('pause').onclick = () => worker.postMessage({ type: 'pause' });
  $('heatmap').onchange = () => worker.postMessage({ type: 'heatmap', on: $('heatmap').checked });
  $('checks').onchange = () => worker.postMessage({ type: 'checks', on: $('checks').checked });
  $('step').onclick = () => command('step');
  $('step-over').onclick = () => motion(Motion.over);
  $('step-out').onclick = () => motion(Motion.out);
  $('run-to-cursor').onclick = () => motion(Motion.to);
  $('back').onclick = () => command('back');
  $('reset').onclick = () => command('reset');
  $('input-form').onsubmit = (event) => {
    event.preventDefault();
    sendLine();
  };
  $('end-input').onclick = () => {
    $('input-ends').checked = true;
    worker.postMessage({ type: 'inputEnds', on: true });
    kept?.soon();
  };
  $('input-ends').onchange = () => {
    worker.postMessage({ type: 'inputEnds', on: $('input-ends').checked });
    kept?.soon();
  };
  $('speed').oninput = () => {
    setSpeed(Number($('speed').value));
    kept?.soon();
  };
  $('theme').onchange = () => {
    applyTheme($('theme').value);
    kept?.soon();
  };
  $('copy-output').onclick = () => {
    navigator.clipboard?.writeText(output.shown).then(
      () => setStatus(`${lastStatus.replace(/ \(output copied\)$/, '')} (output copied)`),
      () => setStatus('the output could not be copied: the browser refused the clipboard'),
    );
  };
  $('watch-form').onsubmit = (event) => {
    event.preventDefault();
    watchList.add($('watch-label').value.trim());
    $('watch-label').value = '';
    if (lastState) watchList.update(lastState.memory);
  };
  document.addEventListener('keydown', (event) => {
    if (event.target.closest && event.target.closest('.cm-editor')) return;  // the editor's keymap has them
    const binding = keys.find((k) => k.key === keyName(event));
    if (binding) {
      event.preventDefault();
      binding.run();
    }
  });

  const select = $('examples');
  select.add(new Option('(your program)', ''));
  for (const example of examples) select.add(new Option(example.name, example.name));
  select.onchange = () => {
    const aside = select.value === kAside ? loadAside() : null;
    const example = aside ? { ...aside, input: String(aside.input ?? ''), name: 'your program before the link', aside: true }
      : examples.find((e) => e.name === select.value);
    if (example) chooseExample(example);
  };
  if (!embed) offerAside();
  $('open').onclick = () => $('open-file').click();
  $('open-file').onchange = () => {
    const file = $('open-file').files[0];
    if (file) openFile(file);
    $('open-file').value = '';
  };
  $('save').onclick = () => {
    download('program.s', editor.text);
    unsaved = false;
  };
  $('save-text').onclick = async () => {
    if (await ensureAssembled()) download('program.txt', assembled.programText);
  };
  $('share').onclick = () => share();
  window.addEventListener('hashchange', () => loadFromHash());
  // Leaving with changes not saved to a file asks first (the browser keeps
  // them too, but may not: a private window, a page from disk).
  window.addEventListener('beforeunload', (event) => {
    kept?.now();
    if (!unsaved || embed) return;
    event.preventDefault();
    event.returnValue = '';
  });

  const saved = embed ? null : loadKept();
  kept = embed ? null : keeper(keptNow, () => {
    // Once: the browser refused to keep the work (storage full or off).
    if (!keptRefused) tell('your work could not be kept in this browser (its storage is full or turned off): save the source to a file');
    keptRefused = true;
  });
  $('theme').value = ['auto', 'light', 'dark'].includes(saved?.theme) ? saved.theme : 'auto';
  applyTheme($('theme').value);
  if (Number.isInteger(saved?.speed) && saved.speed >= 0 && saved.speed < kSpeeds.length) setSpeed(saved.speed);
  if (Array.isArray(saved?.watch)) for (const label of saved.watch) watchList.add(String(label));
  if (embed) setUpEmbed();

  if (loadFromHash()) return;
  if (saved) {
    const example = examples.find((e) => e.name === saved.example);
    loadProgram(saved.source, typeof saved.input === 'string' ? saved.input : '',
      { example: example && example.source === saved.source ? example.name : '', ends: saved.inputEnds === true });
    unsaved = !example || example.source !== saved.source;
    for (const line of Array.isArray(saved.breakpointLines) ? saved.breakpointLines : []) {
      if (Number.isInteger(line) && line >= 1 && line <= editor.view.state.doc.lines) editor.toggleBreakpointAtLine(line);
    }
    assemble();
  } else {
    loadExample(firstExample());
  }
}

// For a course page's iframe: the editor, Run, Step, Back and the console,
// and a link to the same program in the full page.
function setUpEmbed() {
  document.body.classList.add('embed');
  const update = () => {
    const hash = location.hash.replace(/^#/, '').split('&').filter((p) => p !== 'embed=1').join('&');
    $('open-full').href = `${location.href.replace(/#.*$/, '')}#${hash}`;
  };
  update();
  window.addEventListener('hashchange', update);
}

worker.onmessage = ({ data }) => {
  if (data.type === 'ready') setUp(data.names);
  else if (data.type === 'state') { if (editor) applyState(data); }
  else if (data.id !== undefined && pending.has(data.id)) {
    pending.get(data.id)(data);
    pending.delete(data.id);
  }
  if (data.type === 'measured') window.dispatchEvent(new CustomEvent('decmach-measured', { detail: data }));
};
// For scripts and the speed measurement: runs the loaded program from its
// start to its end at full speed, `budget` steps per slice.
window.playground = {
  measure: (budget = 1 << 24) => request({ type: 'measure', budget }),
};

worker.onerror = (event) => setStatus(`fault: the machine's worker failed (${event.message})`);
