// The machine's worker: owns the WebAssembly module and runs the program in
// slices, so that the page stays responsive and Pause is seen between them.
/* global importScripts, createMachineModule */
// The single-file page gives the module's script and its WebAssembly (as
// base64, self.decmachWasm) in the worker's own source.
if (typeof createMachineModule === 'undefined') importScripts('machine.js');

// Stop codes of Machine.run/step, in the order of the session's enumeration
// (a breakpoint is the observer's stop).
const Stop = { Halted: 0, Faulted: 1, BudgetUsed: 2, Breakpoint: 3, WaitingForInput: 4 };

let M = null;
let machine = null;
let running = false;        // the user asked for a run that has not stopped yet
let speed = Infinity;       // steps per second; Infinity is full speed
let sliceBudget = 1 << 20;  // steps per slice at full speed, tuned to ~15 ms
let lastPost = 0;
let sentOutput = 0;
let sentMemory = null;      // the words as the page last saw them
let loaded = false;
let stopNote = '';          // why the last run paused, shown in the status
let inputNote = '';         // said once: a line sent that ReadString threw away
let heatmap = false;        // the page shows the counts: sent with each state while stopped
let timer = null;
// A run pauses each time its output has grown by this much, so that a
// program that prints without end cannot swamp the page.
const kOutputStretch = 16 << 20;
let outputLimit = kOutputStretch;
const texts = new Map();    // "address:word" -> the word as the grid shows it

// Re-arming through a MessageChannel is far faster than setTimeout(0).
const channel = new MessageChannel();
channel.port1.onmessage = () => slice();

// By the kind of statement that placed the word: a counter shows as a
// number, a string's word as its character and code.
function describe(address, word) {
  const key = `${address}:${word}`;
  let text = texts.get(key);
  if (text === undefined) {
    text = machine.describeAt(address, word);
    if (texts.size > 100000) texts.clear();
    texts.set(key, text);
  }
  return text;
}

// A new program: its words are described anew (the same word may be of
// another kind now).
function forgetTexts() {
  texts.clear();
  sentMemory = null;
  inputNote = '';
}

function statusText() {
  if (!loaded) return 'ready';
  const stop = machine.lastStop();
  if (stop === Stop.Halted) {
    return `halted after ${machine.steps()} step${machine.steps() === 1 ? '' : 's'} at ${machine.endingPlace()}`;
  }
  if (stop === Stop.Faulted) return `fault: ${machine.endingText()}`;
  if (stop === Stop.WaitingForInput) {
    if (running) return 'waiting for input';
    return `paused at step ${machine.steps()}: the next step waits for input`;
  }
  if (running) return 'running';
  if (machine.steps() === 0) return 'ready';
  return `paused at step ${machine.steps()}${stopNote}`;
}

function post(extra = {}) {
  lastPost = performance.now();
  // Once the run has stopped, the words its last step changed (it costs a
  // step back and forward again, so not while it runs).
  const changed = !running && loaded ? machine.changedByLastStep() : null;
  if (loaded && inputNote === '' && machine.lastStop() === Stop.WaitingForInput) inputNote = machine.readStringNote();
  const memory = machine.memory().slice();
  const changedTexts = {};
  for (let a = 0; a < memory.length; ++a) {
    if (sentMemory === null || sentMemory[a] !== memory[a]) changedTexts[a] = describe(a, memory[a]);
  }
  sentMemory = memory;
  const size = machine.outputSize();
  const resetOutput = size < sentOutput;
  const from = resetOutput ? 0 : sentOutput;
  const output = machine.output(from).slice();
  sentOutput = size;
  postMessage({
    type: 'state', status: statusText(), running,
    over: loaded && (machine.lastStop() === Stop.Halted || machine.lastStop() === Stop.Faulted),
    // `at`: the word to mark, the one that halted or faulted once the run is
    // over (pc is one past it), else pc.
    acc: machine.acc(), pc: machine.pc(), at: machine.at(), sp: machine.sp(), steps: machine.steps(),
    memory, texts: changedTexts, changed, resetOutput, output,
    inputSize: machine.inputSize(), inputTaken: machine.inputTaken(), inputEnded: machine.inputEnded(),
    stack: machine.stack(), inputNote,
    ...timeline(),
    // The heat map's counts (a run again from the start, so not while the
    // run goes on); null once it is off.
    counts: !heatmap ? null : (loaded && !running ? Array.from(machine.counts()) : undefined),
    ...extra,
  });
}

// The timeline: the furthest step recorded and, once a run has stopped, the
// steps that wrote output and read input (found again only when the run
// reached further).
let marks = { furthest: -1, output: [], input: [] };
function timeline() {
  const furthest = loaded ? machine.furthestStep() : 0;
  if (!running && loaded && furthest !== marks.furthest) marks = { furthest, ...machine.consoleMarks(40) };
  return { furthest, marks: { output: marks.output, input: marks.input } };
}

function stop(note = '') {
  running = false;
  stopNote = note;
  if (timer !== null) clearTimeout(timer);
  timer = null;
}

