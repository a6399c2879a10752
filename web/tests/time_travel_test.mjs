// Time travel on the page: the timeline over the recorded run with its
// marks, a click on the console's output going to the step that wrote the
// character, and why on acc and on a word of the grid (harness.mjs has the
// browser and the server).
//   node time_travel_test.mjs --site SITE --examples EXAMPLES --screenshots DIR
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { assembleSource, openPage, output, registers, shot, waitForStatus, waitForSteps } from './harness.mjs';

// Writes "AB" at steps 2 and 4, reads a number at step 5, halts after 8 steps.
const program = `        LoadImmediate 65
        Store x
        WriteChar
        Add one
        WriteChar
        Call ReadNumber
        Add one
        Halt
x:      word 0
one:    word 1
`;

async function ranToTheEnd(t) {
  const page = await openPage(t);
  await assembleSource(page, program);
  await page.fill('#input', '5');
  await page.press('#input', 'Enter');
  await page.check('#input-ends');
  await page.click('#run');
  await waitForStatus(page, 'halted');
  return page;
}

test('the timeline spans the recorded run, marks its console steps and goes to any step', async (t) => {
  const page = await ranToTheEnd(t);
  assert.equal(await page.getAttribute('#timeline', 'max'), '8');
  assert.equal(await page.inputValue('#timeline'), '8');
  const marks = await page.$$eval('#timeline-marks .mark', (list) => list.map((m) => [m.className, m.style.left]));
  assert.deepEqual(marks, [['mark output', '25%'], ['mark output', '50%'], ['mark input', '62.5%']]);
  await page.fill('#timeline', '3');
  await waitForSteps(page, 3);
  assert.equal((await registers(page)).acc, '65');
  assert.equal(await output(page), 'A');
  await page.fill('#timeline', '8');  // forward again, over the recorded steps
  await waitForSteps(page, 8);
  assert.equal(await output(page), 'AB');
  await shot(page, 'time-travel-timeline', { clip: { x: 700, y: 0, width: 700, height: 420 } });
});

test('a click on a character of the output goes to the step that wrote it', async (t) => {
  const page = await ranToTheEnd(t);
  const box = await page.evaluate(() => {
    const text = document.querySelector('#output .output-block').firstChild;
    const range = document.createRange();
    range.setStart(text, 1);
    range.setEnd(text, 2);  // the "B"
    const r = range.getBoundingClientRect();
    return { x: r.left + r.width * 0.7, y: r.top + r.height / 2 };
  });
  await page.mouse.click(box.x, box.y);
  await waitForSteps(page, 4);
  await waitForStatus(page, 'paused at step 4: the next step writes output byte 2');
  assert.equal(await output(page), 'A');
  assert.equal(await page.inputValue('#timeline'), '4');
});

test('why on acc and on a word shows the tree of the steps that made the value', async (t) => {
  const page = await ranToTheEnd(t);
  await page.click('#why-acc');
  await page.waitForSelector('#why-panel:not([hidden])');
  const acc = await page.textContent('#why-tree');
  assert.match(acc, /^acc = 6: step 6 at 006 \(program\.s:7\): Add 9 \(one\): 5 \+ 1\n/);
  assert.match(acc, /\n {2}acc = 5: step 5 at 005 \(program\.s:6\): Call ReadNumber: read "5" at input byte 1\n/);
  assert.match(acc, /\n {2}\[009\] one = 1: as the program loaded it\n/);
  await page.click('#memory .cell[data-address="8"]', { button: 'right' });
  await page.waitForFunction(() => document.getElementById('why-title').textContent === 'Why [008]?');
  const word = await page.textContent('#why-tree');
  assert.match(word, /^\[008\] x = 65: step 1 at 001 \(program\.s:2\): Store 8 \(x\): 65\n {2}acc = 65: step 0 at 000 \(program\.s:1\): LoadImmediate 65: the constant 65\n$/);
  await shot(page, 'time-travel-why', { clip: { x: 700, y: 0, width: 700, height: 520 } });
  await page.click('#why-close');
  assert.equal(await page.isHidden('#why-panel'), true);
});
