// The heat map and the check stops in a real browser (harness.mjs has the
// browser and the server).
//   node insight_test.mjs --site SITE --examples EXAMPLES --screenshots DIR
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { assembleSource, openPage, registers, shot, waitForStatus } from './harness.mjs';

// Counts 5 down to 0: the loop's two lines run 5 times, the rest once.
const countdown = `        LoadImmediate 5
loop:   Subtract one
        JumpIfPositive loop
        Halt
one:    word 1
`;

const gutterCounts = (page) => page.evaluate(() => [...document.querySelectorAll('.cm-heat-gutter .heat-count')]
  .map((e) => e.textContent));
const gridCounts = (page) => page.evaluate(() => Object.fromEntries(
  [...document.querySelectorAll('#memory.heatmap .cell[data-count]')].map((c) => [c.dataset.address, c.dataset.count])));

test('the heat map shows the counts in the gutter and the grid, and follows Back', async (t) => {
  const page = await openPage(t);
  await assembleSource(page, countdown);
  await page.check('#heatmap');
  await page.click('#run');
  await waitForStatus(page, 'halted after 12 steps');
  await page.waitForFunction(() => document.querySelectorAll('.cm-heat-gutter .heat-count').length === 4);
  assert.deepEqual(await gutterCounts(page), ['1', '5', '5', '1']);
  assert.deepEqual(await gridCounts(page), { 0: '1', 1: '5', 2: '5', 3: '1' });
  // The hot lines are shaded more than the cold ones.
  const heats = await page.evaluate(() => [...document.querySelectorAll('.cm-heat-gutter .heat-count')]
    .map((e) => Number(e.style.getPropertyValue('--heat'))));
  assert.ok(heats[1] > heats[0], `heats ${heats}`);
  await shot(page, 'heat-map');
  // Back over the Halt: its count goes.
  await page.click('#back');
  await waitForStatus(page, 'paused at step 11');
  await page.waitForFunction(() => document.querySelectorAll('.cm-heat-gutter .heat-count').length === 3);
  assert.deepEqual(await gridCounts(page), { 0: '1', 1: '5', 2: '5' });
  // Off: gone from both.
  await page.uncheck('#heatmap');
  await page.waitForFunction(() => document.querySelectorAll('.cm-heat-gutter .heat-count').length === 0);
  assert.deepEqual(await gridCounts(page), {});
});

test('a check stops the run before the instruction, and Run goes on', async (t) => {
  const page = await openPage(t);
  await assembleSource(page, '        LoadImmediate 2\n        Push\n        Return\n        Halt\n');
  await page.check('#checks');
  await page.click('#run');
  await waitForStatus(page, 'paused at step 2: check return-without-call: step 3 at 002 (program.s:3)');
  assert.equal((await registers(page)).pc, '2');
  await shot(page, 'check-stop');
  await page.click('#run');
  await waitForStatus(page, 'halted after 4 steps');
  // With the checks off, the same program runs through.
  await page.uncheck('#checks');
  await page.click('#run');
  await waitForStatus(page, 'halted after 4 steps');
});