// One slice of a run; ends the run or arms the next slice.
function slice() {
  if (!running) return;
  let result;
  if (speed === Infinity) {
    const start = performance.now();
    result = machine.run(sliceBudget);
    const took = performance.now() - start;
    if (result === Stop.BudgetUsed) {
      if (took < 8 && sliceBudget < (1 << 28)) sliceBudget *= 2;
      else if (took > 30 && sliceBudget > 1024) sliceBudget /= 2;
    }
  } else {
    // Animated: a few steps at a time, the state shown after each batch.
    const perTick = Math.max(1, Math.round(speed / 30));
    result = machine.run(perTick);
  }
  if (result === Stop.BudgetUsed && machine.outputSize() > outputLimit) {
    stop(`: the output passed ${outputLimit >> 20} MiB (Run goes on)`);
    post();
    return;
  }
  if (result === Stop.BudgetUsed) {
    if (speed === Infinity) {
      channel.port2.postMessage(0);
      if (performance.now() - lastPost > 60) post();
    } else {
      timer = setTimeout(slice, Math.max(1000 / speed, 1000 / 30));
      post();
    }
    return;
  }
  // Halted, faulted, at a breakpoint or waiting: a wait goes on by itself
  // when the input comes.
  if (result === Stop.Breakpoint && machine.checkText() !== '') {
    stop(`: ${machine.checkText()}`);
  } else if (result === Stop.Breakpoint) {
    stop(machine.reachedGoal() ? '' : `: breakpoint at ${String(machine.pc()).padStart(3, '0')}`);
  }
  else if (result !== Stop.WaitingForInput) stop();
  post();
}

function startRun() {
  if (!loaded) return;
  if (machine.lastStop() === Stop.Halted || machine.lastStop() === Stop.Faulted) machine.reset();
  stop();
  machine.stopMotion();  // Run after a paused step over is a run
  outputLimit = machine.outputSize() + kOutputStretch;
  running = true;
  post();
  slice();
}

const handlers = {
  assemble({ source, load, id }) {
    const result = M ? machine.assemble(source, load) : { ok: false, errors: [] };
    if (load && result.ok) {
      stop();
      loaded = true;
      forgetTexts();
      marks = { furthest: -1, output: [], input: [] };
    }
    postMessage({ type: 'assembled', id, load, result });
    if (load && result.ok) post({ resetAll: true });
  },
  openProgramText({ text, id }) {
    const result = machine.loadProgramText(text);
    if (result.ok) {
      stop();
      loaded = true;
      forgetTexts();
      marks = { furthest: -1, output: [], input: [] };
    }
    postMessage({ type: 'opened', id, result });
    if (result.ok) post({ resetAll: true });
  },
  run() { startRun(); },
  // Step over (0), step out (1), run to an address (2): the module's
  // motions, run in slices as a run is.
  motion({ kind, address = 0 }) {
    if (!loaded) return;
    stop();
    if (machine.lastStop() !== Stop.Halted && machine.lastStop() !== Stop.Faulted) {
      machine.startMotion(kind, address);
      outputLimit = machine.outputSize() + kOutputStretch;
      running = true;
    }
    post();
    slice();
  },
  // Time travel: to a step of the recorded run, to the step that wrote a
  // byte of the output, and why acc (address -1) or a word holds its value.
  goto({ step }) {
    if (!loaded) return;
    stop();
    machine.gotoStep(Math.max(0, Math.min(step, machine.furthestStep())));
    post();
  },
  gotoOutput({ byte }) {
    if (!loaded) return;
    const step = machine.stepWritingOutput(byte);
    stop(step >= 0 ? `: the next step writes output byte ${byte}` : `: output byte ${byte} is not in the recorded run`);
    if (step >= 0) machine.gotoStep(step);
    post();
  },
  why({ address }) {
    if (!loaded) return;
    stop();
    postMessage({ type: 'why', address, text: machine.why(address, 6) });
    post();
  },
  pause() {
    if (running) stop();
    post();
  },
  step() {
    if (!loaded) return;
    stop();
    machine.step();
    if (machine.checkText() !== '') stopNote = `: ${machine.checkText()}`;
    post();
  },
  heatmap({ on }) {
    heatmap = on;
    post();
  },
  checks({ on }) {
    if (machine) machine.setChecks(on);
    post();
  },
  back() {
    if (!loaded) return;
    stop();
    machine.back();
    post();
  },
  reset() {
    if (!loaded) return;
    stop();
    machine.reset();
    post();
  },
  input({ text }) {
    machine.sendInput(text);
    if (running && machine.lastStop() === Stop.WaitingForInput) slice();
    else post();
  },
  replaceInput({ text }) {
    stop();
    machine.replaceInput(text);
    post();
  },
  inputEnds({ on }) {
    if (on) machine.endInput();
    else machine.reopenInput();
    if (running && machine.lastStop() === Stop.WaitingForInput) slice();
    else post();
  },
  endInput() {
    machine.endInput();
    if (running && machine.lastStop() === Stop.WaitingForInput) slice();
    else post();
  },
  breakpoints({ addresses }) {
    machine.clearBreakpoints();
    for (const a of addresses) machine.setBreakpoint(a, true);
  },
  speed({ value }) {
    speed = value === null ? Infinity : value;
    if (running && timer !== null) {
      clearTimeout(timer);
      timer = null;
      slice();
    }
  },
  // Runs the program at full speed from its start to its end and reports the
  // rate; used to measure the playground's speed.
  measure({ budget, id }) {
    stop();
    machine.reset();
    const start = performance.now();
    let result;
    do result = machine.run(budget); while (result === Stop.BudgetUsed);
    const seconds = (performance.now() - start) / 1000;
    postMessage({ type: 'measured', id, steps: machine.steps(), seconds, output: machine.outputSize() });
    post();
  },
};

const queue = [];
onmessage = (event) => {
  if (!M) {
    queue.push(event.data);
    return;
  }
  handlers[event.data.type](event.data);
};

const wasm = self.decmachWasm;
const options = wasm ? { wasmBinary: Uint8Array.from(atob(wasm), (c) => c.charCodeAt(0)) } : {};
createMachineModule(options).then((module) => {
  M = module;
  machine = new M.Machine();
  postMessage({ type: 'ready', names: M.names() });
  for (const message of queue.splice(0)) handlers[message.type](message);
});
