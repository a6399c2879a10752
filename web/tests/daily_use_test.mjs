// The playground as a student uses it day after day: kept work, a phone, a
// dark room, the keyboard alone, a screen reader, the debugging motions,
// input as meant, the single file from disk and the embed for a course page
// (harness.mjs has the browser and the server).
//   node daily_use_test.mjs --site SITE --examples EXAMPLES --screenshots DIR
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import {
  assembleSource, env, examples, examplesDir, openPage, output, registers, setSource, shot, site, status,
  waitForStatus, waitForSteps,
} from './harness.mjs';

const b64 = (text) => Buffer.from(text, 'utf8').toString('base64url');
const sourceOf = (page) => page.evaluate(() => document.getElementById('source').value);

// Counts acc down to 0 by recursion, then back up: Calls three deep from the
// Call at 005, each returning through 006.
const recursion = `        LoadImmediate 3
        Call down
        Halt
down:   JumpIfZero base
        Subtract one
        Call down
        Add one
base:   Return
one:    word 1
`;

test('the work is kept as typed and comes back on the next visit; leaving with changes asks first', async (t) => {
  const page = await openPage(t);
  await page.click('#source .cm-content');
  await page.keyboard.press('Control+End');
  await page.keyboard.type('\n; my own line');
  await page.uncheck('#input-ends');
  await page.fill('#input', '17');
  await page.press('#input', 'Enter');
  await page.fill('#speed', '3');
  await page.selectOption('#theme', 'dark');
  await page.fill('#watch-label', 'n');
  await page.click('#watch-add');
  const source = await sourceOf(page);
  await page.waitForTimeout(400);  // the keeping waits for typing to pause

  await page.reload();
  await page.waitForSelector('#source .cm-editor');
  await page.waitForFunction((text) => document.getElementById('source').value === text, source);
  assert.equal(await page.inputValue('#examples'), '');
  assert.equal(await page.inputValue('#speed'), '3');
  assert.equal(await page.getAttribute('#speed', 'aria-valuetext'), '10 steps/s');
  assert.equal(await page.inputValue('#theme'), 'dark');
  assert.equal(await page.getAttribute('html', 'data-theme'), 'dark');
  assert.equal(await page.isChecked('#input-ends'), false);
  assert.match(await page.textContent('#input-state'), /of 3 bytes read/);
  assert.match(await page.textContent('#watch'), /^n \(065\) = 0/);

  // A share link opened over it sets it aside, and the examples list brings it back.
  await page.goto(`${env.base}#src=${b64('Halt\n')}`);
  await page.waitForFunction(() => document.getElementById('source').value === 'Halt\n');
  await page.selectOption('#examples', '(before-link)');
  await page.waitForFunction((text) => document.getElementById('source').value === text, source);
  assert.match(await page.textContent('#input-state'), /of 3 bytes read/);

  // The restored work is still not saved to a file: leaving asks.
  await page.click('#source .cm-content');
  await page.keyboard.type(' ');
  const asked = [];
  page.on('dialog', (d) => {
    asked.push(d.type());
    d.accept();
  });
  await page.goto('about:blank');
  assert.deepEqual(asked, ['beforeunload']);
});

test('a browser that will not keep the work says so once, and the page goes on', async (t) => {
  const page = await openPage(t, null);
  await page.addInitScript(() => {
    Storage.prototype.setItem = () => { throw new DOMException('full', 'QuotaExceededError'); };
  });
  await page.goto(env.base);
  await page.waitForSelector('#source .cm-editor');
  await page.click('#source .cm-content');
  await page.keyboard.type('; mine ');
  await waitForStatus(page, 'your work could not be kept in this browser');
  await page.click('#run');
  await waitForStatus(page, 'halted');
});

