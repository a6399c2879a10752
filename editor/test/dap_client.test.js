// decmach-tools dap driven by the debug protocol's own test client, as an
// editor drives it: a breakpoint on an example, stepping both ways, the
// variables, and the program's console.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { DebugClient } = require('@vscode/debugadapter-testsupport');

const root = path.join(__dirname, '..', '..');
const tools = process.env.DECMACH_TOOLS || path.join(root, 'build', 'decmach-tools');
const skip = !fs.existsSync(tools) && 'decmach-tools is not built';

function lineOf(file, pattern) {
  return fs.readFileSync(file, 'utf8').split('\n').findIndex((l) => pattern.test(l)) + 1;
}

test('a debug session on the greeting example', { skip, timeout: 20000 }, async () => {
  const dc = new DebugClient(tools, 'dap', 'decmach');
  dc.defaultTimeout = 10000;
  await dc.start();
  try {
    const program = path.join(root, 'examples', 'greeting', 'program.s');
    const line = lineOf(program, /Call ReadString/);
    await dc.hitBreakpoint({ program }, { path: program, line });

    // Lines typed while the program runs are its input.
    await dc.nextRequest({ threadId: 1 });
    await dc.evaluateRequest({ expression: '', context: 'repl' });
    const read = dc.assertStoppedLocation('step', { path: program, line: line + 1 });
    await dc.evaluateRequest({ expression: 'Grace', context: 'repl' });
    await read;

    const scopes = await dc.scopesRequest({ frameId: 0 });
    const registers = await dc.variablesRequest({ variablesReference: scopes.body.scopes[0].variablesReference });
    assert.deepEqual(registers.body.variables.map((v) => v.name).slice(0, 3), ['acc', 'pc', 'sp']);

    const first = async () => (await dc.evaluateRequest({ expression: '[name]', context: 'watch' })).body.result;
    assert.equal(await first(), String('G'.charCodeAt(0)));
    // Back before the read: the name is not there yet.
    const back = dc.assertStoppedLocation('breakpoint', { line });
    await dc.stepBackRequest({ threadId: 1 });
    await back;
    assert.equal(await first(), '0');

    const greeted = dc.assertOutput('stdout', 'Hello, Grace!\n');
    const halted = dc.waitForEvent('stopped');
    await dc.setBreakpointsRequest({ source: { path: program }, breakpoints: [] });
    await dc.continueRequest({ threadId: 1 });
    await greeted;
    assert.equal((await halted).body.reason, 'halt');
    const exited = dc.waitForEvent('exited');
    await dc.continueRequest({ threadId: 1 });
    assert.equal((await exited).body.exitCode, 0);
  } finally {
    await dc.stop();
  }
});
