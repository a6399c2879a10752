// The playground in a real browser: running, stepping, input, breakpoints,
// faults, share links (harness.mjs has the browser and the server).
//   node browser_test.mjs --site SITE --examples EXAMPLES --screenshots DIR
// Each case writes a screenshot into DIR for people to look at.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  assembleSource, examples, examplesDir, openPage, output, registers, setSource, shot, status, waitForStatus,
} from './harness.mjs';

const grid = (page) => page.evaluate(() => [...document.querySelectorAll('#memory .cell')]
  .map((c) => `${c.textContent}|${c.className}`));

for (const name of examples) {
  test(`example ${name} runs to its expected output`, async (t) => {
    const page = await openPage(t);
    await page.selectOption('#examples', name);
    await waitForStatus(page, 'ready');
    // As decmach runs it: the example's input is a whole file, Run alone
    // runs it to its end.
    await page.click('#run');
    const expectedStatus = existsSync(join(examplesDir, name, 'status'))
      ? Number(readFileSync(join(examplesDir, name, 'status'), 'utf8')) : 0;
    await waitForStatus(page, expectedStatus === 0 ? 'halted' : 'fault:');
    assert.equal(await output(page), readFileSync(join(examplesDir, name, 'expected'), 'utf8'));
    await shot(page, `example-${name}`);
  });
}

// Reads a number and prints it doubled, until the input ends.
const doubler = `again:  Load sentinel
        Call ReadNumber
        Store n
        Subtract sentinel
        JumpIfZero done
        Load n
        Add n
        Call PrintNumber
        LoadImmediate 10
        WriteChar
        Jump again
done:   Halt
sentinel: word -1
n:      word 0
`;

test('a read waits for input, then goes on with the line sent', async (t) => {
  const page = await openPage(t);
  await assembleSource(page, doubler);
  await page.click('#run');
  await waitForStatus(page, 'waiting for input');
  assert.equal(await output(page), '');
  await shot(page, 'waiting-for-input');
  await page.fill('#input', '21');
  await page.press('#input', 'Enter');
  await page.waitForFunction(() => document.getElementById('output').textContent === '42\n');
  await waitForStatus(page, 'waiting for input');
  await page.fill('#input', '-5');
  await page.click('#send');
  await page.waitForFunction(() => document.getElementById('output').textContent === '42\n-10\n');
  await page.click('#end-input');
  await waitForStatus(page, 'halted');
  assert.equal(await output(page), '42\n-10\n');
  await shot(page, 'input-sent');
});

test('a line that ReadString throws away is said so beside the input', async (t) => {
  const page = await openPage(t);
  await assembleSource(page, 'LoadImmediate 100\nCall ReadString\nLoadImmediate 100\nCall PrintString\nHalt\n');
  await page.click('#run');
  await waitForStatus(page, 'waiting for input');
  await page.fill('#input', 'hello');
  await page.press('#input', 'Enter');
  await page.waitForFunction(() => document.getElementById('input-state').textContent.includes('ReadString discarded'));
  assert.match(await page.textContent('#input-state'), /ReadString discarded 'hello'/);
  await shot(page, 'read-string-discarded');
  await page.fill('#input', 'world');
  await page.press('#input', 'Enter');
  await waitForStatus(page, 'halted');
  assert.equal(await output(page), 'world');
});

test('an example edited by typing is your own program, and choosing it again offers keep or replace', async (t) => {
  const page = await openPage(t);
  await page.selectOption('#examples', 'hi');
  await waitForStatus(page, 'ready');
  const original = await page.evaluate(() => document.getElementById('source').value);
  await page.click('#source .cm-content');
  await page.keyboard.press('Control+End');
  await page.keyboard.type('\n; mine now');
  assert.equal(await page.inputValue('#examples'), '');
  const mine = await page.evaluate(() => document.getElementById('source').value);
  for (const [choice, expected] of [['Keep my program', mine], ['Replace it', original]]) {
    await page.selectOption('#examples', 'hi');
    await page.getByRole('button', { name: choice }).click();
    await page.waitForFunction((text) => document.getElementById('source').value === text, expected);
  }
  assert.equal(await page.inputValue('#examples'), 'hi');
  // An example not edited is replaced without asking.
  await page.selectOption('#examples', 'sum');
  await page.waitForFunction(() => document.getElementById('source').value.includes('sum'));
  assert.equal(await page.locator('#replace-dialog').isVisible(), false);
});

