// The extension in a real VS Code: code-server on 127.0.0.1 with the built
// .vsix installed, driven by headless Chromium over the sum example. It
// opens the source, makes a slip and sees its diagnostic, hovers over a
// mnemonic, applies the quick fix, runs the program from its lens and sees
// each line's count, runs the folder's tests in the Testing view (one
// passes, one fails with its first difference), starts a debug session,
// steps, steps back and opens the memory in the variables. Screenshots go
// to SHOTS.
//   node run.mjs VSIX TOOLS EXAMPLE_FOLDER
import { chromium } from 'playwright-core';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import net from 'node:net';
import assert from 'node:assert/strict';

const here = path.dirname(new URL(import.meta.url).pathname);
const [vsix, tools, example] = process.argv.slice(2).map((p) => path.resolve(p));
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'editor-e2e-'));
const shots = process.env.SHOTS || path.join(scratch, 'shots');
fs.mkdirSync(shots, { recursive: true });
const codeServer = path.join(here, 'node_modules', '.bin', 'code-server');

// A workspace with the example, trusting its folder, claiming its .s files.
const ws = path.join(scratch, 'ws');
fs.cpSync(example, path.join(ws, 'sum'), { recursive: true });
// A second case that fails, for the Test Explorer: the sum of 2 and 2 is not 5.
fs.writeFileSync(path.join(ws, 'sum', 'wrong.in'), '2 2\n');
fs.writeFileSync(path.join(ws, 'sum', 'wrong.out'), '5\n');
fs.mkdirSync(path.join(ws, '.vscode'));
fs.writeFileSync(path.join(ws, '.vscode', 'settings.json'),
  JSON.stringify({ 'decmach.toolsPath': tools, 'decmach.claimDotS': true, 'decmach.inlayHints.executionCounts': true }));
fs.writeFileSync(path.join(ws, '.vscode', 'launch.json'), JSON.stringify({
  version: '0.2.0',
  configurations: [{ type: 'decmach', request: 'launch', name: 'Debug the sum', program: '${workspaceFolder}/sum/program.s',
    inputFile: '${workspaceFolder}/sum/input', stopOnEntry: true }],
}));
const user = path.join(scratch, 'user');
fs.mkdirSync(path.join(user, 'User'), { recursive: true });
fs.writeFileSync(path.join(user, 'User', 'settings.json'), JSON.stringify({
  'security.workspace.trust.enabled': false, 'workbench.startupEditor': 'none', 'workbench.tips.enabled': false,
  'extensions.autoCheckUpdates': false, 'extensions.autoUpdate': false, 'extensions.ignoreRecommendations': true,
  'update.mode': 'none', 'telemetry.telemetryLevel': 'off',
}));

const freePort = () => new Promise((resolve) => {
  const server = net.createServer().listen(0, '127.0.0.1', () => {
    const { port } = server.address();
    server.close(() => resolve(port));
  });
});
const port = await freePort();
fs.writeFileSync(path.join(scratch, 'config.yaml'), `bind-addr: 127.0.0.1:${port}\nauth: none\ncert: false\n`);
// No extension gallery: code-server would ask one on the network; this one
// is a closed port on the loopback.
const env = { ...process.env, XDG_CONFIG_HOME: scratch, XDG_DATA_HOME: scratch,
  EXTENSIONS_GALLERY: JSON.stringify({ serviceUrl: 'http://127.0.0.1:9/gallery', itemUrl: 'http://127.0.0.1:9/item' }) };
const common = ['--config', path.join(scratch, 'config.yaml'), '--user-data-dir', user,
  '--extensions-dir', path.join(scratch, 'extensions')];
execFileSync(codeServer, [...common, '--install-extension', vsix], { env, stdio: 'ignore' });
const server = spawn(codeServer, [...common, '--disable-telemetry', '--disable-update-check', ws],
  { env, stdio: ['ignore', 'ignore', 'inherit'] });

const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium' });
const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
const shot = (name) => page.screenshot({ path: path.join(shots, `${name}.png`) });
const problems = async () => (await page.locator('.statusbar-item[id="status.problems"]').innerText()).replace(/\s+/g, ' ').trim();
const variables = async () => (await page.locator('.debug-variables').first()
  .innerText().catch(() => '')).replace(/\s+/g, ' ');
