// The Test Explorer: the workspace's test folders (`input`/`expected` in a
// folder, `NAME.in`/`NAME.out` pairs) as tests, run by
// `decmach-tools test --format json`, each case passed or failed with its
// first difference; "Debug" opens the debug adapter on the case's input.
'use strict';

const path = require('node:path');
const fs = require('node:fs');
const { execFile } = require('node:child_process');

const PROGRAM_FILES = ['program.s', 'program.txt'];

// The cases of a workspace from the paths of its `expected` and `*.out`
// files: { id, folder, name, input } with workspace-relative folders, the id
// being the name `decmach-tools test FOLDER` reports.
function casesOf(root, files) {
  const cases = [];
  for (const file of files) {
    const folder = path.relative(root, path.dirname(file)) || '.';
    const base = path.basename(file);
    if (base === 'expected') {
      cases.push({ id: folder, folder, name: '(input, expected)', input: path.join(path.dirname(file), 'input') });
    } else if (base.endsWith('.out') && base.length > 4) {
      const name = base.slice(0, -4);
      cases.push({ id: `${folder}/${name}`, folder, name, input: path.join(path.dirname(file), `${name}.in`) });
    }
  }
  cases.sort((a, b) => a.id.localeCompare(b.id));
  return cases;
}

// The program that runs a folder's tests: program.s or program.txt in it
// or a folder above it, within the workspace.
function programFor(root, folder) {
  for (let dir = path.resolve(root, folder); ; dir = path.dirname(dir)) {
    for (const name of PROGRAM_FILES) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
    if (dir === path.resolve(root) || dir === path.dirname(dir)) return undefined;
  }
}

// A case's name without a leading "./" (the tool keeps the folder as given).
function plainName(name) {
  const plain = String(name).replace(/^(\.\/)+/, '');
  return plain === '' ? '.' : plain;
}

// The report's runs by name: { status, difference }.
function resultsOf(report) {
  const results = new Map();
  for (const submission of report.submissions || []) {
    for (const t of submission.tests || []) results.set(plainName(t.name), t);
  }
  return results;
}

function runTool(toolsPath, cwd, folder) {
  return new Promise((resolve) => {
    execFile(toolsPath, ['test', '--format', 'json', folder], { cwd, maxBuffer: 64 << 20 }, (error, stdout, stderr) => {
      try {
        resolve({ report: JSON.parse(stdout) });
      } catch {
        resolve({ failure: (stderr || (error && error.message) || 'decmach-tools test gave no report').trim() });
      }
    });
  });
}

function createTestExplorer(vscode, context, { toolsPath, debugConfiguration }) {
  const controller = vscode.tests.createTestController('decmach', 'decmach tests');
  context.subscriptions.push(controller);
  const cases = new Map();  // item id -> case and its workspace root

  async function discover() {
    const items = [];
    cases.clear();
    for (const folder of vscode.workspace.workspaceFolders || []) {
      const root = folder.uri.fsPath;
      const found = await vscode.workspace.findFiles(
        new vscode.RelativePattern(folder, '**/{expected,*.out}'), '**/node_modules/**');
      const byFolder = new Map();
      for (const c of casesOf(root, found.map((u) => u.fsPath))) {
        if (!byFolder.has(c.folder)) {
          const group = controller.createTestItem(`${root}::folder::${c.folder}`, c.folder, vscode.Uri.file(path.join(root, c.folder)));
          byFolder.set(c.folder, group);
          items.push(group);
        }
        const item = controller.createTestItem(`${root}::${c.id}`, c.name, vscode.Uri.file(c.input));
        cases.set(item.id, { ...c, root });
        byFolder.get(c.folder).children.add(item);
      }
    }
    controller.items.replace(items);
  }

  controller.resolveHandler = () => discover();
  controller.refreshHandler = () => discover();

  // The leaves a request names: its cases, or those of the folders it names.
  function leavesOf(request) {
    const chosen = [];
    const add = (item) => {
      if (cases.has(item.id)) chosen.push(item);
      else item.children.forEach(add);
    };
    if (request.include) request.include.forEach(add);
    else controller.items.forEach(add);
    const excluded = new Set((request.exclude || []).map((i) => i.id));
    return chosen.filter((i) => !excluded.has(i.id));
  }

  async function run(request, token) {
    if (cases.size === 0) await discover();
    const run = controller.createTestRun(request);
    const leaves = leavesOf(request);
    // One run of the tool per program folder: its program runs the tests
    // in it and below it, and the report names them from the workspace.
    const byFolder = new Map();
    for (const item of leaves) {
      const c = cases.get(item.id);
      const program = programFor(c.root, c.folder);
      const folder = program ? path.relative(c.root, path.dirname(program)) || '.' : c.folder;
      const key = `${c.root}::${folder}`;
      if (!byFolder.has(key)) byFolder.set(key, { root: c.root, folder, items: [] });
      byFolder.get(key).items.push(item);
      run.started(item);
    }
    for (const { root, folder, items } of byFolder.values()) {
      if (token && token.isCancellationRequested) break;
      const { report, failure } = await runTool(toolsPath(), root, folder);
      const results = report ? resultsOf(report) : new Map();
      for (const item of items) {
        const c = cases.get(item.id);
        const result = results.get(plainName(c.id));
        if (!result) run.errored(item, new vscode.TestMessage(failure || `${c.id} did not run`));
        else if (result.status === 'ok') run.passed(item);
        else run.failed(item, new vscode.TestMessage(result.difference || result.output || result.status));
      }
    }
    run.end();
  }

  // Debugs the one case asked for, on its input.
  async function debug(request) {
    if (cases.size === 0) await discover();
    const [item] = leavesOf(request);
    if (!item) return;
    const c = cases.get(item.id);
    const program = programFor(c.root, c.folder);
    if (!program) {
      vscode.window.showErrorMessage(`No program.s or program.txt runs the tests of ${c.folder}.`);
      return;
    }
    const extra = fs.existsSync(c.input) ? { inputFile: c.input } : {};
    await vscode.debug.startDebugging(vscode.workspace.getWorkspaceFolder(vscode.Uri.file(c.root)),
      debugConfiguration(program, extra));
  }

  controller.createRunProfile('Run', vscode.TestRunProfileKind.Run, run, true);
  controller.createRunProfile('Debug this case', vscode.TestRunProfileKind.Debug, debug, true);
  return { controller, discover, run, debug };
}

module.exports = { createTestExplorer, casesOf, programFor, resultsOf };
