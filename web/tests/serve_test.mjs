// The page's server against requests it cannot read: each gets its answer
// and the server goes on answering. Loopback only.
//   node serve_test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { serve } from '../serve.mjs';

let server;
let port;
let scratch;

before(async () => {
  scratch = mkdtempSync(join(tmpdir(), 'serve-test-'));
  mkdirSync(join(scratch, 'site'));
  writeFileSync(join(scratch, 'site', 'index.html'), '<!doctype html><title>page</title>\n');
  writeFileSync(join(scratch, 'secret.txt'), 'outside the site\n');
  server = await serve(join(scratch, 'site'));
  port = server.address().port;
});
after(() => {
  server?.close();
  rmSync(scratch, { recursive: true, force: true });
});

// The raw bytes of one request, and the status line and body of the answer
// (the connection is closed after it).
function exchange(bytes) {
  return new Promise((resolve, reject) => {
    const socket = connect(port, '127.0.0.1');
    const chunks = [];
    socket.setTimeout(20000, () => socket.destroy(new Error('no answer in 20 s')));
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('error', (error) => {
      // The server may close before it has read a huge request whole.
      if (chunks.length > 0 && (error.code === 'EPIPE' || error.code === 'ECONNRESET')) return;
      reject(error);
    });
    socket.on('close', () => {
      const text = Buffer.concat(chunks).toString('latin1');
      resolve({ status: Number(/^HTTP\/1\.1 (\d{3})/.exec(text)?.[1] ?? 0), text });
    });
    socket.write(bytes);
  });
}
const get = (path, headers = '') => exchange(`GET ${path} HTTP/1.1\r\nHost: 127.0.0.1\r\n${headers}Connection: close\r\n\r\n`);

test('malformed and escaping paths get 400, missing ones 404, and the page is still served', async () => {
  for (const [path, status] of [
    ['/%', 400],
    ['/%zz', 400],
    ['/%E9', 400],           // not UTF-8 once decoded
    ['/a%00b', 400],
    ['/..%2fsecret.txt', 400],
    ['/..%2f..%2fetc%2fpasswd', 400],
    ['/%2e%2e/secret.txt', 404],  // the URL parser takes the dots as the root's own parent: /secret.txt
    ['/nothing-here', 404],
    ['/index.html', 200],
  ]) {
    const answer = await get(path);
    assert.equal(answer.status, status, `${path}: ${answer.text.split('\r\n')[0]}`);
    assert.doesNotMatch(answer.text, /outside the site/, path);
  }
  const page = await get('/');
  assert.equal(page.status, 200);
  assert.match(page.text, /<title>page<\/title>/);
  assert.match(page.text, /Content-Security-Policy: default-src 'none'/i);
});

test('a 10 MB header is refused and the server goes on', async () => {
  const answer = await get('/', `X-Big: ${'a'.repeat(10 << 20)}\r\n`);
  assert.equal(answer.status, 431);
  assert.equal((await get('/')).status, 200);
});

test('bytes that are not HTTP get 400, other methods 405', async () => {
  assert.equal((await exchange('\x16\x03\x01 not http at all\r\n\r\n')).status, 400);
  assert.equal((await exchange('POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n')).status, 405);
  assert.equal((await get('/')).status, 200);
});

test('200 requests at once are all answered', async () => {
  const answers = await Promise.all(Array.from({ length: 200 }, (_, i) => get(i % 2 ? '/' : '/%')));
  assert.deepEqual(answers.map((a) => a.status), Array.from({ length: 200 }, (_, i) => (i % 2 ? 200 : 400)));
});