const stepNumber = async () => Number((/step = (\d+)/.exec(await variables()) || [])[1]);
const goTo = async (where) => {
  await page.keyboard.press('Control+G');
  await page.keyboard.type(where);
  await page.keyboard.press('Enter');
};
let failed = false;
try {
  for (let i = 0; ; ++i) {  // the server takes a moment to listen
    try { await page.goto(`http://127.0.0.1:${port}/?folder=${encodeURIComponent(ws)}`); break; } catch (e) {
      if (i === 50) throw e;
      await new Promise((r) => setTimeout(r, 200));
    }
  }
  await page.waitForSelector('.monaco-workbench', { timeout: 60000 });
  await page.waitForTimeout(3000);
  await page.keyboard.press('Control+P');
  await page.waitForTimeout(800);
  await page.keyboard.type('sum/program.s');
  await page.waitForTimeout(1200);
  await page.keyboard.press('Enter');
  await page.waitForSelector('.monaco-editor .view-lines', { timeout: 20000 });
  await page.waitForTimeout(4000);
  await shot('1-opened');
  assert.equal((await page.locator('.statusbar-item[id="status.editor.mode"]').innerText()).trim(), 'decmach assembler');
  assert.match(await page.locator('.monaco-editor').first().innerText(), /Run\s*\|\s*Debug/);  // the lens

  // A slip: the Load of line 13 becomes Lod.
  await page.locator('.monaco-editor .view-lines').first().click();
  await goTo('13');
  await page.keyboard.press('Home');
  await page.keyboard.press('Shift+Control+ArrowRight');
  await page.keyboard.type('Lod');
  await page.waitForTimeout(2500);
  assert.match(await problems(), /^1 0$/);
  await shot('2-diagnostic');

  await page.locator('.monaco-editor .view-lines span', { hasText: /^Store$/ }).first().hover();
  await page.waitForSelector('.monaco-hover:visible', { timeout: 10000 });
  assert.match(await page.locator('.monaco-hover:visible').first().innerText(), /memory\[a\] <- acc/);
  await shot('3-hover');
  await page.mouse.move(5, 400);
  await page.keyboard.press('Escape');

  await goTo('13:10');
  await page.keyboard.press('Control+.');
  await page.waitForSelector('.action-widget:visible', { timeout: 10000 });
  assert.match(await page.locator('.action-widget:visible').innerText(), /Change to 'Load'/);
  await shot('4-quick-fix');
  await page.keyboard.press('Enter');
  await page.waitForTimeout(2500);
  assert.match(await problems(), /^0 0$/);
  assert.match((await page.locator('.monaco-editor .view-lines').first().innerText()).replace(/\u00a0/g, ' '), /\bLoad\s+total/);

  // Run from the lens, in a terminal: two numbers typed, then the end of
  // input; the counts of the run then show beside the lines.
  await page.locator('.codelens-decoration a', { hasText: /^Run$/ }).first().click();
  await page.waitForSelector('.terminal-wrapper', { timeout: 20000 });
  await page.waitForTimeout(2500);
  await page.keyboard.type('3 4\n');
  await page.keyboard.press('Control+D');
  await page.waitForTimeout(4000);
  await shot('5-run-counts');
  const report = path.join(ws, '.decmach', 'profile.json');
  assert.ok(fs.existsSync(report), 'the run wrote no report of its counts');
  const editorText = (await page.locator('.monaco-editor .view-lines').first().innerText()).replace(/\u00a0/g, ' ');
  assert.match(editorText, /Add number\s*2\u00d7/);  // two numbers added
  assert.match(editorText, /Call PrintNumber\s*1\u00d7/);
  await page.locator('.monaco-editor .view-lines').first().click();

  // The Test Explorer: the two cases of the folder, run, one passed and one
  // failed with its first difference.
  const runCommand = async (name) => {
    await page.keyboard.press('Control+Shift+P');
    await page.waitForTimeout(700);
    await page.keyboard.type(name);
    await page.waitForTimeout(1200);
    await page.keyboard.press('Enter');
  };
  await runCommand('Test: Run All Tests');
  await page.waitForTimeout(5000);
  await runCommand('Testing: Focus on Test Explorer View');
  await page.waitForTimeout(2000);
  const rows = await page.locator('.test-explorer .monaco-list-row').evaluateAll(
    (els) => els.map((e) => e.getAttribute('aria-label') || e.innerText));
  assert.deepEqual(rows, ['sum (Failed)']);
  const results = await page.locator('.monaco-workbench').innerText();
  assert.match(results, /wrong\s*output differs at byte 1 \(line 1, column 1\)/);
  assert.match(results, /\(input, expected\)/);
  await shot('6-tests');
  await page.locator('.monaco-editor .view-lines').first().click();

  await page.keyboard.press('F5');
  await page.waitForSelector('.debug-toolbar', { timeout: 20000 });
  await page.waitForTimeout(3000);
  assert.equal(await stepNumber(), 0);
  await shot('7-debugging');
  for (const expected of [1, 2]) {
    await page.keyboard.press('F10');
    await page.waitForTimeout(1500);
    assert.equal(await stepNumber(), expected);
  }
  await page.locator('.debug-toolbar .codicon-debug-step-back').click();
  await page.waitForTimeout(2000);
  assert.equal(await stepNumber(), 1);
  assert.match(await variables(), /pc = 001 \(loop\+1\) Call ReadNumber/);
  await page.locator('.monaco-list-row', { hasText: /^Memory$/ }).first().click();
  await page.waitForTimeout(1500);
  assert.match(await variables(), /Memory 000-099 100-199/);
  await shot('8-stepped-back-memory');
  console.log(`the extension in code-server: all steps seen${process.env.SHOTS ? ` (screenshots in ${shots})` : ''}`);
} catch (e) {
  failed = true;
  await shot('failure').catch(() => undefined);
  console.error(e);
  console.error(`screenshots in ${shots}`);
} finally {
  await browser.close();
  server.kill();
  if (!failed || process.env.SHOTS) fs.rmSync(scratch, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
