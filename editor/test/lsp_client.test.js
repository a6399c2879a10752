// decmach-tools lsp driven by the JSON-RPC library that the editor's own
// language client is built on, as the editor would drive it.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const rpc = require('vscode-jsonrpc/node');

const root = path.join(__dirname, '..', '..');
const tools = process.env.DECMACH_TOOLS || path.join(root, 'build', 'decmach-tools');

test('a language client session on an example', { skip: !fs.existsSync(tools) && 'decmach-tools is not built', timeout: 20000 }, async () => {
  const child = spawn(tools, ['lsp', '--stdio'], { stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const connection = rpc.createMessageConnection(
    new rpc.StreamMessageReader(child.stdout),
    new rpc.StreamMessageWriter(child.stdin),
  );
  const published = new Promise((resolve) =>
    connection.onNotification('textDocument/publishDiagnostics', (params) => resolve(params)),
  );
  connection.listen();

  const init = await connection.sendRequest('initialize', { processId: process.pid, rootUri: null, capabilities: {} });
  assert.equal(init.capabilities.hoverProvider, true);
  await connection.sendNotification('initialized', {});

  const uri = 'file://' + path.join(root, 'examples', 'factorial', 'program.s');
  const text = fs.readFileSync(new URL(uri), 'utf8') + '        Jump nowhere\n';
  const lastLine = text.split('\n').length - 2;
  await connection.sendNotification('textDocument/didOpen', {
    textDocument: { uri, languageId: 'decmach', version: 1, text },
  });
  const diagnostics = await published;
  assert.equal(diagnostics.uri, uri);
  assert.deepEqual(
    diagnostics.diagnostics.map((d) => [d.range.start.line, d.range.start.character, d.message]),
    [[lastLine, 13, "undefined label 'nowhere'"]],
  );

  const multiplyLine = text.split('\n').findIndex((l) => /^\s+Multiply/.test(l));
  const hover = await connection.sendRequest('textDocument/hover', {
    textDocument: { uri },
    position: { line: multiplyLine, character: 10 },
  });
  assert.match(hover.contents.value, /acc <- acc \* memory\[a\], wrapping/);

  const symbols = await connection.sendRequest('textDocument/documentSymbol', { textDocument: { uri } });
  assert.ok(symbols.some((s) => s.name === 'loop'));

  await assert.rejects(connection.sendRequest('decmach/unknown', {}), (e) => e.code === -32601);

  await connection.sendRequest('shutdown');
  await connection.sendNotification('exit');
  assert.equal(await exited, 0);
  connection.dispose();
});
