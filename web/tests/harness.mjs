// What the browser tests share: the server and Chromium (headless, Debian's,
// driven by playwright-core over loopback HTTP), a fresh page per case whose
// page errors and Content-Security-Policy violations fail the case, and the
// page's common moves.
//   node TEST.mjs --site SITE --examples EXAMPLES --screenshots DIR
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { serve } from '../serve.mjs';

const args = process.argv.slice(2);
const option = (name) => args[args.indexOf(name) + 1];
export const site = option('--site');
export const examplesDir = option('--examples');
export const shots = option('--screenshots');
mkdirSync(shots, { recursive: true });

export const env = { server: null, browser: null, base: '' };

before(async () => {
  env.server = await serve(site);
  env.base = `http://127.0.0.1:${env.server.address().port}/`;
  env.browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium' });
});
after(async () => {
  await env.browser?.close();
  env.server?.close();
});

// Errors of the page and of its worker, and the policy's violations (the
// browser reports them on the console).
function watchForErrors(page, errors) {
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => {
    if (/Content Security Policy|Refused to/i.test(m.text())) errors.push(`policy: ${m.text()}`);
  });
}

// A fresh page (its own storage), ready for use.
export async function openPage(t, url = env.base, { viewport = { width: 1400, height: 1000 }, ...options } = {}) {
  const context = await env.browser.newContext({ viewport, ...options });
  const page = await context.newPage();
  const errors = [];
  watchForErrors(page, errors);
  page.on('worker', (w) => w.on('console', (m) => {
    if (/Content Security Policy|Refused to/i.test(m.text())) errors.push(`policy in the worker: ${m.text()}`);
  }));
  t.after(async () => {
    await context.close();
    assert.deepEqual(errors, [], 'errors on the page');
  });
  if (url !== null) {
    await page.goto(url);
    await page.waitForSelector('#source .cm-editor');
  }
  return page;
}

export const status = (page) => page.textContent('#status');
export async function waitForStatus(page, prefix, timeout = 20000) {
  await page.waitForFunction(
    (p) => document.getElementById('status').textContent.startsWith(p), prefix, { timeout },
  ).catch(async () => {
    assert.fail(`status "${await status(page)}" never began with "${prefix}"`);
  });
}
// A program of the test's own, its input open for lines to come unless
// `ends` (the page starts with an example, whose input ends).
export async function setSource(page, source, { ends = false } = {}) {
  await page.evaluate((text) => { document.getElementById('source').value = text; }, source);
  await page.setChecked('#input-ends', ends);
}
export async function assembleSource(page, source, options) {
  await setSource(page, source, options);
  await page.click('#assemble');
  await waitForStatus(page, 'ready');
}
export const output = (page) => page.evaluate(() => document.getElementById('output').textContent);
export const shot = (page, name, options = {}) => page.screenshot({ path: join(shots, `${name}.png`), ...options });
export const registers = (page) => page.evaluate(() => ({
  acc: document.getElementById('reg-acc').textContent,
  pc: document.getElementById('reg-pc').textContent,
  sp: document.getElementById('reg-sp').textContent,
  steps: document.getElementById('reg-steps').textContent,
}));
export const waitForSteps = (page, n) => page.waitForFunction(
  (s) => document.getElementById('reg-steps').textContent === String(s), n);

export const examples = readdirSync(examplesDir, { withFileTypes: true })
  .filter((e) => e.isDirectory() && existsSync(join(examplesDir, e.name, 'program.s')))
  .map((e) => e.name)
  .sort();