test('at 390×844 the page is one column with nothing beyond its width, and every control on screen', async (t) => {
  const page = await openPage(t, env.base, { viewport: { width: 390, height: 844 } });
  await waitForStatus(page, 'ready');
  const layout = await page.evaluate(() => {
    const controls = [...document.querySelectorAll('button, input, select, [role="gridcell"][tabindex="0"], .cm-editor')]
      .filter((e) => e.type !== 'file' && !e.closest('dialog') && e.getClientRects().length > 0);
    return {
      scrollWidth: document.documentElement.scrollWidth,
      outside: controls.filter((e) => {
        const r = e.getBoundingClientRect();
        return r.left < 0 || r.right > window.innerWidth + 0.5;
      }).map((e) => e.id || e.className),
      columns: getComputedStyle(document.querySelector('main')).gridTemplateColumns.split(' ').length,
    };
  });
  assert.ok(layout.scrollWidth <= 390, `scrollWidth ${layout.scrollWidth}`);
  assert.deepEqual(layout.outside, []);
  assert.equal(layout.columns, 1);
  // And it works there: the example runs to its end.
  await page.click('#run');
  await waitForStatus(page, 'halted');
  // The console, below the fold, is laid out at its true height (a block
  // left to its estimate scrolled the text out of the console).
  const box = await page.evaluate(() => {
    const o = document.getElementById('output');
    return { top: o.getBoundingClientRect().top, scrollHeight: o.scrollHeight, scrollTop: o.scrollTop };
  });
  assert.ok(box.top > 844, `the console starts at ${box.top}, on the first screen`);
  assert.ok(box.scrollHeight < 1000 && box.scrollTop < 1000, JSON.stringify(box));
  await shot(page, 'phone', { fullPage: true });
});

test('the dark theme follows the system, and the switch overrides it either way', async (t) => {
  const page = await openPage(t, env.base, { colorScheme: 'dark' });
  await page.click('#step');
  await waitForSteps(page, 1);
  const look = () => page.evaluate(() => ({
    theme: document.documentElement.dataset.theme,
    body: getComputedStyle(document.body).backgroundColor,
    editor: getComputedStyle(document.querySelector('.cm-editor')).backgroundColor,
  }));
  const dark = await look();
  assert.equal(dark.theme, 'dark');
  const luminance = (rgb) => rgb.match(/\d+/g).slice(0, 3).reduce((sum, c) => sum + Number(c), 0);
  assert.ok(luminance(dark.body) < 150 && luminance(dark.editor) < 150, JSON.stringify(dark));
  await shot(page, 'dark');
  await page.selectOption('#theme', 'light');
  assert.equal((await look()).theme, 'light');
  await page.emulateMedia({ colorScheme: 'light' });
  await page.selectOption('#theme', 'dark');
  assert.equal((await look()).theme, 'dark');
});

// The interactive nodes of Chromium's accessibility tree.
async function accessibilityTree(page) {
  const session = await page.context().newCDPSession(page);
  const { nodes } = await session.send('Accessibility.getFullAXTree');
  return nodes.filter((n) => !n.ignored).map((n) => ({
    role: n.role?.value,
    name: n.name?.value ?? '',
    properties: Object.fromEntries((n.properties ?? []).map((p) => [p.name, p.value?.value])),
    valuetext: n.value?.value,
  }));
}

test('the accessibility tree has a name for every control', async (t) => {
  const page = await openPage(t);
  await waitForStatus(page, 'ready');
  await page.click('#assemble');  // a warning or error list, when there is one, is buttons
  await setSource(page, 'Lod 5\n');
  await page.click('#assemble');
  await waitForStatus(page, 'assembly failed');
  const nodes = await accessibilityTree(page);
  const interactive = new Set(['button', 'textbox', 'combobox', 'slider', 'checkbox', 'link', 'gridcell',
    'grid', 'log', 'listbox', 'spinbutton', 'searchbox', 'menuitem', 'tab', 'radio', 'switch']);
  const unnamed = nodes.filter((n) => interactive.has(n.role) && n.name.trim() === '');
  assert.deepEqual(unnamed, []);
  const named = (role, name) => nodes.find((n) => n.role === role && n.name.startsWith(name));
  for (const [role, name] of [
    ['textbox', 'Assembler source'], ['grid', 'Memory'], ['log', 'Console'], ['button', 'Open'],
    ['slider', 'Speed'], ['checkbox', 'input ends here'], ['textbox', 'Input line'], ['button', 'Step over'],
    ['button', 'Step out'], ['button', 'Run to cursor'], ['combobox', 'Theme'], ['button', 'line 1:'],
  ]) assert.ok(named(role, name), `no ${role} named "${name}"`);
  // (Chromium's tree over the DevTools protocol gives a slider's value, not
  // its aria-valuetext, so that is read from the element.)
  assert.equal(await page.getAttribute('#speed', 'aria-valuetext'), 'full');
  assert.ok(nodes.some((n) => n.role === 'status' && n.properties.live === 'polite'), 'the status is a live region');
  assert.equal(nodes.filter((n) => n.role === 'gridcell').length, 900);
});

