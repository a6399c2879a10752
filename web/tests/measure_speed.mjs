// Measures the playground's full speed in Chromium: opens a benchmark
// program text in the page as a user would, queues its input, and runs it
// from start to end in the worker at full speed (best of several runs).
//   node measure_speed.mjs --site SITE --program PROGRAM.txt --input TEXT [--runs N] [--input-open]
// Prints the emulated instructions per second. A benchmark, not a test.
// With --input-open the input is not ended, so that the run checks before
// every instruction whether it is a read that must wait; --breakpoint ADDR
// sets a breakpoint (by a click on that word of the grid), which every step
// checks.
import { chromium } from 'playwright-core';
import { serve } from '../serve.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
};
const site = option('--site');
const program = option('--program');
const input = option('--input', '').replace(/\\n/g, '\n');
const runs = Number(option('--runs', '5'));
if (!site || !program) {
  console.error('usage: node measure_speed.mjs --site SITE --program PROGRAM.txt --input TEXT [--runs N]');
  process.exit(2);
}

const server = await serve(site);
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium' });
try {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForSelector('#source .cm-editor');
  await page.setInputFiles('#open-file', program);
  await page.waitForFunction(() => document.getElementById('source').value.includes('opened program text'));
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('ready'));
  for (const line of input.split(/(?<=\n)/).filter((l) => l !== '')) {
    await page.fill('#input', line.replace(/\n$/, ''));
    await page.click('#send');
  }
  if (!args.includes('--input-open')) await page.click('#end-input');
  const breakpoint = option('--breakpoint');
  if (breakpoint !== undefined) {
    await page.click(`#memory .cell[data-address="${Number(breakpoint)}"]`);
    await page.waitForSelector('#memory .cell.bp');
  }
  let best = null;
  for (let i = 0; i < runs; ++i) {
    const r = await page.evaluate(() => window.playground.measure());
    if (best === null || r.seconds < best.seconds) best = r;
  }
  const output = await page.evaluate(() => document.getElementById('output').textContent);
  const rate = best.steps / best.seconds / 1e6;
  console.log(`${best.steps} instructions in ${best.seconds.toFixed(3)} s: ${rate.toFixed(0)} million instructions/s`
    + ` (best of ${runs}); output ${JSON.stringify(output)}`);
} finally {
  await browser.close();
  server.close();
}