test('Step and Back restore the grid and the registers', async (t) => {
  const page = await openPage(t);
  await page.selectOption('#examples', 'factorial');
  await waitForStatus(page, 'ready');
  const seen = [{ registers: await registers(page), grid: await grid(page), output: await output(page) }];
  for (let i = 0; i < 40; ++i) {
    await page.click('#step');
    await page.waitForFunction((n) => document.getElementById('reg-steps').textContent === String(n), i + 1);
    seen.push({ registers: await registers(page), grid: await grid(page), output: await output(page) });
  }
  assert.equal(seen[40].output, '1! = 1\n2! = 2\n');
  // The words the last step changed are marked: none for LoadImmediate 1,
  // f (address 32) for the Store after it.
  const changedIn = (cells) => cells.flatMap((c, a) => (c.includes(' changed') ? [a] : []));
  assert.deepEqual(changedIn(seen[1].grid), []);
  assert.deepEqual(changedIn(seen[2].grid), [32]);
  await shot(page, 'stepped');
  for (let i = 39; i >= 0; --i) {
    await page.click('#back');
    await page.waitForFunction((n) => document.getElementById('reg-steps').textContent === String(n), i);
    const now = { registers: await registers(page), grid: await grid(page), output: await output(page) };
    assert.deepEqual(now.registers, seen[i].registers, `registers after going back to step ${i}`);
    assert.deepEqual(now.output, seen[i].output, `output after going back to step ${i}`);
    // The cells' texts and their marks: pc, sp and the words changed by the
    // step that led there.
    assert.deepEqual(now.grid, seen[i].grid, `grid after going back to step ${i}`);
  }
  await waitForStatus(page, 'ready');
  // The same by the keys, from outside the editor and inside it.
  await page.click('#registers');
  await page.keyboard.press('F10');
  await page.waitForFunction(() => document.getElementById('reg-steps').textContent === '1');
  await page.click('#source .cm-content');
  await page.keyboard.press('F10');
  await page.waitForFunction(() => document.getElementById('reg-steps').textContent === '2');
  await page.keyboard.press('Shift+F10');
  await page.waitForFunction(() => document.getElementById('reg-steps').textContent === '1');
  assert.deepEqual(await registers(page), seen[1].registers);
});

test('a program text opened from a file runs as decmach runs it', async (t) => {
  const page = await openPage(t);
  await page.setInputFiles('#open-file', join(examplesDir, 'hi', 'program.txt'));
  await page.waitForFunction(() => document.getElementById('source').value.includes('opened program text'));
  await waitForStatus(page, 'ready');
  await page.click('#run');
  await waitForStatus(page, 'halted');
  assert.equal(await output(page), readFileSync(join(examplesDir, 'hi', 'expected'), 'utf8'));
});

// One endless line, and line after line (laid out as one text, its millions
// of lines kept the page from answering for minutes).
for (const [name, source, unit] of [
  ['one line', 'loop:   LoadImmediate 120\n        WriteChar\n        Jump loop\n', 'x'],
  ['lines', 'loop:   LoadImmediate 20\n        Call PrintNumber\n        LoadImmediate 10\n        WriteChar\n'
    + '        Jump loop\n', '20\n'],
]) {
  test(`a program that prints without end (${name}) pauses once its output is large`, async (t) => {
    const page = await openPage(t);
    await assembleSource(page, source);
    await page.click('#run');
    await waitForStatus(page, 'paused', 60000);
    assert.match(await status(page), /output passed 16 MiB/);
    const text = await page.evaluate(() => document.getElementById('output').textContent);
    assert.ok(text.length > 16 << 20 && text.length < 24 << 20, `output of ${text.length} characters`);
    assert.equal(text.slice(0, 3 * unit.length), unit.repeat(3));
    assert.equal(text.split(unit).join(''), text.slice(text.length - (text.length % unit.length)), 'nothing but the unit');
  });
}

test('a halt and a fault are shown in the status, a fault in the output too', async (t) => {
  const page = await openPage(t);
  await assembleSource(page, 'Halt\n');
  await page.click('#run');
  await waitForStatus(page, 'halted');
  assert.equal(await status(page), 'halted after 1 step at address 0 (line 1)');
  await assembleSource(page, 'LoadImmediate 7\nDivide zero\nHalt\ncount: word 4\nzero: word 0\nmsg: string "i"\n');
  await page.click('#run');
  // The word that faulted and its line, marked in the editor and the grid;
  // the machine's own message stays as it is.
  await waitForStatus(page, 'fault: Divide By Zero at address 1 (line 2)');
  assert.equal(await output(page), 'Fatal Error:  Divide By Zero line 1\n');
  assert.equal(await page.textContent('#source .cm-pc-line'), 'Divide zero');
  assert.equal((await registers(page)).pc, '2');
  const cells = await grid(page);
  assert.deepEqual(cells.flatMap((c, a) => (/\bpc\b/.test(c.split('|')[1]) ? [a] : [])), [1]);
  // Each word as the statement that placed it, beside its value: an
  // instruction, a Halt, a counter (nothing more), a string's character.
  const words = await page.evaluate(() => [...document.querySelectorAll('#memory .cell')]
    .slice(0, 8).map((c) => [c.querySelector('.v').textContent, c.querySelector('.i').textContent]));
  assert.deepEqual(words, [['3007', 'LoadImmediate 7'], ['9004', 'Divide zero'], ['0', 'Halt'], ['4', ''],
    ['0', ''], ['105', "'i'"], ['0', "'\\0'"], ['0', '']]);
  await shot(page, 'fault');
});

