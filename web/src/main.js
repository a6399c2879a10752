// The playground page: the editor, the controls, the state and the console,
// talking to the machine's worker.
/* global __EXAMPLES__ */
import { createEditor } from './editor.js';
import { MemoryGrid } from './memory_grid.js';
import { parseShareHash, shareHash } from './share.js';

const examples = __EXAMPLES__;
const $ = (id) => document.getElementById(id);
const worker = new Worker('worker.js');

// Speeds of the slider, in steps per second; null is full speed.
const kSpeeds = [1, 2, 5, 10, 30, 100, 1000, 10000, 100000, null];

let editor = null;
let grid = null;
let assembled = null;          // the last assembly that was loaded
let assembledSource = null;    // its source
let inputText = '';            // every byte sent to the program so far
let lastStatus = 'ready';
let cellBreakpoints = new Set();
let nextId = 1;
const pending = new Map();     // request id -> resolve
const decoder = { text: new TextDecoder() };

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
    : text.startsWith('assembly failed') ? 'failed'
      : text.split(/[ :]/)[0];
  status.dataset.kind = kind;
}

function showErrors(errors) {
  const list = $('errors');
  list.replaceChildren(...errors.map((e) => {
    const item = document.createElement('li');
    item.textContent = `line ${e.line}: ${e.message}`;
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
  sendBreakpoints();
  return true;
}

async function ensureAssembled() {
  if (assembled && assembledSource === editor.text) return true;
  return assemble();
}

async function run() {
  if (await ensureAssembled()) worker.postMessage({ type: 'run' });
}
async function command(type) {
  if (await ensureAssembled()) worker.postMessage({ type });
}

function sendLine() {
  const line = `${$('input').value}\n`;
  $('input').value = '';
  inputText += line;
  worker.postMessage({ type: 'input', text: line });
}

function loadProgram(source, input, exampleName = '') {
  $('examples').value = exampleName;
  editor.text = source;
  inputText = input;
  assembled = null;
  // A new program starts with a new input queue.
  worker.postMessage({ type: 'replaceInput', text: input });
}

// The console's output as blocks of about 64 KiB, each closed at a line end,
// so that new output lays out only the last block again and blocks out of
// view not at all (style.css): as one text, a program printing line after
// line kept the page busy for minutes.
const kOutputBlock = 1 << 16;
const outputView = { text: null, size: 0 };

function clearOutput() {
  $('output').textContent = '';
  outputView.text = null;
}

function appendOutput(text) {
  let rest = text;
  while (rest.length > 0) {
    if (outputView.text === null) {
      const block = document.createElement('span');
      block.className = 'output-block';
      outputView.text = document.createTextNode('');
      block.append(outputView.text);
      $('output').append(block);
      outputView.size = 0;
    }
    // Up to the block's size, then on to the end of its last line.
    const lineEnd = rest.indexOf('\n', Math.max(0, kOutputBlock - outputView.size - 1));
    const take = outputView.size + rest.length < kOutputBlock || lineEnd < 0 ? rest.length : lineEnd + 1;
    outputView.text.appendData(rest.slice(0, take));
    outputView.size += take;
    if (outputView.size >= kOutputBlock && rest[take - 1] === '\n') outputView.text = null;
    rest = rest.slice(take);
  }
  $('output').scrollTop = $('output').scrollHeight;
}

function applyState(state) {
  if (state.resetOutput || state.resetAll) {
    clearOutput();
    decoder.text = new TextDecoder();
  }
  if (state.output.length > 0) appendOutput(decoder.text.decode(state.output, { stream: true }));
  $('reg-acc').textContent = String(state.acc);
  $('reg-pc').textContent = String(state.pc);
  $('reg-sp').textContent = String(state.sp);
  $('reg-steps').textContent = String(state.steps);
  grid.update(state, Boolean(state.resetAll));
  if (!state.running) grid.scrollToPc();
  const line = assembled && state.pc >= 0 && state.pc < 900 ? assembled.lines[state.pc] : 0;
  // Once the run is over pc is past its last instruction: no line is next.
  editor.showPcLine(line > 0 && state.steps > 0 && !state.over ? line : null, !state.running);
  const left = state.inputSize - state.inputTaken;
  $('input-state').textContent = `input: ${state.inputTaken} of ${state.inputSize} bytes read`
    + `${left > 0 ? `, ${left} queued` : ''}${state.inputEnded ? ', ended' : ''}`;
  // A program that waits for a line: the input box is where it goes.
  if (state.status === 'waiting for input' && lastStatus !== state.status
      && !document.activeElement?.closest?.('.cm-editor')) $('input').focus();
  setStatus(state.status);
  $('pause').disabled = !state.running;
  $('back').disabled = state.steps === 0;
  $('step').disabled = state.over;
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
    loadProgram(result.listing, inputText);
  } else {
    loadProgram(text, inputText);
  }
  await assemble();
}

function loadFromHash() {
  const shared = parseShareHash(location.hash);
  if (shared === null) return false;
  if (shared.error) {
    setStatus(`assembly failed: ${shared.error}`);
    return true;
  }
  loadProgram(shared.source, shared.input);
  assemble().then((ok) => { if (ok && shared.run) worker.postMessage({ type: 'run' }); });
  return true;
}

function setUp(names) {
  const keys = [
    { key: 'F7', run: () => { assemble(); return true; } },
    { key: 'F8', run: () => { run(); return true; } },
    { key: 'F9', run: () => { worker.postMessage({ type: 'pause' }); return true; } },
    { key: 'F10', run: () => { command('step'); return true; } },
    { key: 'Shift-F10', run: () => { command('back'); return true; } },
    { key: 'Shift-F8', run: () => { command('reset'); return true; } },
  ];
  editor = createEditor($('source'), {
    names,
    keys,
    check: async (source) => {
      const { result } = await request({ type: 'assemble', source, load: false });
      return [...result.errors.map((e) => ({ ...e, severity: 'error' })),
        ...result.warnings.map((w) => ({ ...w, severity: 'warning' }))];
    },
    onBreakpoints: () => sendBreakpoints(),
    // An example edited is your own program: choosing the example again
    // brings the original back.
    onEdit: () => { $('examples').value = ''; },
  });
  // A hook for scripts: the editor's text as the element's value.
  Object.defineProperty($('source'), 'value', {
    get: () => editor.text,
    set: (text) => {
      $('examples').value = '';
      editor.text = text;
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

  $('assemble').onclick = () => assemble();
  $('run').onclick = () => run();
  $('pause').onclick = () => worker.postMessage({ type: 'pause' });
  $('step').onclick = () => command('step');
  $('back').onclick = () => command('back');
  $('reset').onclick = () => command('reset');
  $('input-form').onsubmit = (event) => {
    event.preventDefault();
    sendLine();
  };
  $('end-input').onclick = () => worker.postMessage({ type: 'endInput' });
  $('speed').oninput = () => {
    const value = kSpeeds[Number($('speed').value)];
    $('speed-text').textContent = value === null ? 'full' : `${value} steps/s`;
    worker.postMessage({ type: 'speed', value });
  };
  document.addEventListener('keydown', (event) => {
    if (event.target.closest && event.target.closest('.cm-editor')) return;  // the editor's keymap has them
    const key = (event.shiftKey ? 'Shift-' : '') + event.key;
    const binding = keys.find((k) => k.key === key);
    if (binding) {
      event.preventDefault();
      binding.run();
    }
  });

  const select = $('examples');
  select.add(new Option('(your program)', ''));
  for (const example of examples) select.add(new Option(example.name, example.name));
  select.onchange = () => {
    const example = examples.find((e) => e.name === select.value);
    if (!example) return;
    loadProgram(example.source, example.input, example.name);
    assemble();
  };
  $('open').onchange = () => {
    const file = $('open').files[0];
    if (file) openFile(file);
    $('open').value = '';
  };
  $('save').onclick = () => download('program.s', editor.text);
  $('save-text').onclick = async () => {
    if (await ensureAssembled()) download('program.txt', assembled.programText);
  };
  $('share').onclick = () => {
    const link = location.href.replace(/#.*$/, '') + shareHash(editor.text, inputText);
    $('share-link').value = link;
    history.replaceState(null, '', link);
    navigator.clipboard?.writeText(link).catch(() => {});
  };
  window.addEventListener('hashchange', () => loadFromHash());

  if (!loadFromHash()) {
    const first = examples.find((e) => e.name === 'primes') ?? examples[0];
    loadProgram(first.source, first.input, first.name);
    assemble();
  }
}

worker.onmessage = ({ data }) => {
  if (data.type === 'ready') setUp(data.names);
  else if (data.type === 'state') applyState(data);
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
