// A small stand-in for the editor's `vscode` module, enough for the bundled
// extension to activate in node: it records what the extension registers
// and does, and answers the rest with inert objects.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const Module = require('node:module');

// Callable, constructible, and every property another such object; never a
// promise (`then` is absent) and disposable.
function inert() {
  const f = function () {};
  return new Proxy(f, {
    get(target, key) {
      if (key === 'then' || typeof key === 'symbol') return undefined;
      if (key === 'dispose') return () => undefined;
      return inert();
    },
    apply: () => inert(),
    construct: () => inert(),
  });
}

class Uri {
  constructor(scheme, fsPath) { this.scheme = scheme; this.fsPath = fsPath; this.path = fsPath; }
  static file(p) { return new Uri('file', path.resolve(p)); }
  static parse(s) { return s.startsWith('file://') ? Uri.file(decodeURIComponent(s.slice(7))) : new Uri('other', s); }
  toString() { return `file://${this.fsPath}`; }
}
class Position { constructor(line, character) { this.line = line; this.character = character; } }
class Range { constructor(a, b, c, d) { this.start = new Position(a, b); this.end = new Position(c, d); } }
class Location { constructor(uri, range) { this.uri = uri; this.range = range; } }
class RelativePattern { constructor(base, pattern) { this.base = base; this.pattern = pattern; } }
class TestMessage { constructor(message) { this.message = message; } }
class DebugAdapterExecutable { constructor(command, args) { this.command = command; this.args = args; } }

function walk(dir, out = []) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, entry.name);
    if (entry.isDirectory()) { if (entry.name !== 'node_modules') walk(p, out); } else out.push(p);
  }
  return out;
}

class TestItemCollection {
  constructor() { this.map = new Map(); }
  add(item) { this.map.set(item.id, item); }
  replace(items) { this.map = new Map(items.map((i) => [i.id, i])); }
  forEach(f) { for (const i of this.map.values()) f(i); }
  get(id) { return this.map.get(id); }
  get size() { return this.map.size; }
}

function createTestController(id, label) {
  const controller = {
    id, label, items: new TestItemCollection(), profiles: [], runs: [],
    createTestItem(itemId, itemLabel, uri) { return { id: itemId, label: itemLabel, uri, children: new TestItemCollection() }; },
    createRunProfile(name, kind, handler) { const p = { name, kind, handler }; controller.profiles.push(p); return p; },
    createTestRun(request) {
      const run = { request, results: new Map(), ended: false,
        started(i) { run.results.set(i.id, { state: 'started' }); },
        passed(i) { run.results.set(i.id, { state: 'passed' }); },
        failed(i, m) { run.results.set(i.id, { state: 'failed', message: m.message }); },
        errored(i, m) { run.results.set(i.id, { state: 'errored', message: m.message }); },
        end() { run.ended = true; } };
      controller.runs.push(run);
      return run;
    },
    dispose() {},
  };
  return controller;
}

// A fresh editor: `settings` is the decmach section, `folders` the workspace.
function createEditor({ settings = {}, folders = [], documents = [] } = {}) {
  const listeners = { configuration: [], open: [] };
  const record = { commands: new Map(), executed: [], languages: [], terminals: [], debugging: [], controllers: [], factories: [] };
  const workspaceFolders = folders.map((f, index) => ({ uri: Uri.file(f), name: path.basename(f), index }));
  const vscode = new Proxy({
    version: '1.90.0',
    Uri, Position, Range, Location, RelativePattern, TestMessage, DebugAdapterExecutable,
    TestRunProfileKind: { Run: 1, Debug: 2, Coverage: 3 },
    workspace: new Proxy({
      workspaceFolders,
      textDocuments: documents,
      getConfiguration: () => ({ get: (key) => settings[key] }),
      getWorkspaceFolder: (uri) => workspaceFolders.find((f) => uri.fsPath.startsWith(f.uri.fsPath)),
      onDidChangeConfiguration: (l) => { listeners.configuration.push(l); return { dispose() {} }; },
      onDidOpenTextDocument: (l) => { listeners.open.push(l); return { dispose() {} }; },
      findFiles: async (pattern) => {
        const names = /\{expected,\*\.out\}$/.test(pattern.pattern) ? (n) => n === 'expected' || n.endsWith('.out') : () => true;
        return walk(pattern.base.uri.fsPath).filter((p) => names(path.basename(p))).map((p) => Uri.file(p));
      },
    }, { get: (t, k) => (k in t ? t[k] : inert()) }),
    languages: new Proxy({
      setTextDocumentLanguage: async (document, id) => { record.languages.push([document.fileName, id]); },
      match: (selector, document) => (document.languageId === 'decmach' ? 10 : 0),
    }, { get: (t, k) => (k in t ? t[k] : inert()) }),
    commands: new Proxy({
      registerCommand: (id, f) => { record.commands.set(id, f); return { dispose() {} }; },
      executeCommand: async (...args) => { record.executed.push(args); },
    }, { get: (t, k) => (k in t ? t[k] : inert()) }),
    window: new Proxy({
      activeTextEditor: undefined,
      createTerminal: (options) => { record.terminals.push(options); return { show() {}, dispose() {} }; },
      showErrorMessage: async (m) => { record.executed.push(['showErrorMessage', m]); },
    }, { get: (t, k) => (k in t ? t[k] : inert()) }),
    debug: new Proxy({
      registerDebugAdapterDescriptorFactory: (type, f) => { record.factories.push(f); return { dispose() {} }; },
      startDebugging: async (folder, config) => { record.debugging.push(config); return true; },
    }, { get: (t, k) => (k in t ? t[k] : inert()) }),
    tests: { createTestController: (...a) => { const c = createTestController(...a); record.controllers.push(c); return c; } },
  }, { get: (t, k) => (k in t ? t[k] : typeof k === 'symbol' || k === 'then' ? undefined : inert()) });

  const editor = {
    vscode, record, settings,
    changeSettings(changed) {
      Object.assign(settings, changed);
      const event = { affectsConfiguration: (s) => Object.keys(changed).some((k) => `decmach.${k}` === s || s === 'decmach') };
      for (const l of listeners.configuration) l(event);
    },
    openDocument(document) { for (const l of listeners.open) l(document); },
  };
  return editor;
}

// Loads the bundled extension afresh, with `vscode` resolved to the fake.
function loadExtension(bundle, editor) {
  const resolve = Module._resolveFilename;
  const load = Module._load;
  Module._load = function (request, ...rest) {
    if (request === 'vscode') return editor.vscode;
    return load.call(this, request, ...rest);
  };
  try {
    delete require.cache[require.resolve(bundle)];
    return require(bundle);
  } finally {
    Module._load = load;
    Module._resolveFilename = resolve;
  }
}

function textDocument(fileName, text) {
  const lines = text.split('\n');
  return { fileName, uri: Uri.file(fileName), languageId: 'plaintext', lineCount: lines.length, lineAt: (i) => ({ text: lines[i] }) };
}

module.exports = { createEditor, loadExtension, textDocument, Uri };