test('by the keyboard alone: Tab reaches every control, breakpoints, step over and out, run to cursor', async (t) => {
  const page = await openPage(t);
  await assembleSource(page, recursion);
  await page.click('#step');  // Back is there to reach once there is a step to go back
  await waitForSteps(page, 1);
  // Tab from the top of the page to the end, and what took the focus.
  await page.evaluate(() => document.activeElement?.blur());
  const reached = new Set();
  for (let i = 0; i < 60; ++i) {
    await page.keyboard.press('Tab');
    const id = await page.evaluate(() => {
      const e = document.activeElement;
      if (e.classList.contains('cm-content')) return 'editor';
      if (e.getAttribute('role') === 'gridcell') return 'grid';
      return e.id || e.tagName;
    });
    reached.add(id);
  }
  for (const id of ['assemble', 'run', 'step', 'step-over', 'step-out', 'run-to-cursor', 'back', 'reset', 'speed',
    'examples', 'open', 'save', 'save-text', 'share', 'share-link', 'theme', 'editor', 'output', 'copy-output',
    'input', 'send', 'end-input', 'input-ends', 'watch-label', 'watch-add', 'grid']) {
    assert.ok(reached.has(id), `Tab never reached ${id} (reached ${[...reached].join(' ')})`);
  }

  // A breakpoint on the cursor's line (Ctrl+B) at "Add one", line 7.
  await page.focus('#source .cm-content');
  await page.keyboard.press('Control+Home');
  for (let i = 0; i < 6; ++i) await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Control+b');
  await page.waitForSelector('#memory .cell.bp[data-address="6"]');
  await page.keyboard.press('F8');
  await waitForStatus(page, 'paused at step 13: breakpoint at 006');
  assert.equal((await registers(page)).sp, '897');
  await page.keyboard.press('Control+b');  // off again
  await page.waitForFunction(() => !document.querySelector('#memory .cell.bp'));
  // Step out three times: each Return of the recursion, to 006 a level up, then 002.
  for (const [pc, sp] of [['6', '898'], ['6', '899'], ['2', '900']]) {
    await page.keyboard.press('Shift+F11');
    await page.waitForFunction(([p, s]) => document.getElementById('reg-pc').textContent === p
      && document.getElementById('reg-sp').textContent === s, [pc, sp]);
  }
  await page.keyboard.press('Shift+F8');  // Reset
  await waitForSteps(page, 0);
  await page.keyboard.press('F10');
  await waitForSteps(page, 1);
  // Step over the Call at 001: the whole recursion is one step.
  await page.keyboard.press('Alt+F10');
  await page.waitForFunction(() => document.getElementById('reg-pc').textContent === '2');
  assert.equal((await registers(page)).acc, '3');
  assert.match(await status(page), /^paused at step \d+$/);
  // Run to the cursor: "Return" on line 8, first reached three Calls deep.
  await page.keyboard.press('Shift+F8');
  await waitForSteps(page, 0);
  await page.keyboard.press('Control+Home');
  for (let i = 0; i < 7; ++i) await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Control+F10');
  await page.waitForFunction(() => document.getElementById('reg-pc').textContent === '7');
  assert.equal((await registers(page)).sp, '896');
  // The stack names each return address by the Call that pushed it.
  const stack = await page.locator('#stack li').allTextContents();
  assert.deepEqual(stack, ['896: 5  from 005 Call down', '897: 5  from 005 Call down',
    '898: 5  from 005 Call down', '899: 1  from 001 Call down']);
  await shot(page, 'keyboard-stack');

  // The grid: arrow keys move between words, Enter toggles a breakpoint.
  await page.focus('#memory [role="gridcell"][tabindex="0"]');
  await page.keyboard.press('Home');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#memory .cell.bp[data-address="2"]');
  const columns = await page.evaluate(() => {
    const cells = [...document.querySelectorAll('#memory .cell')];
    return cells.filter((c) => c.offsetTop === cells[0].offsetTop).length;
  });
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.address), String(2 + columns));
  await page.keyboard.press('F8');
  await page.waitForFunction(() => /^paused at step \d+: breakpoint at 002$/.test(document.getElementById('status').textContent));
});

