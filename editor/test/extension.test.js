// The bundled extension activated over a stand-in for the editor's API: the
// commands behind the server's lenses, which `.s` files it claims, and the
// tools' path read again when the setting changes.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const fs = require('node:fs');
const os = require('node:os');
const { createEditor, loadExtension, textDocument } = require('./fake_vscode');

const bundle = path.join(__dirname, '..', 'dist', 'extension.js');
const root = path.join(__dirname, '..', '..');
const tools = process.env.DECMACH_TOOLS || path.join(root, 'build', 'decmach-tools');
const skip = (!fs.existsSync(bundle) && 'the bundle is not built (npm run bundle)') ||
  (!fs.existsSync(tools) && 'decmach-tools is not built');

function activated(options) {
  const editor = createEditor(options);
  const extension = loadExtension(bundle, editor);
  const context = { subscriptions: [] };
  extension.activate(context);
  return { editor, extension, context };
}

async function stopped(extension) {
  await extension.deactivate();
}

test('.dms files are claimed, .s files only when asked or marked', { skip, timeout: 20000 }, async () => {
  const documents = [
    textDocument('/w/a.dms', 'Halt'),
    textDocument('/w/other.s', '\tmov r0, #1'),
    textDocument('/w/ours.s', '; decmach: the greeting'),
    textDocument('/w/notes.txt', '; decmach'),
  ];
  const { editor, extension } = activated({ settings: { toolsPath: tools }, documents });
  assert.deepEqual(editor.record.languages, [['/w/a.dms', 'decmach'], ['/w/ours.s', 'decmach']]);
  editor.record.languages.length = 0;
  editor.changeSettings({ claimDotS: true });
  assert.deepEqual(editor.record.languages.map(([f]) => f), ['/w/a.dms', '/w/other.s', '/w/ours.s']);
  editor.openDocument(textDocument('/w/late.s', ''));
  assert.deepEqual(editor.record.languages.at(-1), ['/w/late.s', 'decmach']);
  await stopped(extension);
});

test('a new toolsPath takes effect for both servers without a restart', { skip, timeout: 20000 }, async (t) => {
  const { editor, extension } = activated({ settings: { toolsPath: tools } });
  const adapter = () => editor.record.factories[0].createDebugAdapterDescriptor();
  assert.equal(adapter().command, tools);
  const first = extension.currentClient();
  const copy = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'editor-tools-')), 'my-tools');
  t.after(() => fs.rmSync(path.dirname(copy), { recursive: true, force: true }));
  fs.symlinkSync(tools, copy);
  editor.changeSettings({ toolsPath: copy });
  assert.equal(adapter().command, copy);
  await new Promise((resolve) => setTimeout(resolve, 50));
  assert.notEqual(extension.currentClient(), first);
  assert.equal(extension.currentClient()._serverOptions.run.command, copy);
  await stopped(extension);
});

test('the lenses\' commands: Run keeps a profile, Debug launches, uses open the references', { skip, timeout: 20000 }, async (t) => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'editor-ws-'));
  t.after(() => fs.rmSync(folder, { recursive: true, force: true }));
  const source = path.join(folder, 'greet.s');
  const { editor, extension } = activated({ settings: { toolsPath: tools }, folders: [folder] });
  const { commands } = editor.record;
  commands.get('decmach.run')(`file://${source}`);
  assert.deepEqual(editor.record.terminals[0].shellArgs,
    ['profile', source, '--format', 'json', '--output', path.join(folder, '.decmach', 'profile.json')]);
  assert.equal(editor.record.terminals[0].shellPath, tools);
  assert.equal(editor.record.terminals[0].cwd, folder);
  assert.ok(fs.statSync(path.join(folder, '.decmach')).isDirectory());  // profile writes its report there

  await commands.get('decmach.debug')(`file://${source}`);
  assert.deepEqual(editor.record.debugging[0],
    { type: 'decmach', name: 'Debug greet.s', request: 'launch', program: source, stopOnEntry: true });

  const location = { uri: `file://${source}`, range: { start: { line: 4, character: 13 }, end: { line: 4, character: 18 } } };
  await commands.get('decmach.showReferences')(`file://${source}`, { line: 1, character: 0 }, [location]);
  const [name, uri, at, found] = editor.record.executed.at(-1);
  assert.equal(name, 'editor.action.showReferences');
  assert.equal(uri.fsPath, source);
  assert.deepEqual([at.line, at.character], [1, 0]);
  assert.deepEqual([found[0].uri.fsPath, found[0].range.end.character], [source, 18]);
  await stopped(extension);
});