test('an assembly error is shown at its line', async (t) => {
  const page = await openPage(t);
  await setSource(page, 'start: Load x\n  Lod 5\n  Halt\n');
  await page.click('#assemble');
  await waitForStatus(page, 'assembly failed');
  const errors = await page.textContent('#errors');
  assert.match(errors, /line 1: .*x/);
  assert.match(errors, /line 2: .*Lod/);
  // As you type: the editor marks the line.
  await page.waitForSelector('.cm-lintRange-error');
  await page.click('#run');  // a run of a source that does not assemble does not start
  await waitForStatus(page, 'assembly failed');
  await shot(page, 'assembly-error');
});

test('a warning is shown at its line, and the program still runs', async (t) => {
  const page = await openPage(t);
  // Nothing stops the run before the data word.
  await assembleSource(page, '        LoadImmediate 1\nx:      word 0\n');
  await page.waitForSelector('.cm-lintRange-warning');
  assert.match(await page.textContent('#errors'), /line 1: warning: .*data/);
  await page.click('#run');
  await waitForStatus(page, 'halted');
});

test('a share link carries the source and the input, and &run=1 runs it', async (t) => {
  const page = await openPage(t);
  const source = `; doubles numbers — “smart quotes” and é in a comment\n${doubler}`;
  await setSource(page, source);
  await page.fill('#input', '4');
  await page.press('#input', 'Enter');
  await page.click('#share');
  const link = await page.inputValue('#share-link');
  const hash = new URL(link).hash;
  const match = /^#src=([A-Za-z0-9_-]+)&in=([A-Za-z0-9_-]+)$/.exec(hash);
  assert.ok(match, `link ${hash}`);
  assert.equal(Buffer.from(match[1], 'base64url').toString('utf8'), source);
  assert.equal(Buffer.from(match[2], 'base64url').toString('utf8'), '4\n');

  const opened = await openPage(t, link);
  await waitForStatus(opened, 'ready');
  assert.equal(await opened.evaluate(() => document.getElementById('source').value), source);
  await opened.click('#run');
  await waitForStatus(opened, 'waiting for input');
  assert.equal(await output(opened), '8\n');

  const running = await openPage(t, `${link}&run=1`);
  await waitForStatus(running, 'waiting for input');
  assert.equal(await output(running), '8\n');
  await shot(running, 'share-link-run');
});

test('an endless loop keeps the page responsive and Pause stops it', async (t) => {
  const page = await openPage(t);
  await assembleSource(page, 'loop:   Add one\n        Jump loop\none:    word 1\n');
  await page.click('#run');
  await waitForStatus(page, 'running');
  // The page answers and takes typing while the machine runs.
  const started = Date.now();
  await page.fill('#input', 'still typing');
  assert.equal(await page.inputValue('#input'), 'still typing');
  assert.ok(Date.now() - started < 2000, 'the page answered slowly');
  await page.waitForFunction(() => Number(document.getElementById('reg-steps').textContent) > 1e6);
  await page.click('#pause');
  await waitForStatus(page, 'paused');
  const steps = (await registers(page)).steps;
  await page.waitForTimeout(300);
  assert.equal((await registers(page)).steps, steps, 'the run went on after Pause');
  await shot(page, 'endless-loop-paused');
});

test('a breakpoint set by clicking a line stops the run there', async (t) => {
  const page = await openPage(t);
  await assembleSource(page, 'loop:   Add one\n        Jump loop\none:    word 1\n');
  // A click in the breakpoint gutter beside line 2.
  const gutterBox = await page.locator('.cm-breakpoint-gutter').boundingBox();
  const lineBox = await page.locator('.cm-line').nth(1).boundingBox();
  await page.mouse.click(gutterBox.x + gutterBox.width / 2, lineBox.y + lineBox.height / 2);
  await page.waitForSelector('.breakpoint-dot');
  await page.waitForSelector('#memory .cell.bp');
  await page.click('#run');
  await waitForStatus(page, 'paused at step 1: breakpoint at 001');
  await page.click('#run');
  await waitForStatus(page, 'paused at step 3: breakpoint at 001');
  assert.equal((await registers(page)).acc, '2');
  await shot(page, 'breakpoint');
});