test('the watch list shows each label at every stop; the error list goes to its line', async (t) => {
  const page = await openPage(t);
  await assembleSource(page, 'LoadImmediate 5\nStore x\nAdd x\nStore x\nHalt\nx: word 1\n');
  for (const label of ['x', 'nothing']) {
    await page.fill('#watch-label', label);
    await page.press('#watch-label', 'Enter');
  }
  const watched = () => page.locator('#watch li span').allTextContents();
  assert.deepEqual(await watched(), ['x (005) = 1', 'nothing: no such label']);
  for (const [steps, value] of [[2, 5], [4, 10]]) {
    for (let i = 0; i < 2; ++i) await page.click('#step');
    await waitForSteps(page, steps);
    assert.equal((await watched())[0], `x (005) = ${value}`);
  }
  await page.getByRole('button', { name: 'Stop watching nothing' }).click();
  assert.deepEqual(await watched(), ['x (005) = 10']);

  await setSource(page, 'Halt\nHalt\n  Lod 5\n');
  await page.click('#assemble');
  await waitForStatus(page, 'assembly failed');
  await page.click('#errors button');
  assert.equal(await page.evaluate(() => document.activeElement.classList.contains('cm-content')), true);
  await page.keyboard.type('X');
  assert.equal(await sourceOf(page), 'Halt\nHalt\n  XLod 5\n');
});

test('examples end their input: sum runs to its total with Run alone; typed input ends with the switch', async (t) => {
  const page = await openPage(t);
  await page.selectOption('#examples', 'sum');
  await waitForStatus(page, 'ready');
  assert.equal(await page.isChecked('#input-ends'), true);
  await page.click('#run');
  await waitForStatus(page, 'halted');
  assert.equal(await output(page), readFileSync(join(examplesDir, 'sum', 'expected'), 'utf8'));

  // Typed input: a read waits at its end until the switch ends it; a line
  // sent then goes before the end, and the run starts again with it.
  await page.uncheck('#input-ends');
  await page.click('#reset');
  await page.click('#run');
  await waitForStatus(page, 'waiting for input');
  await page.check('#input-ends');
  await waitForStatus(page, 'halted');
  await page.fill('#input', '1000');
  await page.press('#input', 'Enter');
  assert.equal(await page.isChecked('#input-ends'), true);
  await page.click('#run');
  await waitForStatus(page, 'halted');
  const total = Number(readFileSync(join(examplesDir, 'sum', 'expected'), 'utf8')) + 1000;
  assert.equal(await output(page), `${total}\n`);

  // A share link carries the end as &end=1.
  await page.click('#share');
  const link = await page.inputValue('#share-link');
  assert.match(link, /&end=1$/);
  const opened = await openPage(t, `${link}&run=1`);
  await waitForStatus(opened, 'halted');
  assert.equal(await output(opened), `${total}\n`);
});

test('output bytes that are not UTF-8 are shown as \\xHH, and Copy output copies what is shown', async (t) => {
  const page = await openPage(t);
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
  // é as UTF-8 (195 169), then 233 alone, then a lead byte cut off by a Halt.
  const writes = [72, 195, 169, 233, 10, 226, 130];
  await assembleSource(page, `${writes.map((c) => `LoadImmediate ${c}\nWriteChar\n`).join('')}Halt\n`);
  await page.click('#run');
  await waitForStatus(page, 'halted');
  assert.equal(await output(page), 'Hé\\xE9\n\\xE2\\x82');
  assert.deepEqual(await page.locator('#output .byte').allTextContents(), ['\\xE9', '\\xE2', '\\x82']);
  await shot(page, 'bytes');
  // Written one step at a time, a sequence split across updates still reads whole.
  await page.click('#reset');
  for (let i = 1; i <= 6; ++i) {
    await page.click('#step');
    await waitForSteps(page, i);
  }
  assert.equal(await output(page), 'Hé');
  await page.click('#copy-output');
  await page.waitForFunction(() => document.getElementById('status').textContent.endsWith('(output copied)'));
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'Hé');
});

