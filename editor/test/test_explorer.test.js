// The Test Explorer over a small workspace: the cases it finds, a run of
// decmach-tools test with each case's result and first difference, and
// "Debug this case" launching the program on the case's input.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const fs = require('node:fs');
const os = require('node:os');
const { createEditor } = require('./fake_vscode');
const { createTestExplorer, casesOf } = require('../src/test_explorer');

const root = path.join(__dirname, '..', '..');
const tools = process.env.DECMACH_TOOLS || path.join(root, 'build', 'decmach-tools');

// echo/: a program that prints the number it reads, with a passing and a
// failing NAME.in/NAME.out pair; plain/deeper/: input/expected under a
// program one folder up.
function workspace(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'editor-tests-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const write = (file, text) => {
    fs.mkdirSync(path.dirname(path.join(dir, file)), { recursive: true });
    fs.writeFileSync(path.join(dir, file), text);
  };
  const echo = '        Call ReadNumber\n        Call PrintNumber\n        Halt\n';
  write('echo/program.s', echo);
  write('echo/five.in', '5\n');
  write('echo/five.out', '5');
  write('echo/seven.in', '7\n');
  write('echo/seven.out', '8');
  write('plain/program.s', echo);
  write('plain/deeper/input', '12\n');
  write('plain/deeper/expected', '12');
  return dir;
}

test('cases are named as decmach-tools test names them', () => {
  assert.deepEqual(casesOf('/w', ['/w/a/x.out', '/w/a/expected', '/w/expected', '/w/a/.out']).map((c) => [c.id, c.input]),
    [['.', '/w/input'], ['a', '/w/a/input'], ['a/x', '/w/a/x.in']]);
});

test('the explorer finds, runs and debugs the cases of a workspace', { skip: !fs.existsSync(tools) && 'decmach-tools is not built', timeout: 30000 }, async (t) => {
  const dir = workspace(t);
  const editor = createEditor({ folders: [dir] });
  const context = { subscriptions: [] };
  const debugConfiguration = (program, extra) => ({ type: 'decmach', program, ...extra });
  const explorer = createTestExplorer(editor.vscode, context, { toolsPath: () => tools, debugConfiguration });
  await explorer.discover();

  const tree = [];
  explorer.controller.items.forEach((group) => {
    group.children.forEach((item) => tree.push(`${group.label}: ${item.label}`));
  });
  assert.deepEqual(tree, ['echo: five', 'echo: seven', 'plain/deeper: (input, expected)']);

  await explorer.run({ include: undefined, exclude: [] });
  const [run] = explorer.controller.runs;
  assert.ok(run.ended);
  const results = Object.fromEntries([...run.results].map(([id, r]) => [id.split('::').pop(), r]));
  assert.equal(results['echo/five'].state, 'passed');
  assert.equal(results['plain/deeper'].state, 'passed');
  assert.equal(results['echo/seven'].state, 'failed');
  assert.match(results['echo/seven'].message, /expected: "8"\n\s+actual:\s+"7"/);

  // Excluding a case leaves it out; one folder is one run of the tool.
  let seven;
  explorer.controller.items.forEach((g) => g.children.forEach((i) => { if (i.label === 'seven') seven = i; }));
  await explorer.run({ include: [seven], exclude: [] });
  assert.deepEqual([...explorer.controller.runs[1].results.keys()], [seven.id]);

  await explorer.debug({ include: [seven], exclude: [] });
  assert.deepEqual(editor.record.debugging, [
    { type: 'decmach', program: path.join(dir, 'echo', 'program.s'), inputFile: path.join(dir, 'echo', 'seven.in') },
  ]);
});

test('a folder whose tool run fails reports its message on each case', { skip: !fs.existsSync(tools) && 'decmach-tools is not built', timeout: 30000 }, async (t) => {
  const dir = workspace(t);
  fs.writeFileSync(path.join(dir, 'echo', 'program.s'), '        Bogus 1\n');
  const editor = createEditor({ folders: [dir] });
  const explorer = createTestExplorer(editor.vscode, { subscriptions: [] },
    { toolsPath: () => tools, debugConfiguration: () => ({}) });
  await explorer.run({ include: undefined, exclude: [] });
  const results = [...explorer.controller.runs[0].results].map(([id, r]) => [id.split('::').pop(), r]);
  const echo = results.filter(([id]) => id.startsWith('echo/'));
  assert.equal(echo.length, 2);
  for (const [, r] of echo) assert.ok(r.state === 'failed' || r.state === 'errored', JSON.stringify(r));
  assert.match(echo[0][1].message, /Bogus/);
});