test('a bad share link names its bad part and leaves an example; Share warns past 2 MB', async (t) => {
  const primes = readFileSync(join(examplesDir, 'primes', 'program.s'), 'utf8');
  for (const [hash, part] of [
    ['#src=@@@', "the link's src part is"],
    [`#src=${b64('Halt\n')}&in=A`, "the link's in part is"],
    [`#src=${Buffer.from([0xff, 0xfe]).toString('base64url')}&in=%%`, "the link's src and in parts are"],
  ]) {
    const page = await openPage(t, `${env.base}${hash}`);
    await waitForStatus(page, 'bad link');
    assert.ok((await status(page)).includes(part), `${hash}: ${await status(page)}`);
    assert.equal(await sourceOf(page), primes);
  }
  const page = await openPage(t);
  await setSource(page, `Halt\n${`; ${'x'.repeat(98)}\n`.repeat(16000)}`);
  await page.click('#share');
  await page.waitForFunction(() => /^the link is 2\.\d MB long/.test(document.getElementById('status').textContent));
  assert.match(await status(page), /about 2 MB/);
});

test('the single file opened from disk runs every example with nothing served', async (t) => {
  const file = pathToFileURL(join(site, 'decmach-playground.html')).href;
  const page = await openPage(t, null);
  const requests = [];
  page.on('request', (r) => { if (!/^(file|blob|data):/.test(r.url())) requests.push(r.url()); });
  await page.goto(file);
  await page.waitForSelector('#source .cm-editor');
  for (const name of examples) {
    await page.selectOption('#examples', name);
    await waitForStatus(page, 'ready');
    await page.click('#run');
    const expected = readFileSync(join(examplesDir, name, 'expected'), 'utf8');
    await page.waitForFunction((text) => document.getElementById('output').textContent === text
      && !document.getElementById('status').textContent.startsWith('running'), expected).catch(async () => {
      assert.fail(`${name}: "${await output(page)}" (${await status(page)})`);
    });
  }
  assert.deepEqual(requests, []);
  // Its policy: inline script and style by hash only, the worker from a blob.
  const policy = await page.getAttribute('meta[http-equiv="Content-Security-Policy"]', 'content');
  assert.match(policy, /script-src 'sha256-[A-Za-z0-9+/=]+' 'wasm-unsafe-eval';/);
  assert.doesNotMatch(policy, /unsafe-inline|'unsafe-eval'|https?:/);
});

test('embed mode fits a 600×400 frame with Run, Step, Back and the console, and links to the full page', async (t) => {
  const program = `${b64(readFileSync(join(examplesDir, 'sum', 'program.s'), 'utf8'))}`;
  const input = b64('1\n2\n');
  const src = `${env.base}#embed=1&src=${program}&in=${input}&end=1&run=1`;
  const page = await openPage(t, null, { viewport: { width: 700, height: 500 } });
  await page.setContent(`<iframe id="frame" title="decmach" src="${src}" width="600" height="400"></iframe>`);
  const frame = page.frameLocator('#frame');
  await frame.locator('#output').filter({ hasText: '3' }).waitFor();
  const inner = page.frame({ url: /embed=1/ });
  const fit = await inner.evaluate(() => ({
    width: document.documentElement.scrollWidth,
    height: document.documentElement.scrollHeight,
    memory: document.querySelector('.memory-pane').getClientRects().length,
    link: document.getElementById('open-full').href,
  }));
  assert.ok(fit.width <= 600 && fit.height <= 400, `the embed is ${fit.width}×${fit.height}`);
  assert.equal(fit.memory, 0);
  assert.ok(fit.link.includes(`src=${program}`) && !fit.link.includes('embed=1'), fit.link);
  // Of the controls only Run, Step and Back; beside the editor only the console.
  const shown = (selector) => inner.evaluate((s) => [...document.querySelectorAll(s)]
    .filter((e) => e.getClientRects().length > 0).map((e) => e.id || e.className), selector);
  assert.deepEqual(await shown('.controls > *'), ['run', 'step', 'back']);
  assert.deepEqual(await shown('.side-pane > *'), ['status', 'output', 'input-form', 'input-ends']);
  await frame.locator('#back').click();
  await frame.locator('#status').filter({ hasText: /^paused/ }).waitFor();
  await shot(page, 'embed', { clip: { x: 0, y: 0, width: 620, height: 420 } });
});
